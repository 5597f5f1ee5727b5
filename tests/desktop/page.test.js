'use strict';
// The page inside the real program: start-up, the host bridge, and typing
// that survives quitting and starting again.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { makeDirs, startApp, screenshot } = require('../helpers/desktop');

const SHOTS = path.resolve(__dirname, '../../test-results/desktop');

test('the page starts inside the host with the bridge and shows the workspace in Paper', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const page = await app.eval(`return {
    bridge: !!window.__PENDYX__ && typeof window.__PENDYX__.invoke === 'function',
    theme: document.body.getAttribute('data-theme'),
    background: getComputedStyle(document.querySelector('.editor-canvas')).backgroundColor,
    status: document.getElementById('save-text').textContent,
  }`);
  assert.deepEqual(page, { bridge: true, theme: 'paper', background: 'rgb(250, 249, 246)', status: 'Saved' });
  await screenshot(path.join(SHOTS, 'workspace-paper.png'));
});

// Quit from the tray runs the page's flush and then ends the program; the
// test does the same, since the tray menu cannot be driven here.
test('typing, then quitting at once as the tray Quit does, keeps the text for the next start', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const marker = `typed-before-quit-${Date.now()}`;
  // Typing as input events do it; the quit comes well inside the auto-save delay.
  await app.eval(`const ta = document.getElementById('note-textarea');
    ta.focus(); ta.value += ${JSON.stringify(marker)}; ta.dispatchEvent(new Event('input')); return true;`);
  await app.evalAsync('await window.pendyxFlushPending(); return true;');
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  app = await startApp({ dirs });
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const text = await app.eval("return document.getElementById('note-textarea').value");
  assert.ok(text.includes(marker), `the text after restart: ${JSON.stringify(text)}`);
});
