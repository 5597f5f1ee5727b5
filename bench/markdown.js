'use strict';
// Renders the same notes with our dialect, markdown-it and marked and
// prints throughput and ratios. Run: node bench/markdown.js
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { makeNote } = require('../tests/helpers/markdown-corpus');

function loadDialect() {
  const context = vm.createContext({});
  context.window = context;
  const file = path.join(__dirname, '../src/shared/markdown.js');
  new vm.Script(fs.readFileSync(file, 'utf8'), { filename: file }).runInContext(context);
  return context.QorMarkdown;
}

function time(fn, input, minMs = 400) {
  fn(input);
  let runs = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  while (elapsed < minMs || runs < 3) {
    fn(input);
    runs++;
    elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  }
  return elapsed / runs;
}

async function main() {
  const QorMarkdown = loadDialect();
  const md = require('markdown-it')({ html: false, linkify: true });
  const { marked } = await import('marked');
  const inputs = [
    ['note 100 KB', makeNote(1, 100 * 1024)],
    ['note 1 MB', makeNote(2, 1024 * 1024)],
    ['CommonMark spec', fs.readFileSync(require.resolve('commonmark-spec/spec.txt'), 'utf8')],
  ];
  const engines = [
    ['QorMarkdown.render', (s) => QorMarkdown.render(s)],
    ['markdown-it', (s) => md.render(s)],
    ['marked', (s) => marked.parse(s)],
  ];
  for (const [name, input] of inputs) {
    const mb = Buffer.byteLength(input) / (1024 * 1024);
    const ms = engines.map(([, fn]) => time(fn, input));
    console.log(`\n${name} (${(mb * 1024).toFixed(0)} KB)`);
    engines.forEach(([engine], i) => {
      const ratio = i === 0 ? '' : `  ours is ${(ms[i] / ms[0]).toFixed(2)}x as fast`;
      console.log(`  ${engine.padEnd(20)} ${ms[i].toFixed(2).padStart(9)} ms  ${(mb / (ms[i] / 1000)).toFixed(1).padStart(7)} MB/s${ratio}`);
    });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
