'use strict';
// The action registry (src/sidepanel/commands.js) against what the user
// sees: the titles of index.html's buttons, the palette's badges and the
// key handler.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM } = require('jsdom');
const { createPage, PAGE_SCRIPTS, SRC } = require('../helpers/page-env');

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const NAMES_KEYS = /\b(Ctrl|Alt|Shift)\+/;
// Keys with a handler of their own, outside the registry.
const OWN_HANDLERS = ['btn-toggle-full-width'];

let page;
test.before(async () => {
  page = createPage(PAGE_SCRIPTS, { indexHtml: true });
  const { window, document } = page;
  document.dispatchEvent(new window.Event('DOMContentLoaded'));
  for (let i = 0; i < 100 && document.getElementById('note-title-input').value === ''; i++) await wait(50);
});
test.after(() => page.close());

function registryTitles(window) {
  const titles = {};
  for (const row of window.QorPage.actions) {
    for (const b of row.buttons || []) {
      const [id, text] = Array.isArray(b) ? b : [b, row.label];
      titles[id] = window.QorPage.actionTitle(row.id, text);
    }
  }
  return titles;
}

test('every title in index.html that names keys is the title its action in the registry gives', () => {
  const markup = new JSDOM(fs.readFileSync(path.join(SRC, 'index.html'), 'utf8')).window.document;
  const shown = {};
  for (const el of markup.querySelectorAll('[title]')) {
    if (NAMES_KEYS.test(el.title) && !OWN_HANDLERS.includes(el.id)) shown[el.id] = el.title;
  }
  const titles = registryTitles(page.window);
  assert.deepEqual(shown, titles);
  assert.equal(titles['btn-new-note'], 'New Note (Ctrl+N)');
  assert.equal(titles['btn-toggle-typewriter'], 'Typewriter Mode (Keep line centered) [Alt+T]');
});

// Chords on a Latin layout, and presses whose character and key place
// differ (a Cyrillic letter on the K key, AZERTY's comma on the M key, a
// German layout's # on the backslash key).
function chords() {
  const keys = [];
  for (const c of 'abcdefghijklmnopqrstuvwxyz') keys.push({ key: c, code: 'Key' + c.toUpperCase() });
  keys.push({ key: ',', code: 'Comma' }, { key: '\\', code: 'Backslash' }, { key: '`', code: 'Backquote' },
    { key: 'Escape', code: 'Escape' }, { key: 'л', code: 'KeyK' }, { key: ',', code: 'KeyM' },
    { key: '#', code: 'Backslash' }, { key: 'w', code: 'Comma' }, { key: 'т', code: 'KeyN' });
  const mods = [{}, { ctrlKey: true }, { metaKey: true }, { altKey: true }, { ctrlKey: true, shiftKey: true },
    { altKey: true, shiftKey: true }, { ctrlKey: true, altKey: true }];
  return keys.flatMap((k) => mods.map((m) => Object.assign({ shiftKey: false, ctrlKey: false, altKey: false, metaKey: false }, k, m)));
}

test('no key press matches two rows of the registry, so the rows\' order never decides which acts', () => {
  // An open menu, so the Escape row matches.
  const menu = page.document.getElementById('note-more-menu');
  menu.classList.remove('hidden');
  const rows = page.window.QorPage.actions.filter((r) => r.match);
  const twice = [];
  for (const e of chords()) {
    const ids = rows.filter((r) => r.match(e)).map((r) => r.id);
    if (ids.length > 1) twice.push(JSON.stringify(e) + ': ' + ids.join(', '));
  }
  assert.deepEqual(twice, []);
  assert.ok(rows.find((r) => r.id === 'close-menu').match({ key: 'Escape' }));
  menu.classList.add('hidden');
});

test('the running page: the palette badges show the registry\'s keys, and the sidebar buttons follow the sidebar with its keys', async () => {
  const { window, document } = page;
  const byId = (id) => document.getElementById(id);

  // Pressed where the focus is, as a user's key is.
  const key = (init) => (document.activeElement || document.body).dispatchEvent(new window.KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, init)));
  key({ key: 'k', code: 'KeyK', ctrlKey: true });
  const rowsDrawn = () => document.querySelectorAll('#command-palette-results .command-palette-item').length > 0;
  for (let i = 0; i < 100 && !(document.activeElement === byId('command-palette-input') && rowsDrawn()); i++) await wait(20);
  const badges = Array.from(document.querySelectorAll('#command-palette-results .command-palette-item'))
    .filter((row) => row.querySelector('.command-palette-badge') && row.querySelector('.command-palette-badge').textContent !== 'Note')
    .map((row) => [row.querySelector('.command-palette-title').textContent, row.querySelector('.command-palette-badge').textContent]);
  assert.deepEqual(badges, [['New Note', 'Ctrl+N'], ['Toggle Sidebar / Focus Mode', 'Ctrl+\\'], ['Toggle Typewriter Mode', 'Alt+T']]);
  key({ key: 'k', code: 'KeyK', ctrlKey: true });
  assert.equal(window.QorCommandPalette.isOpen(), false);

  // The header's button and the rail's follow the sidebar; the sidebar's
  // own two buttons keep theirs.
  const titles = () => ['btn-toggle-sidebar', 'btn-rail-toggle-sidebar', 'btn-collapse-sidebar', 'btn-expand-sidebar']
    .map((id) => byId(id).title);
  const open = ['Close Sidebar (Ctrl+\\)', 'Close Sidebar (Ctrl+\\)', 'Close Sidebar (Ctrl+\\)', 'Open Sidebar (Ctrl+\\)'];
  const closed = ['Open Sidebar (Ctrl+\\)', 'Open Sidebar (Ctrl+\\)', 'Close Sidebar (Ctrl+\\)', 'Open Sidebar (Ctrl+\\)'];
  for (const [collapsed, expected] of [[true, closed], [false, open]]) {
    key({ key: '\\', code: 'Backslash', ctrlKey: true });
    assert.equal(byId('sidebar').classList.contains('collapsed'), collapsed);
    for (let i = 0; i < 50 && titles()[1] !== expected[1]; i++) await wait(10);
    assert.deepEqual(titles(), expected);
  }
});

// Each row does its own work: with the buttons it once clicked gone from the
// markup, its keys and its palette entry still act.
test('a row acts with its buttons gone from the markup', async (t) => {
  const gone = ['tool-bold', 'tool-italic', 'tool-strike', 'tool-code', 'btn-new-note', 'btn-duplicate-note',
    'btn-templates', 'btn-open-trash', 'tab-btn-notes', 'tab-btn-tasks', 'btn-mode-edit', 'btn-mode-split',
    'btn-mode-preview', 'btn-toggle-typewriter', 'btn-copy-note'];
  const copied = [];
  const p = createPage(PAGE_SCRIPTS, {
    indexHtml: true,
    beforeScripts: (w) => {
      for (const id of gone) w.document.getElementById(id).remove();
      Object.defineProperty(w.navigator, 'clipboard', { value: { writeText: async (text) => { copied.push(text); } } });
    },
  });
  t.after(() => p.close());
  const { window, document } = p;
  const ta = document.getElementById('note-textarea');
  document.dispatchEvent(new window.Event('DOMContentLoaded'));
  for (let i = 0; i < 100 && document.getElementById('note-title-input').value === ''; i++) await wait(50);
  const until = async (what, ok) => {
    for (let i = 0; i < 100 && !ok(); i++) await wait(20);
    assert.ok(ok(), what);
  };
  const press = (init) => (document.activeElement || document.body).dispatchEvent(new window.KeyboardEvent('keydown',
    Object.assign({ bubbles: true, cancelable: true }, init)));
  const run = (id) => window.QorPage.actions.find((row) => row.id === id).run();
  const noteCount = async () => (await window.QorStorage.getNotes()).length;
  const dialogOpen = (id) => window.QorDialogs.isOpen(document.getElementById(id));

  run('mode-edit');
  assert.equal(window.QorPage.state.currentEditorMode, 'edit');
  // [key, the Markdown "x" becomes]
  for (const [init, after] of [
    [{ key: 'b', code: 'KeyB', ctrlKey: true }, '**x**'],
    [{ key: 'i', code: 'KeyI', ctrlKey: true }, '*x*'],
    [{ key: 'u', code: 'KeyU', ctrlKey: true }, '++x++'],
    [{ key: 'X', code: 'KeyX', ctrlKey: true, shiftKey: true }, '~~x~~'],
    [{ key: 'e', code: 'KeyE', ctrlKey: true }, '```\nx\n```'],
  ]) {
    ta.focus();
    ta.value = 'x';
    ta.setSelectionRange(0, 1);
    press(init);
    assert.equal(ta.value, after, init.code);
  }

  press({ key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true });
  await until('Ctrl+Shift+C copies the note', () => copied.length === 1);
  assert.ok(copied[0].endsWith('```\nx\n```'), copied[0]);

  const before = await noteCount();
  press({ key: 'n', code: 'KeyN', ctrlKey: true });
  await until('Ctrl+N makes a note', () => window.QorPage.state.currentNote && window.QorPage.state.currentNote.content === '');
  await run('duplicate-note');
  assert.equal(await noteCount(), before + 2);

  press({ key: 't', code: 'KeyT', altKey: true });
  assert.equal(window.QorPage.state.isTypewriterActive, true);
  press({ key: 't', code: 'KeyT', altKey: true });
  assert.equal(window.QorPage.state.isTypewriterActive, false);

  for (const mode of ['split', 'preview', 'edit']) {
    run('mode-' + mode);
    assert.equal(window.QorPage.state.currentEditorMode, mode);
  }
  run('switch-tasks');
  assert.equal(window.QorPage.isTasksViewActive(), true);
  run('switch-notes');
  assert.equal(window.QorPage.isTasksViewActive(), false);

  press({ key: 'S', code: 'KeyS', ctrlKey: true, shiftKey: true });
  await until('Ctrl+Shift+S opens the templates', () => dialogOpen('modal-templates'));
  window.QorDialogs.close(document.getElementById('modal-templates'));
  await run('open-trash');
  await until('the palette row opens the trash', () => dialogOpen('modal-trash'));
});

// The rail and the note tabs show the view however it changed: a tab, a
// command, or Save as Note from the to-do view.
test('the title bar follows the view: its tab, the registry\'s rows and Save as Note', async () => {
  const { window, document } = page;
  const byId = (id) => document.getElementById(id);
  const chrome = () => ({
    tasks: window.QorPage.isTasksViewActive(), railTasks: byId('btn-rail-tasks').classList.contains('active'),
    railNotes: byId('btn-rail-notes').classList.contains('active'), tabs: !byId('desktop-note-tabs').classList.contains('hidden'),
  });
  const inTasks = { tasks: true, railTasks: true, railNotes: false, tabs: false };
  const inNotes = { tasks: false, railTasks: false, railNotes: true, tabs: true };
  const run = (id) => window.QorPage.actions.find((row) => row.id === id).run();
  byId('tab-btn-tasks').click();
  assert.deepEqual(chrome(), inTasks);
  run('switch-notes');
  assert.deepEqual(chrome(), inNotes);
  run('switch-tasks');
  assert.deepEqual(chrome(), inTasks);
  byId('btn-tasks-to-note').click();
  for (let i = 0; i < 100 && window.QorPage.isTasksViewActive(); i++) await wait(20);
  assert.match(byId('note-title-input').value, /^Tasks - /);
  assert.deepEqual(chrome(), inNotes);
});
