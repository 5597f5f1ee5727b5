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

async function main() {
  const QorMarkdown = loadDialect();
  const md = require('markdown-it')({ html: false, linkify: true });
  const { marked } = await import('marked');
  const inputs = [
    ['note 100 KB', makeNote(1, 100 * 1024)],
    ['note 1 MB', makeNote(2, 1024 * 1024)],
    ['CommonMark examples', fs.readFileSync(require.resolve('commonmark-spec/spec.txt'), 'utf8')],
  ];
  const engines = [
    ['QorMarkdown.render', (s) => QorMarkdown.render(s)],
    ['markdown-it', (s) => md.render(s)],
    ['marked', (s) => marked.parse(s)],
  ];
  for (const [name, input] of inputs) {
    const mb = Buffer.byteLength(input) / (1024 * 1024);
    const ms = bestTimes(engines.map(([, fn]) => fn), input);
    console.log(`\n${name} (${(mb * 1024).toFixed(0)} KB, best of 7)`);
    engines.forEach(([engine], i) => {
      const ratio = i === 0 ? '' : `  ours is ${(ms[i] / ms[0]).toFixed(2)}x as fast`;
      console.log(`  ${engine.padEnd(20)} ${ms[i].toFixed(2).padStart(9)} ms  ${(mb / (ms[i] / 1000)).toFixed(1).padStart(7)} MB/s${ratio}`);
    });
  }
  if (!process.argv.includes('--no-browser')) await browserBench(inputs.slice(0, 2));
}

main().catch((e) => { console.error(e); process.exit(1); });
