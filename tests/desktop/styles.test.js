'use strict';
// The style sheets in the product's engine: what WebKitGTK knows of them,
// the view switch's labels, and the look of a rich note in two themes
// (screenshots kept under test-results/desktop for a person to read).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { sharedProgram, screenshot } = require('../helpers/desktop');
const { unknownDeclarations, PAGE_SHEETS } = require('../helpers/css-audit');
const { GUIDE_NOTE, sampleTasks } = require('../helpers/style-fixture');

const SHOTS = path.resolve(__dirname, '../../test-results/desktop');

// The tests share one program, started afresh in place for each.
const program = sharedProgram(test);

async function openApp() {
  const app = await program.fresh();
  await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });
  return app;
}

test('WebKitGTK knows every declaration of the page sheets, or a form of it beside it', async () => {
  const app = await openApp();
  const misses = await app.evalAsync(`return (${unknownDeclarations.toString()})(${JSON.stringify(PAGE_SHEETS)});`);
  assert.deepEqual(misses, []);
});

const labels = `const one = (id) => document.querySelector('#' + id + ' span').getClientRects().length;
  const w = (id) => document.getElementById(id).getBoundingClientRect().width;
  return { notes: one('tab-btn-notes'), tasks: one('tab-btn-tasks'), same: Math.abs(w('tab-btn-notes') - w('tab-btn-tasks')) < 0.5,
    width: window.innerWidth };`;

test('the Notes and To-Do labels stay on one line in halves of one width, at the default and the smallest window', async () => {
  const app = await openApp();
  assert.deepEqual(await app.eval(labels), { notes: 1, tasks: 1, same: true, width: await app.eval('return window.innerWidth') });
  await app.resize(460, 480);
  await app.waitFor('return window.innerWidth <= 470');
  const small = await app.eval(labels);
  assert.deepEqual([small.notes, small.tasks, small.same], [1, 1, true], JSON.stringify(small));
});

test('a rich note and the to-do view in Paper and Midnight (screenshots)', async () => {
  const app = await openApp();
  await app.evalAsync(`
    const note = await window.QorStorage.saveNote({ title: 'Live guide', content: ${JSON.stringify(GUIDE_NOTE)} });
    await window.QorStorage.storageSet({ qornote_tasks: ${JSON.stringify(sampleTasks())}, qornote_tasks_initialized: true });
    await window.QorStorage.setActiveNoteId(note.id);
    await window.QorNotesController.renderNotesList();
    document.querySelector('.note-item-card[data-note-id="' + note.id + '"]').click();
  `);
  await app.waitFor("return document.getElementById('note-title-input').value === 'Live guide'");
  await app.eval("document.getElementById('btn-mode-preview').click(); return true;");
  await app.waitFor("return !!document.querySelector('#preview-content .md-callout-example')");
  for (const theme of ['paper', 'midnight']) {
    await app.eval(`window.QorSettingsController.applyTheme(${JSON.stringify(theme)}); return true;`);
    await app.eval("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
    const bg = await app.eval("return getComputedStyle(document.querySelector('.editor-canvas')).backgroundColor");
    assert.equal(bg, theme === 'paper' ? 'rgb(250, 249, 246)' : 'rgb(18, 15, 29)');
    await screenshot(path.join(SHOTS, `live-guide-${theme}.png`));
  }
  await app.eval("document.getElementById('tab-btn-tasks').click(); return true;");
  await app.waitFor("return !!document.querySelector('.task-due-badge.is-tomorrow')");
  for (const theme of ['midnight', 'paper']) {
    await app.eval(`window.QorSettingsController.applyTheme(${JSON.stringify(theme)}); return true;`);
    await app.eval("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
    await screenshot(path.join(SHOTS, `tasks-${theme}.png`));
  }
});

test('note tabs in the real program: the + tab opens a note, a tab switches back, closing keeps one', async () => {
  const app = await openApp();
  await app.waitFor("return document.querySelectorAll('#desktop-tabs-scroll .desktop-note-tab').length === 1");
  const first = await app.eval("return document.getElementById('note-title-input').value");
  await app.eval("document.getElementById('btn-desktop-new-tab').click(); return true;");
  await app.waitFor("return document.querySelectorAll('#desktop-tabs-scroll .desktop-note-tab').length === 2");
  await app.eval(`document.querySelector('#desktop-tabs-scroll .desktop-note-tab:not(.active)').click(); return true;`);
  await app.waitFor(`return document.getElementById('note-title-input').value === ${JSON.stringify(first)}`);
  await app.eval("document.querySelector('#desktop-tabs-scroll .desktop-note-tab.active .desktop-tab-close-btn').click(); return true;");
  await app.waitFor("return document.querySelectorAll('#desktop-tabs-scroll .desktop-note-tab').length === 1");
  const left = await app.eval(`const tab = document.querySelector('#desktop-tabs-scroll .desktop-note-tab');
    return { active: tab.classList.contains('active'), close: !!tab.querySelector('.desktop-tab-close-btn'),
      title: document.getElementById('note-title-input').value };`);
  assert.deepEqual(left, { active: true, close: false, title: 'Untitled Note' });
});
