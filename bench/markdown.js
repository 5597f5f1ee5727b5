'use strict';
// Renders the same notes with our dialect, markdown-it and marked and
// prints throughput and ratios (Node); then times the Live view's work in
// Chromium: render, putting the markup in the page, converting it back, and
// the whole round trip. Run: node bench/markdown.js [--no-browser]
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

// Engines take turns, and each keeps its best run, so a busy moment of the
// machine does not fall on one engine only.
function bestTimes(fns, input, rounds = 7) {
  const best = fns.map(() => Infinity);
  fns.forEach((fn) => fn(input));
  for (let r = 0; r < rounds; r++) {
    fns.forEach((fn, i) => {
      const start = process.hrtime.bigint();
      fn(input);
      best[i] = Math.min(best[i], Number(process.hrtime.bigint() - start) / 1e6);
    });
  }
  return best;
}

// In Chromium: each step on the same note, best of several runs.
async function browserBench(notes) {
  const { startServer, launchBrowser } = require('../tests/helpers/browser');
  const page = '<!doctype html><html><head><meta charset="utf-8"></head><body>' +
    '<div id="live" class="md-preview-content"></div><script src="/shared/markdown.js"></script></body></html>';
  const server = await startServer({ '/bench.html': page });
  const browser = await launchBrowser();
  try {
    const tab = await browser.context.newPage();
    await tab.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) => route.abort());
    await tab.goto(server.url + '/bench.html');
    console.log('\nChromium, Live view steps (best of 5)');
    for (const [name, md] of notes) {
      const r = await tab.evaluate((text) => {
        const M = window.QorMarkdown;
        const live = document.getElementById('live');
        const best = (fn) => {
          let min = Infinity;
          for (let i = 0; i < 5; i++) { const t = performance.now(); fn(); min = Math.min(min, performance.now() - t); }
          return min;
        };
        const html = M.render(text);
        const render = best(() => M.render(text));
        const insert = best(() => { live.innerHTML = html; });
        live.innerHTML = html;
        const convert = best(() => M.htmlToMarkdown(live));
        const roundTrip = best(() => { live.innerHTML = M.render(text); M.htmlToMarkdown(live); });
        const exact = M.htmlToMarkdown(live) === text;
        live.innerHTML = '';
        return { render, insert, convert, roundTrip, exact };
      }, md);
      const f = (ms) => ms.toFixed(1).padStart(8) + ' ms';
      console.log(`  ${name.padEnd(12)} render ${f(r.render)}  insert ${f(r.insert)}  convert ${f(r.convert)}` +
        `  round trip ${f(r.roundTrip)}${r.exact ? '' : '  (round trip NOT exact)'}`);
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

// A note of 200 code blocks of 50 lines each, in the six highlighted
// families and one without highlighting.
const CODE_LINES = {
  js: ['const total = items.reduce((sum, x) => sum + x.price * 1.2, 0); // net', 'if (total >= 100 && !done) { console.log(`big: ${total}`); }'],
  python: ['def area(r, pi=3.14159):  # circle', '    return pi * r ** 2 if r > 0 else None'],
  html: ['<div class="card" data-id="7"><span title=\'x\'>Hello</span></div>', '<!-- a comment --> <input type="text" value="a">'],
  css: ['.card > .title { margin: 0 auto; color: #336699; }', '@media (max-width: 600px) { .x { padding: 4px 2rem !important; } }'],
  bash: ['for f in *.md; do echo "$f" ${HOME}; done # list', 'sudo npm install --global left-pad && git status'],
  sql: ["SELECT id, COUNT(*) FROM notes WHERE title LIKE 'a%' GROUP BY id; -- c", 'INSERT INTO t (a, b) VALUES (1, NULL) /* two */'],
  text: ['Plain lines of text inside a fence, with <angle> & ampersands.', 'Another line, 42 and "quotes".'],
};
function codeNote(blocks = 200, lines = 50) {
  const langs = Object.keys(CODE_LINES);
  const out = [];
  for (let b = 0; b < blocks; b++) {
    const lang = langs[b % langs.length];
    const body = [];
    for (let l = 0; l < lines; l++) body.push(CODE_LINES[lang][l % 2]);
    out.push('Block ' + b + ' in ' + lang + '.', '', '```' + (lang === 'text' ? '' : lang), ...body, '```', '');
  }
  // No blank line at the end: the Live view keeps none, as the editor's text.
  return out.join('\n').trimEnd();
}

async function main() {
  const QorMarkdown = loadDialect();
  const md = require('markdown-it')({ html: false, linkify: true });
  // markdown-it with a highlighter: ours, as no other is installed.
  const mdHighlighted = require('markdown-it')({ html: false, linkify: true,
    highlight: (code, lang) => QorMarkdown.highlightCode(code, lang) });
  const { marked } = await import('marked');
  const inputs = [
    ['note 100 KB', makeNote(1, 100 * 1024)],
    ['note 1 MB', makeNote(2, 1024 * 1024)],
    ['CommonMark examples', fs.readFileSync(require.resolve('commonmark-spec/spec.txt'), 'utf8')],
    ['200 code blocks of 50 lines', codeNote()],
  ];
  const engines = [
    ['QorMarkdown.render', (s) => QorMarkdown.render(s)],
    ['markdown-it', (s) => md.render(s)],
    ['markdown-it + highlight', (s) => mdHighlighted.render(s)],
    ['marked', (s) => marked.parse(s)],
  ];
  for (const [name, input] of inputs) {
    const mb = Buffer.byteLength(input) / (1024 * 1024);
    const ms = bestTimes(engines.map(([, fn]) => fn), input);
    console.log(`\n${name} (${(mb * 1024).toFixed(0)} KB, best of 7)`);
    engines.forEach(([engine], i) => {
      const ratio = i === 0 ? '' : `  ours is ${(ms[i] / ms[0]).toFixed(2)}x as fast`;
      console.log(`  ${engine.padEnd(24)} ${ms[i].toFixed(2).padStart(9)} ms  ${(mb / (ms[i] / 1000)).toFixed(1).padStart(7)} MB/s${ratio}`);
    });
  }
  if (!process.argv.includes('--no-browser')) await browserBench([inputs[0], inputs[1], inputs[3]]);
}

main().catch((e) => { console.error(e); process.exit(1); });
