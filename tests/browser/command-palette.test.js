'use strict';
// The command palette in the page: every command runs its action, notes are
// found by title and text, rows are text, keys move and run the selection.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, toastShown } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

function note(id, title, content, updatedAt, extra) {
  return Object.assign({
    id, title, content, tags: [], folder: 'General', folderId: 'general', isLocked: false,
    lockMetadata: null, pinned: false, createdAt: updatedAt, updatedAt,
  }, extra);
}

const rows = (page) => page.$$eval('#command-palette-results .command-palette-item', (els) => els.map((e) =>
  e.querySelector('.command-palette-title').textContent + (e.classList.contains('is-selected') ? '*' : '')));
const sections = (page) => page.$$eval('#command-palette-results .command-palette-section-title', (els) => els.map((e) => e.textContent));

async function openPalette(page) {
  await page.click('#btn-command-palette');
  await page.waitForFunction(() => document.getElementById('modal-command-palette').classList.contains('open')
    && document.querySelectorAll('#command-palette-results .command-palette-item').length > 0);
}

// Types a query and runs the first row at once, before the filter's pause.
async function run(page, query) {
  await openPalette(page);
  await page.fill('#command-palette-input', query);
  await page.press('#command-palette-input', 'Enter');
  await page.waitForFunction(() => !document.getElementById('modal-command-palette').classList.contains('open'));
}

// Controls other parts of the page build: stand-ins carry their ids.
async function addStandIns(page, ids) {
  await page.evaluate((list) => {
    for (const id of list) {
      if (document.getElementById(id)) continue;
      const b = document.createElement('button');
      b.id = id;
      b.type = 'button';
      document.body.appendChild(b);
    }
    window.clicked = [];
    document.addEventListener('click', (e) => { if (e.target && e.target.id) window.clicked.push(e.target.id); }, true);
    // The stand-in store has no backup record; the preferences dialog reads one.
    window.QorStorage.getAutoBackupConfig = async () => ({ enabled: false, frequency: 'daily', time: '20:00', day: 1 });
    window.exported = [];
    const ui = window.QorEditorUIController || (window.QorEditorUIController = {});
    ui.handleExportNote = (choice) => { window.exported.push(choice); };
    ui.syncCurrentNoteChecklists = () => { window.exported.push('sync'); };
    ui.openImportModal = () => { window.exported.push('import'); };
  }, ids);
}

const CLICKS = [
  ['New Note', 'btn-new-note'],
  ['Duplicate Active Note', 'btn-duplicate-note'],
  ['Starter Templates...', 'btn-templates'],
  ['Trash / Recycle Bin', 'btn-open-trash'],
  ['Go to To-Do List', 'tab-btn-tasks'],
  ['Go to Notes', 'tab-btn-notes'],
  ['Editor: Raw Mode', 'btn-mode-edit'],
  ['Editor: Split View', 'btn-mode-split'],
  ['Toggle Typewriter Mode', 'btn-toggle-typewriter'],
  ['Editor: Live Mode', 'btn-mode-preview'],
  ['Toggle Pin to Top (Always on Top)', 'btn-window-pin'],
  ['Preferences & Backup', 'btn-open-settings'],
];
const CALLS = [
  ['Export: Markdown (.md)', 'md'],
  ['Export: Plain Text (.txt)', 'txt'],
  ['Copy: Formatted (Rich HTML)', 'clipboard-html'],
  ['Copy: Raw Markdown', 'clipboard-md'],
  ['Sync: Checklists to To-Do', 'sync'],
  ['Import Notes...', 'import'],
];
const THEMES = [
  ['paper', 'Paper'], ['obsidian', 'Obsidian'], ['sepia', 'Sepia'], ['nordic', 'Nordic'], ['forest', 'Forest'],
  ['midnight', 'Midnight'], ['sage', 'Sage Garden'], ['alabaster', 'Alabaster Oat'], ['espresso', 'Espresso Roast'],
  ['twilight', 'Twilight Slate'],
];

test('every system command runs its action', async () => {
  const { page, errors } = await session.open();
  await waitForNote(page);
  await addStandIns(page, ['btn-duplicate-note', 'btn-open-trash']);
  await openPalette(page);
  assert.deepEqual(await sections(page), ['Recent Notes', 'Quick Commands']);
  assert.equal((await rows(page)).length, 1 + 29, 'one note and the 29 commands');
  await page.press('#command-palette-input', 'Escape');

  for (const [title, id] of CLICKS) {
    await page.evaluate(() => { window.clicked = []; });
    await run(page, title);
    await page.waitForFunction((i) => window.clicked.includes(i), id);
    // A dialog opened by its command (preferences, templates) is closed for the next row.
    await page.evaluate(() => document.querySelectorAll('.modal-backdrop.open').forEach((m) => m.classList.remove('open')));
  }
  for (const [title, call] of CALLS) {
    await run(page, title);
    await page.waitForFunction((c) => window.exported.includes(c), call);
  }
  for (const [name, toastName] of THEMES) {
    await run(page, 'theme: ' + name);
    await page.waitForFunction((n) => document.body.getAttribute('data-theme') === n, name);
    await toastShown(page, 'Theme set to ' + toastName);
    assert.equal(await page.evaluate(() => window.QorStorage.getSettings().then((s) => s.theme)), name);
  }
  const collapsed = () => page.evaluate(() => document.getElementById('sidebar').classList.contains('collapsed')
    || document.body.classList.contains('sidebar-collapsed') || document.getElementById('sidebar').offsetWidth === 0);
  const before = await collapsed();
  await run(page, 'Toggle Sidebar');
  await page.waitForFunction((b) => (document.getElementById('sidebar').classList.contains('collapsed')
    || document.body.classList.contains('sidebar-collapsed') || document.getElementById('sidebar').offsetWidth === 0) !== b, before);
  assert.equal(await page.evaluate(() => window.QorStorage.getSettings().then((s) => s.sidebarCollapsed)), !before);
  assert.deepEqual(errors, []);
});

test('filtering: notes first, keywords and descriptions, no match, keys, titles as text', async () => {
  const now = Date.now();
  const notes = [
    note('n1', 'Theme ideas', 'colours', now - 5000),
    note('n2', '<img src=x id=injected>', 'has a THEME inside', now - 4000),
    note('n3', 'Diary', '', now - 3000, { isLocked: true, lockMetadata: { iv: 'x', cipherText: 'y', lockedAt: now } }),
    note('n4', 'Shopping', '**milk** and `eggs` [x]', now - 2000),
  ];
  const { page, errors } = await session.open({ notes });
  await waitForNote(page);
  await openPalette(page);
  assert.deepEqual((await rows(page)).slice(0, 4), ['Shopping*', 'Diary', '<img src=x id=injected>', 'Theme ideas'], 'recent notes, newest first, the first selected');
  assert.equal(await page.evaluate(() => document.getElementById('injected')), null, 'a title is text');
  const snippet = await page.$eval('#command-palette-results .command-palette-item .command-palette-desc', (e) => e.textContent);
  assert.equal(snippet, 'milk and eggs x');

  await page.fill('#command-palette-input', 'Theme');
  await page.waitForFunction(() => document.querySelector('.command-palette-section-title').textContent === 'Matching Notes');
  const found = await rows(page);
  assert.deepEqual(found.slice(0, 2), ['Theme ideas*', '<img src=x id=injected>'], 'notes first, in stored order');
  assert.equal(found.filter((t) => t.startsWith('Theme: ')).length, 10);
  assert.ok(found.includes('Preferences & Backup'), 'found by its description');

  for (const [query, expected] of [
    ['topmost', ['Toggle Pin to Top (Always on Top)*']],
    ['floating', ['Toggle Pin to Top (Always on Top)*']],
    ['diary', ['Diary*']],
  ]) {
    await page.fill('#command-palette-input', query);
    await page.waitForFunction((e) => JSON.stringify([...document.querySelectorAll('.command-palette-item')].map((x) =>
      x.querySelector('.command-palette-title').textContent + (x.classList.contains('is-selected') ? '*' : ''))) === e, JSON.stringify(expected));
  }
  // A locked note matches by its title only and shows no text.
  await page.fill('#command-palette-input', 'diary');
  await page.waitForFunction(() => document.querySelector('.command-palette-item .command-palette-desc')
    && document.querySelector('.command-palette-item .command-palette-desc').textContent === 'Blank note');
  await page.fill('#command-palette-input', 'cipher');
  await page.waitForFunction(() => /No commands or notes matching/.test(document.getElementById('command-palette-results').textContent));
  await page.fill('#command-palette-input', '<b>zzz</b>');
  await page.waitForFunction(() => document.getElementById('command-palette-results').textContent === 'No commands or notes matching "<b>zzz</b>"');
  assert.equal(await page.$('#command-palette-results strong b'), null);

  // ArrowUp from the first row goes to the last; ArrowDown wraps back.
  await page.fill('#command-palette-input', 'editor:');
  await page.waitForFunction(() => document.querySelectorAll('.command-palette-item').length === 3);
  await page.press('#command-palette-input', 'ArrowUp');
  assert.deepEqual(await rows(page), ['Editor: Raw Mode', 'Editor: Split View', 'Editor: Live Mode*']);
  await page.press('#command-palette-input', 'ArrowDown');
  assert.deepEqual(await rows(page), ['Editor: Raw Mode*', 'Editor: Split View', 'Editor: Live Mode']);
  await page.press('#command-palette-input', 'Escape');
  assert.equal(await page.evaluate(() => document.getElementById('modal-command-palette').classList.contains('open')), false);

  // Typing and Enter at once runs the first row of the whole query.
  await run(page, 'split');
  await page.waitForFunction(() => document.getElementById('btn-mode-split').classList.contains('active'));
  assert.deepEqual(errors, []);
});

test('at 10,000 notes a title is found and opened, from the to-do view too', async () => {
  const now = Date.now();
  const notes = [];
  for (let i = 0; i < 10000; i++) notes.push(note('n' + i, 'Note number ' + i, 'body of note ' + i, now - i * 1000));
  notes[7777].title = 'Quarterly zephyr plan';
  const { page, errors } = await session.open({ notes });
  await waitForNote(page);
  // A query matching the whole library draws a part, and every row stays reachable.
  await openPalette(page);
  await page.fill('#command-palette-input', 'note');
  await page.waitForFunction(() => document.querySelector('.command-palette-section-title').textContent === 'Matching Notes');
  assert.ok((await rows(page)).length < 200, 'not every row drawn at once');
  await page.press('#command-palette-input', 'ArrowUp');
  await page.waitForFunction(() => {
    const sel = document.querySelector('.command-palette-item.is-selected .command-palette-title');
    return sel && sel.textContent === 'Import Notes...';
  });
  await page.press('#command-palette-input', 'Escape');

  await page.click('#tab-btn-tasks');
  await run(page, 'zephyr');
  await waitForNote(page, 'Quarterly zephyr plan');
  assert.equal(await page.evaluate(() => document.getElementById('view-notes').classList.contains('active')), true, 'back in the notes view');
  assert.equal(await page.inputValue('#note-textarea'), 'body of note 7777');
  assert.deepEqual(errors, []);
});
