'use strict';
// Block groups in the real program (WebKitGTK): a long note in Live mode,
// once a key is pressed in it, holds the rendered nodes in groups; real keys
// at the edge between two groups act as on blocks side by side, and what is
// saved is what the view converts to, read through the groups or out of them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp } = require('../helpers/desktop');
const { makeNote } = require('../helpers/markdown-corpus');
const { IN_PAGE, FULL_RENDER, EDGE_STEPS } = require('../helpers/live-groups');

const BASE = makeNote(7, 30000) + '\n\n1. one\n2. two\n\n- [ ] last task\n\nlast line';

const XKEYS = { Enter: 'Return', Backspace: 'BackSpace', Delete: 'Delete', Alt: 'alt', Shift: 'shift', Control: 'ctrl',
  ArrowLeft: 'Left', ArrowUp: 'Up', ArrowDown: 'Down' };
const xkey = (name) => name.split('+').map((k) => XKEYS[k] || k).join('+');

// The groups whole and the Raw text what the view converts to.
const settled = (also = 'true') => `const [through, out] = window.__groups.markdown();
  return through === out && document.getElementById('note-textarea').value === through && window.__groups.wrong() === '' && ${also};`;

test('in Live mode, real keys at the edges of the block groups of a long note act as on blocks side by side, and what is saved is what the view converts to', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor("return document.getElementById('note-title-input').value !== '' && !!window.QorSlashCommands", { timeout: 15000 });
  await app.eval(`const ta = document.getElementById('note-textarea');
    ta.focus(); ta.value = arguments[0]; ta.dispatchEvent(new Event('input'));
    document.getElementById('btn-mode-preview').click(); return true;`, BASE);
  await app.waitFor("return document.getElementById('preview-content').childElementCount > 200", { timeout: 30000 });
  await app.eval(`${IN_PAGE};
    for (const n of document.getElementById('preview-content').childNodes) n.__rendered = true;
    window.__groups.caretIn(window.__groups.live.children[150], false);
    return true;`);
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.xdotool('key', 'shift');
  await app.waitFor("return document.querySelectorAll('#preview-content > .md-split-chunk').length > 2", { timeout: 10000, message: 'groups formed' });
  assert.equal(await app.eval('return window.QorEditorCore.topLevelNodes(window.__groups.live).every((n) => n.__rendered)'), true);
  assert.equal(await app.eval('return window.__groups.flatMarkup()'), await app.eval(`return ${FULL_RENDER}`));
  for (const [name, keys, where] of EDGE_STEPS) {
    const before = await app.eval('return window.__groups.markdown()[0]');
    await app.eval(`const edge = window.__groups.edge(1);
      window.__groups.caretIn(edge[arguments[0]], arguments[0] === 'last'); return true;`, where);
    for (const m of keys.match(/«[^»]*»|\S+/g)) {
      if (m.startsWith('«')) await app.xdotool('type', '--delay', '30', m.slice(1, -1));
      else await app.xdotool('key', xkey(m));
    }
    await app.waitFor(settled(), { timeout: 10000, message: name });
    assert.notEqual(await app.eval('return window.__groups.markdown()[0]'), before, name + ' changed nothing');
  }
  // Far down, typed text lands in its block and the note saved is the view's.
  await app.eval('window.__groups.caretIn(window.__groups.live.children[5].lastElementChild, true); return true;');
  await app.xdotool('type', '--delay', '30', ' far down');
  await app.waitFor(settled("document.getElementById('note-textarea').value.includes(' far down')"), { timeout: 10000, message: 'typing far down' });
  await app.waitFor("return document.getElementById('save-text').textContent === 'Saved'", { timeout: 15000 });
  const saved = await app.evalAsync(`const notes = await window.QorStorage.getNotes();
    return notes.map((n) => n.content).find((c) => c.includes('far down')) || null;`);
  assert.equal(saved, await app.eval('return window.__groups.markdown()[0]'));
});
