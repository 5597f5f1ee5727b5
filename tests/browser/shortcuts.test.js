'use strict';
// The workspace shortcuts with real key presses in Chromium: each row of the
// table acts from the Raw text, the Live view, the search field and a dialog
// field, or leaves the key to the field; Escape closes one layer per press.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, withFakeClock, pauseClock, toastShown, waitForPage } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const T0 = Date.UTC(2026, 0, 1);
const NOTE = { folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, pinned: false, createdAt: T0, updatedAt: T0, tags: [] };
const PALETTE = `window.QorCommandPalette = { shown: false, init() {},
  open() { this.shown = true; window.__acts.push('palette open'); },
  close() { this.shown = false; window.__acts.push('palette close'); },
  isOpen() { return this.shown; } };`;

async function openPage(mode = 'edit') {
  const notes = [Object.assign({}, NOTE, { id: 'note_a', title: 'Alpha', content: 'alpha body' })];
  const { page, errors } = await session.open({ realStorage: true, notes, settings: { editorMode: mode }, routes: { '/shared/command-palette.js': PALETTE } });
  await page.waitForFunction(() => document.getElementById('note-textarea').value === 'alpha body');
  await page.evaluate(() => {
    window.__acts = [];
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (text) => { window.__copied.push(text); } } });
    // What the page shows now, and what changed since `before`.
    window.__look = () => ({
      text: document.getElementById('note-textarea').value, typewriter: window.QorPage.state.isTypewriterActive,
      dialog: (window.QorDialogs.top() || {}).id || '', note: String((window.QorPage.state.currentNote || {}).id),
      copied: window.__copied.length, acts: window.__acts.slice(),
    });
    window.__changes = (before) => {
      const now = window.__look();
      // A new note shows its own text.
      if (now.note !== before.note) now.text = before.text;
      return [now.text !== before.text && 'text ' + now.text, now.typewriter !== before.typewriter && 'typewriter',
        now.dialog !== before.dialog && 'dialog ' + now.dialog, now.note !== before.note && 'new note',
        now.copied !== before.copied && 'copied', ...now.acts].filter(Boolean);
    };
    // A dialog's own text field.
    const dialog = document.createElement('div');
    dialog.id = 'modal-test-dialog';
    dialog.innerHTML = '<input id="dialog-field" type="text">';
    document.body.appendChild(dialog);
  });
  return { page, errors };
}

const FOCUS = {
  raw: '#note-textarea',
  search: '#search-input',
  dialog: '#dialog-field',
};

// keys | where the focus is | what happens ('' for nothing), read off the
// page: the Raw text "x" (selected) becomes, the typewriter switched, a
// dialog opened, a new note open, the note copied, the palette opened.
const ROWS = [
  ['Alt+t', 'raw', 'typewriter'],
  ['Alt+t', 'search', 'typewriter'],
  ['Alt+n', 'search', 'new note'],
  ['Control+n', 'raw', 'new note'],
  ['Control+Shift+s', 'raw', 'dialog modal-templates'],
  ['Control+Shift+c', 'dialog', 'copied'],
  ['Control+,', 'raw', 'dialog modal-settings'],
  ['Control+k', 'search', 'palette open'],
  ['Control+b', 'raw', 'text **x**'],
  ['Control+b', 'search', ''],
  ['Control+b', 'dialog', ''],
  ['Control+i', 'raw', 'text *x*'],
  ['Control+Shift+x', 'raw', 'text ~~x~~'],
  ['Control+e', 'raw', 'text ```\nx\n```'],
  ['Control+Backquote', 'raw', 'text ```\nx\n```'],
  ['Control+Shift+x', 'search', ''],
];

test('each shortcut acts from where the table says, and only there', async () => {
  const { page, errors } = await openPage();
  for (const [keys, where, expected] of ROWS) {
    await page.evaluate(() => {
      const top = window.QorDialogs.top();
      if (top) window.QorDialogs.close(top);
      window.__acts = [];
      const ta = document.getElementById('note-textarea');
      ta.value = 'x';
      ta.setSelectionRange(0, 1);
    });
    await page.focus(FOCUS[where]);
    const before = await page.evaluate(() => window.__look());
    await page.keyboard.press(keys);
    // A key that acts on the note's text does so within the press; a note,
    // a dialog or the clipboard once its promise settles.
    if (expected) await waitForPage(page, (b) => window.__changes(b).length > 0, before);
    assert.deepEqual(await page.evaluate((b) => window.__changes(b), before), expected ? [expected] : [], `${keys} in ${where}`);
  }
  assert.deepEqual(errors, []);
});

test('Ctrl+K twice, Ctrl+F, Ctrl+\\ and Ctrl+S', async () => {
  const { page, errors } = await openPage();
  await page.evaluate(() => { window.__acts = []; });
  await page.focus('#note-textarea');
  await page.keyboard.press('Control+k');
  await page.keyboard.press('Control+k');
  assert.deepEqual(await page.evaluate(() => window.__acts), ['palette open', 'palette close']);

  await page.fill('#search-input', 'abc');
  await page.focus('#note-textarea');
  await page.keyboard.press('Control+f');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart, document.activeElement.selectionEnd]),
    ['search-input', 0, 3]);

  const collapsed = () => page.evaluate(() => document.getElementById('sidebar').classList.contains('collapsed'));
  const before = await collapsed();
  await page.keyboard.press('Control+Backslash');
  assert.equal(await collapsed(), !before);
  await waitForPage(page, async (want) => (await window.QorStorage.getSettings()).sidebarCollapsed === want, !before);
  await page.keyboard.press('Control+Backslash');
  assert.equal(await collapsed(), before);

  await page.focus('#note-textarea');
  await page.keyboard.press('End');
  await page.keyboard.type('!');
  await page.keyboard.press('Control+s');
  await toastShown(page, 'Saved');
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getNotes())[0].content), 'alpha body!');
  assert.deepEqual(errors, []);
});

test('Ctrl+Z undoes the note from the Raw text and the Live view, but is the search field\'s own there', async () => {
  for (const mode of ['edit', 'preview']) {
    const { page, errors } = await openPage(mode);
    const pane = mode === 'edit' ? '#note-textarea' : '#preview-content';
    await page.focus(pane);
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' more');
    await page.waitForFunction(() => document.getElementById('note-textarea').value === 'alpha body more');
    await page.fill('#search-input', '');
    await page.focus('#search-input');
    await page.keyboard.type('xy');
    await page.keyboard.press('Control+z');
    assert.equal(await page.inputValue('#note-textarea'), 'alpha body more', mode + ': the note is untouched');
    assert.notEqual(await page.inputValue('#search-input'), 'xy', mode + ': the field undid its own typing');
    await page.focus(pane);
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => document.getElementById('note-textarea').value === 'alpha body');
    await page.keyboard.press('Control+y');
    await page.waitForFunction(() => document.getElementById('note-textarea').value === 'alpha body more');
    assert.deepEqual(errors, [], mode);
    await session.reset();
  }
});

// The real page and store: the shortcut is judged by the note's text.
async function openRealPage(mode) {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  await page.click(mode === 'edit' ? '#btn-mode-edit' : '#btn-mode-preview');
  return { page, errors };
}

// The open note's text as stored.
const storedText = (page) => page.evaluate(async () => {
  const id = await window.QorStorage.getActiveNoteId('sidepanel');
  return (await window.QorStorage.getNotes()).find((n) => String(n.id) === String(id)).content;
});
const waitStored = (page, want) => waitForPage(page, async (w) => {
  const id = await window.QorStorage.getActiveNoteId('sidepanel');
  return (await window.QorStorage.getNotes()).find((n) => String(n.id) === String(id)).content === w;
}, want);

test('Ctrl+U underlines in the Raw text and the Live view, and leaves the note alone from a dialog field', async () => {
  const { page, errors } = await openRealPage('edit');
  // Raw text | selection | after Ctrl+U | the selection after
  const rows = [
    ['one word two', [4, 8], 'one ++word++ two', 'word'],
    ['one ', [4, 4], 'one ++underlined text++', 'underlined text'],
  ];
  for (const [text, [from, to], want, selected] of rows) {
    await page.fill('#note-textarea', text);
    await page.evaluate(([a, b]) => document.getElementById('note-textarea').setSelectionRange(a, b), [from, to]);
    await page.keyboard.press('Control+u');
    assert.equal(await page.inputValue('#note-textarea'), want);
    assert.equal(await page.evaluate(() => {
      const ta = document.getElementById('note-textarea');
      return ta.value.slice(ta.selectionStart, ta.selectionEnd);
    }), selected);
    await waitStored(page, want);
  }

  await page.evaluate(() => {
    const dialog = document.createElement('div');
    dialog.innerHTML = '<input id="dialog-field" type="text">';
    document.body.appendChild(dialog);
  });
  await page.focus('#dialog-field');
  await page.keyboard.press('Control+u');
  assert.equal(await page.inputValue('#note-textarea'), 'one ++underlined text++');

  await page.click('#btn-mode-preview');
  await page.evaluate(() => {
    const view = document.getElementById('preview-content');
    const text = [...view.querySelectorAll('p')].map((p) => p.firstChild).find((n) => n && n.nodeType === 3);
    view.focus();
    getSelection().setBaseAndExtent(text, 0, text, 3);
  });
  await page.keyboard.press('Control+u');
  await page.click('#btn-mode-edit');
  assert.equal(await page.inputValue('#note-textarea'), '++one++ ++underlined text++');
  await waitStored(page, '++one++ ++underlined text++');
  assert.deepEqual(errors, []);
});

test('over the templates dialog Ctrl+K opens nothing; Escape closes the dialog, then a menu behind it', async (t) => {
  const { page, errors } = await session.open(Object.assign({ realStorage: true }, withFakeClock));
  await waitForNote(page);
  await pauseClock(page);
  t.after(() => page.clock.resume());
  const before = await storedText(page);
  await page.focus('#note-textarea');
  await page.keyboard.press('Control+Shift+s');
  await page.waitForSelector('#modal-templates.open');
  await page.evaluate(() => document.getElementById('sort-dropdown-menu').classList.remove('hidden'));
  assert.equal(await page.evaluate(() => document.getElementById('modal-templates').contains(document.activeElement)), true,
    'the focus went into the dialog');
  await page.keyboard.press('Control+k');
  const open = () => page.evaluate(() => ['modal-command-palette', 'modal-templates']
    .filter((id) => document.getElementById(id).classList.contains('open')));
  assert.deepEqual(await open(), ['modal-templates']);
  const sortShown = () => page.evaluate(() => !document.getElementById('sort-dropdown-menu').classList.contains('hidden'));
  await page.keyboard.press('Escape');
  assert.deepEqual(await open(), []);
  assert.equal(await sortShown(), true, 'one layer per press: the dialog on top first');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'note-textarea', 'the focus is back where it was');
  await page.keyboard.press('Escape');
  assert.equal(await sortShown(), false);
  assert.equal(await storedText(page), before);
  assert.deepEqual(errors, []);
});

// Layers opened together close in this order, one per Escape press.
const LAYERS = [
  ['slash-command-menu', 'hidden'],
  ['font-color-menu', 'hidden'],
  ['sort-dropdown-menu', 'hidden'],
  ['tasks-filter-dropdown-menu', 'hidden'],
  ['tasks-sort-dropdown-menu', 'hidden'],
  ['tasks-sidebar', 'open'],
];

test('Escape closes the first open layer of the order, one per press', async () => {
  const { page, errors } = await openPage();
  const openNow = () => page.evaluate((layers) => layers.filter(([id, mark]) => {
    const el = document.getElementById(id);
    return mark === 'open' ? el.classList.contains('open') : !el.classList.contains('hidden');
  }).map(([id]) => id), LAYERS);
  await page.evaluate((layers) => {
    for (const [id, mark] of layers) {
      let el = document.getElementById(id);
      if (!el) {
        el = document.createElement('div');
        el.id = id;
        document.body.appendChild(el);
      }
      if (mark === 'open') el.classList.add('open'); else el.classList.remove('hidden');
    }
    document.getElementById('btn-filter-tasks').classList.add('active');
  }, LAYERS);
  await page.focus('#note-textarea');
  for (let i = 0; i < LAYERS.length; i++) {
    assert.deepEqual(await openNow(), LAYERS.slice(i).map(([id]) => id));
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(await openNow(), []);
  assert.equal(await page.getAttribute('#btn-filter-tasks', 'aria-expanded'), 'false');
  assert.equal(await page.evaluate(() => document.getElementById('btn-filter-tasks').classList.contains('active')), false);
  // Nothing open: Escape does nothing, and the key keeps its default.
  assert.equal(await page.evaluate(() => {
    const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    return e.defaultPrevented;
  }), false);
  assert.deepEqual(errors, []);
});
