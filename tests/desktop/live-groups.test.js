'use strict';
// Block groups in the real program (WebKitGTK): a long note in Live mode,
// once a key is pressed in it, and in Split mode's Live pane, holds the
// rendered nodes in groups; real keys at the edge between two groups act as
// on blocks side by side, and what is saved is what the view converts to,
// read through the groups or out of them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, pointAt } = require('../helpers/desktop');
const { makeNote } = require('../helpers/markdown-corpus');
const { IN_PAGE, FULL_RENDER, EDGE_STEPS } = require('../helpers/live-groups');

const BASE = makeNote(7, 30000) + '\n\n1. one\n2. two\n\n- [ ] last task\n\nlast line';

const XKEYS = { Enter: 'Return', Backspace: 'BackSpace', Delete: 'Delete', Alt: 'alt', Shift: 'shift', Control: 'ctrl',
  ArrowLeft: 'Left', ArrowUp: 'Up', ArrowDown: 'Down' };
const xkey = (name) => name.split('+').map((k) => XKEYS[k] || k).join('+');

// The groups whole and the Raw text what the view converts to.
const settled = (also = 'true') => `const [through, out] = window.__groups.markdown();
  return through === out && document.getElementById('note-textarea').value === through && window.__groups.wrong() === '' && ${also};`;

// In the page: what the Raw pane shows, read past the page's guard on the
// textarea's value (which brings a waiting text in first).
const RAW_PANE = `const ta = document.getElementById('note-textarea');
  return Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').get.call(ta);`;

const saved = (app, typed) => app.evalAsync(`const notes = await window.QorStorage.getNotes();
  return notes.map((n) => n.content).find((c) => c.includes(arguments[0])) || null;`, typed);

// One program for both modes; each starts from the same note.
const MODES = [['Live mode', 'btn-mode-preview'], ["Split mode's Live pane", 'btn-mode-split']];

test('real keys at the edges of the block groups of a long note act as on blocks side by side, in Live mode and in Split mode, and what is saved is what the view converts to', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== '' && !!window.QorSlashCommands", { timeout: 15000 });
  for (const [mode, button] of MODES) {
    await app.eval(`document.getElementById('btn-mode-edit').click();
      const ta = document.getElementById('note-textarea');
      ta.focus(); ta.value = arguments[0]; ta.dispatchEvent(new Event('input'));
      document.getElementById(arguments[1]).click(); return true;`, BASE, button);
    await app.waitFor("return window.QorEditorCore.topLevelNodes(document.getElementById('preview-content')).length > 200", { timeout: 30000 });
    await app.eval(`${IN_PAGE};
      const blocks = window.QorEditorCore.topLevelNodes(window.__groups.live);
      for (const n of blocks) n.__rendered = true;
      window.__groups.caretIn(blocks[150], false);
      return true;`);
    await app.xdotool('windowactivate', '--sync', '%w');
    await app.xdotool('key', 'shift');
    await app.waitFor("return document.querySelectorAll('#preview-content > .md-split-chunk').length > 2", { timeout: 10000, message: mode + ': groups formed' });
    assert.equal(await app.eval('return window.QorEditorCore.topLevelNodes(window.__groups.live).every((n) => n.__rendered)'), true, mode);
    assert.equal(await app.eval('return window.__groups.flatMarkup()'), await app.eval(`return ${FULL_RENDER}`), mode);
    for (const [name, keys, where] of EDGE_STEPS) {
      const before = await app.eval('return window.__groups.markdown()[0]');
      await app.eval(`const edge = window.__groups.edge(1);
        window.__groups.caretIn(edge[arguments[0]], arguments[0] === 'last'); return true;`, where);
      for (const m of keys.match(/«[^»]*»|\S+/g)) {
        if (m.startsWith('«')) await app.xdotool('type', '--delay', '30', m.slice(1, -1));
        else await app.xdotool('key', xkey(m));
      }
      await app.waitFor(settled(), { timeout: 10000, message: mode + ': ' + name });
      assert.notEqual(await app.eval('return window.__groups.markdown()[0]'), before, mode + ': ' + name + ' changed nothing');
    }
    // Far down, typed text lands in its block and the note saved is the view's.
    await app.eval('window.__groups.caretIn(window.__groups.live.children[5].lastElementChild, true); return true;');
    await app.xdotool('type', '--delay', '30', ' far down');
    await app.waitFor(settled("document.getElementById('note-textarea').value.includes(' far down')"), { timeout: 10000, message: mode + ': typing far down' });
    await app.waitFor("return document.getElementById('save-text').textContent === 'Saved'", { timeout: 15000 });
    assert.equal(await saved(app, 'far down'), await app.eval('return window.__groups.markdown()[0]'), mode);
  }
  // Split mode: the Raw pane takes the Live typing once it pauses, and a
  // click into the Raw pane right after it was converted, before that, loses
  // neither side's typing.
  await app.eval('window.__groups.caretIn(window.__groups.live.children[3].lastElementChild, true); return true;');
  await app.xdotool('type', '--delay', '30', ' live side');
  await app.waitFor(`${RAW_PANE.replace('return ', 'const shown = ')}; return shown.includes(' live side')`, { timeout: 15000, message: 'the Raw pane shows the Live typing' });
  await pointAt(app, '#note-textarea');
  await app.eval('window.__groups.caretIn(window.__groups.live.children[4].lastElementChild, true); return true;');
  await app.xdotool('type', '--delay', '30', ' second');
  await app.waitFor("return !document.getElementById('preview-content').__qorLiveSession.hasPendingSync()", { interval: 10, timeout: 10000 });
  await app.xdotool('click', '1');
  await app.xdotool('type', '--delay', '30', ' raw side');
  await app.waitFor(`${RAW_PANE.replace('return ', 'const shown = ')}; return shown.includes(' raw side')`, { timeout: 10000, message: 'the Raw typing' });
  await app.waitFor("return document.getElementById('save-text').textContent === 'Saved'", { timeout: 15000 });
  const text = await app.eval(RAW_PANE);
  for (const typed of [' live side', ' second', ' raw side']) assert.ok(text.includes(typed), typed);
  assert.equal(await saved(app, 'raw side'), text);
});
