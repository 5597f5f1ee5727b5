'use strict';
// Typing into a large note in Split mode: 200 characters into a 100 KB and a
// 1 MB note, one per frame; reports the time from each keystroke to the next
// painted frame. Run: node bench/editor.js
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, installFakeHost } = require('../tests/helpers/browser');

const FAKE_STORAGE = fs.readFileSync(path.join(__dirname, '../tests/fixtures/fake-storage.js'), 'utf8');
const CHARS = Number(process.env.CHARS) || 200;
const MODE = process.env.MODE || 'split';

function makeNote(bytes) {
  const para = '## Section\n\nSome **bold** text, a [link](https://example.com) and `code` with #tag words.\n- [ ] a task item\n- list item\n\n';
  let body = '';
  while (body.length < bytes) body += para;
  return body.slice(0, bytes);
}

// Times each keystroke to the next painted frame, in the page's own textarea.
function typeAndTime(page, selector, n) {
  return page.evaluate(async ({ sel, count }) => {
    const ta = document.querySelector(sel);
    ta.focus();
    ta.setSelectionRange(ta.value.length, ta.value.length);
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    await frame();
    const out = [];
    for (let i = 0; i < count; i++) {
      const t0 = performance.now();
      document.execCommand('insertText', false, 'abcdefghij'[i % 10]);
      await frame();
      out.push(performance.now() - t0);
    }
    return out;
  }, { sel: selector, count: n });
}

function summary(times) {
  const sorted = times.slice().sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  return `mean ${mean.toFixed(1)} ms, p95 ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms`;
}

// The same typing into a bare textarea: what the engine itself costs.
async function measureBaseline(browser, server, bytes) {
  const page = await browser.context.newPage();
  await page.route(server.url + '/bench-plain.html', (r) => r.fulfill({ contentType: 'text/html',
    body: '<!doctype html><textarea style="width:700px;height:560px"></textarea>' }));
  await page.goto(server.url + '/bench-plain.html');
  await page.evaluate((c) => { document.querySelector('textarea').value = c; }, makeNote(bytes));
  const times = await typeAndTime(page, 'textarea', CHARS);
  await page.close();
  return times;
}

async function measure(browser, server, bytes) {
  const page = await browser.context.newPage();
  await installFakeHost(page);
  await page.route(server.url + '/shared/storage.js', (r) => r.fulfill({ contentType: 'text/javascript', body: FAKE_STORAGE }));
  const content = makeNote(bytes);
  await page.addInitScript(({ c, mode }) => {
    localStorage.setItem('test_store', JSON.stringify({
      notes: [{ id: 'note_big', title: 'Big', content: c, tags: [], folder: 'General', folderId: 'general', createdAt: 1, updatedAt: 1 }],
      settings: { editorMode: mode }, active: {},
    }));
  }, { c: content, mode: MODE });
  await page.goto(server.url + '/index.html', { waitUntil: 'domcontentloaded', timeout: 300000 });
  await page.waitForFunction(() => document.getElementById('note-title-input').value === 'Big', null, { timeout: 300000 });
  const times = await typeAndTime(page, '#note-textarea', CHARS);
  await page.close();
  return times;
}


(async () => {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    for (const [label, bytes] of [['100 KB', 100 * 1024], ['1 MB', 1024 * 1024]]) {
      // A very long note can bring the headless renderer down; say so and go on.
      const page = await measure(browser, server, bytes).then(summary, (e) => `failed (${e.message.split('\n')[0]})`);
      const bare = await measureBaseline(browser, server, bytes).then(summary, (e) => `failed (${e.message.split('\n')[0]})`);
      console.log(`${MODE} mode, ${label} note, ${CHARS} keystrokes: ${page} per keystroke (bare textarea: ${bare})`);
    }
  } finally {
    await browser.close();
    await server.close();
  }
})();
