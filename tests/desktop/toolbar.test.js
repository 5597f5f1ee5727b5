'use strict';
// The link dialog, the link popover and the folder dialog in the real
// program (WebKitGTK), with real key presses through xdotool.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, clickOn } = require('../helpers/desktop');

test('a link typed into the dialog lands in the note; Remove in the popover keeps its text', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return !!document.getElementById("tool-clip-tab") && document.getElementById("note-title-input").value !== ""');
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.eval(`
    const ta = document.getElementById('note-textarea');
    ta.value = 'see docs now';
    ta.dispatchEvent(new Event('input', { bubbles: true }));
    ta.focus();
    ta.setSelectionRange(4, 8);
    document.getElementById('tool-clip-tab').click();
    return true`);
  await app.waitFor('return document.activeElement && document.activeElement.id === "input-link-url"');
  await app.xdotool('type', '--delay', '30', 'example.org/a?b=1&c=2');
  await app.xdotool('key', 'Return');
  await app.waitFor('return document.getElementById("modal-custom-link").classList.contains("hidden")');
  assert.equal(await app.eval('return document.getElementById("note-textarea").value'), 'see [docs](https://example.org/a?b=1&c=2)  now');

  await app.eval('document.getElementById("btn-mode-preview").click(); return true');
  await app.waitFor('return !!document.querySelector("#preview-content a.md-link")');
  await app.eval(`
    const sel = window.getSelection();
    sel.removeAllRanges();
    document.querySelector('#preview-content a.md-link').click();
    return true`);
  await app.waitFor('return !document.getElementById("link-action-popover").classList.contains("hidden")');
  assert.equal(await app.eval('return document.getElementById("link-popover-url").textContent'), 'https://example.org/a?b=1&c=2');
  await app.eval('document.getElementById("btn-link-unlink").click(); return true');
  const raw = await app.eval('return document.getElementById("note-textarea").value');
  assert.match(raw, /^see docs\s+now$/);
  assert.equal(await app.eval('return document.querySelectorAll("#preview-content a").length'), 0);
});

test('a folder named in the dialog is there after a restart', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return !!window.QorNotesController && document.getElementById("note-title-input").value !== ""');
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.evalAsync(`await window.QorNotesController.applyViewMode('folder', true);`);
  await app.waitFor('return !!document.getElementById("btn-add-new-folder-root")');
  await app.eval('document.getElementById("btn-add-new-folder-root").click(); return true');
  await app.waitFor('return document.activeElement && document.activeElement.classList.contains("folder-dialog-input")');
  await app.xdotool('type', '--delay', '30', '  Trips  ');
  await app.xdotool('key', 'Return');
  await app.waitFor('return [...document.querySelectorAll("#notes-list .folder-title")].some((e) => e.textContent === "Trips")');
  await app.evalAsync('await window.QorStorage.whenPersisted();');
  await app.stop();

  app = await startApp({ dirs });
  const names = await app.evalAsync('return (await window.QorStorage.getFolders()).map((f) => f.name);');
  assert.ok(names.includes('Trips'), names.join());
});

test('at 700 x 600 a real click on the toolbar\'s right arrow brings the hidden buttons into reach', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await app.xdotool('windowactivate', '--sync', '%w');
  const win = await app.window();
  const inner = await app.eval('return [innerWidth, innerHeight]');
  await app.resize(700 + win.width - inner[0], 600 + win.height - inner[1]);
  await app.waitFor('return innerWidth === 700 && innerHeight === 600', { timeout: 10000 });
  await app.waitFor('return !document.getElementById("btn-toolbar-scroll-right").disabled');
  await app.eval(`
    const ta = document.getElementById('note-textarea');
    ta.value = 'at ';
    ta.dispatchEvent(new Event('input', { bubbles: true }));
    ta.focus();
    ta.setSelectionRange(3, 3);
    return true`);
  // The pointer meets the timestamp button itself, wholly left of the
  // mode switch's group.
  const reachable = `const b = document.getElementById('tool-timestamp').getBoundingClientRect();
    const edge = document.querySelector('.editor-toolbar-wrapper .toolbar-group:last-child').getBoundingClientRect().left;
    const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    return b.right <= edge && !!hit && hit.closest('button') === document.getElementById('tool-timestamp')`;
  assert.equal(await app.eval(reachable), false, 'hidden at first');
  for (let clicks = 0; !(await app.eval(reachable)); clicks++) {
    assert.ok(clicks < 6, 'the right arrow reaches the timestamp button');
    const left = await app.eval('return document.querySelector(".editor-toolbar-wrapper").scrollLeft');
    await clickOn(app, '#btn-toolbar-scroll-right');
    await app.waitFor(`return document.querySelector('.editor-toolbar-wrapper').scrollLeft > ${left}`);
  }
  await clickOn(app, '#tool-timestamp');
  await app.waitFor('return /^at \\*.+\\* $/.test(document.getElementById("note-textarea").value)');
});
