'use strict';
// The slash menu in the real program (WebKitGTK): typed with real keys in the
// Raw text and in the Live view, chosen with Enter, and saved.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp } = require('../helpers/desktop');

async function openNote(app, text, mode) {
  await app.waitFor("return document.getElementById('note-title-input').value !== '' && !!window.QorSlashCommands", { timeout: 15000 });
  await app.eval(`const ta = document.getElementById('note-textarea');
    ta.focus(); ta.value = ${JSON.stringify(text)}; ta.dispatchEvent(new Event('input'));
    document.getElementById(${JSON.stringify(mode)}).click(); return true;`);
  await app.xdotool('windowactivate', '--sync', '%w');
}

const menuOpen = 'return !document.getElementById("slash-command-menu").classList.contains("hidden")';

test('slash menu in the real program, Raw and Live', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());

  await t.test('Raw: "/call" and Enter insert a note callout and save', async () => {
    await openNote(app, 'Plan\n', 'btn-mode-edit');
    await app.eval(`const ta = document.getElementById('note-textarea'); ta.focus();
      ta.setSelectionRange(ta.value.length, ta.value.length); return true;`);
    await app.xdotool('type', '--delay', '40', '/call');
    await app.waitFor(menuOpen, { timeout: 5000 });
    // The fourteen callouts, once every key of the query has been seen.
    await app.waitFor('return document.querySelectorAll(".slash-command-item").length === 14', { timeout: 5000 });
    await app.xdotool('key', '--clearmodifiers', 'Return');
    await app.waitFor(`return document.getElementById('note-textarea').value === ${JSON.stringify('Plan\n> [!NOTE]\n> ')}`, { timeout: 5000 });
    assert.equal(await app.eval(menuOpen), false);
    await app.waitFor("return document.getElementById('save-text').textContent === 'Saved'", { timeout: 10000 });
  });

  await t.test('Live: "/bold", Enter and typing replace the placeholder; Escape stays closed', async () => {
    await openNote(app, 'Plan\n\nSay', 'btn-mode-preview');
    await app.eval(`const live = document.getElementById('preview-content');
      const p = Array.from(live.querySelectorAll('p')).pop();
      live.focus();
      const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
      getSelection().removeAllRanges(); getSelection().addRange(r); return true;`);
    await app.xdotool('type', '--delay', '40', ' /he');
    await app.waitFor(menuOpen, { timeout: 5000 });
    await app.xdotool('key', '--clearmodifiers', 'Escape');
    await app.waitFor('return !(' + menuOpen.slice(7) + ')', { timeout: 5000 });
    await app.xdotool('key', '--clearmodifiers', 'BackSpace', 'BackSpace', 'BackSpace');
    await app.xdotool('type', '--delay', '40', '/bold');
    await app.waitFor(menuOpen, { timeout: 5000 });
    await app.xdotool('key', '--clearmodifiers', 'Return');
    await app.xdotool('type', '--delay', '40', 'loud');
    await app.waitFor(`return document.getElementById('note-textarea').value === ${JSON.stringify('Plan\n\nSay **loud**')}`, { timeout: 5000 });
    await app.waitFor("return document.getElementById('save-text').textContent === 'Saved'", { timeout: 10000 });
  });
});
