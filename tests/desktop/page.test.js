'use strict';
// The page inside the real program: start-up, the host bridge, and typing
// that survives quitting and starting again.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { makeDirs, startApp, screenshot } = require('../helpers/desktop');
const { startTrayHost } = require('../helpers/tray-host');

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

test('typing, then Quit from the tray at once, keeps the text for the next start', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const tray = await startTrayHost();
  t.after(() => tray.stop());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const marker = `typed-before-quit-${Date.now()}`;
  // Typed into the focused editor; the quit comes well inside the auto-save delay.
  const quit = await tray.clickerFor('Quit Pendyx');
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.eval("const ta = document.getElementById('note-textarea'); ta.focus(); ta.setSelectionRange(ta.value.length, ta.value.length); return true;");
  await app.xdotool('type', '--delay', '5', marker);
  await app.waitFor(`return document.getElementById('note-textarea').value.endsWith(${JSON.stringify(marker)})`, { interval: 20 });
  await quit();
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  await app.stop(); // its driver

  app = await startApp({ dirs });
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  const text = await app.eval("return document.getElementById('note-textarea').value");
  assert.ok(text.includes(marker), `the text after restart: ${JSON.stringify(text)}`);
});
