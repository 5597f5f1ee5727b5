'use strict';
// The command palette in the page: every command runs its action, notes are
// found by title and text, rows are text, keys move and run the selection.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, toastShown } = require('../helpers/page-session');
const { waitUntil } = require('../helpers/desktop');

// Types a command's whole title and clicks its row: notes that hold the
// words come first in the list. The guides are titled otherwise.
async function runCommand(page, title) {
  await openPalette(page);
  await page.fill('#command-palette-input', title);
  const row = page.locator('#command-palette-results .command-palette-item', {
    has: page.locator('.command-palette-title').getByText(title, { exact: true }),
  });
  await row.click();
  await page.waitForFunction(() => !document.getElementById('modal-command-palette').classList.contains('open'));
}

// Polls a check run from the test (it may read the page more than once).
const seen = (page, check, message) => waitUntil(() => check(page), { timeout: 10000, interval: 50, message });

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

// A hidden view keeps its layout, unseen (opacity 0).
const shown = (page, selector) => page.evaluate((sel) => {
  const el = document.querySelector(sel);
  if (!el || !el.getClientRects().length || getComputedStyle(el).visibility === 'hidden') return false;
  for (let n = el; n; n = n.parentElement) if (Number(getComputedStyle(n).opacity) === 0) return false;
  return true;
}, selector);
const dialogOpen = (id) => (page) => page.evaluate((i) => document.getElementById(i).classList.contains('open'), id);
const stored = (page) => page.evaluate(() => window.QorStorage.getNotes().then((n) => n.map((x) => ({ title: x.title, content: x.content }))));
const PLAN = '# Plan\n\n- [ ] buy milk';

// Command | what the user then sees (a check that answers true); rows run in
// this order over one page. A dialog a row opens is closed by Escape after it.
const EFFECTS = [
  ['Editor: Raw Mode', async (p) => await shown(p, '#note-textarea') && !(await shown(p, '#preview-content'))],
  ['Editor: Split View', async (p) => await shown(p, '#note-textarea') && shown(p, '#preview-content')],
  ['Editor: Live Mode', async (p) => !(await shown(p, '#note-textarea')) && shown(p, '#preview-content')],
  ['Toggle Typewriter Mode', (p) => p.evaluate(() => document.getElementById('preview-content').classList.contains('typewriter-mode'))],
  ['Toggle Pin to Top (Always on Top)', (p) => p.evaluate(() => document.getElementById('btn-window-pin').classList.contains('is-pinned'))],
  ['Preferences & Backup', dialogOpen('modal-settings')],
  ['Starter Templates...', dialogOpen('modal-templates')],
  ['Trash / Recycle Bin', dialogOpen('modal-trash')],
  ['Import Notes...', dialogOpen('modal-import-notes')],
  ['Go to To-Do List', async (p) => await shown(p, '#view-tasks') && !(await shown(p, '#view-notes'))],
  ['Go to Notes', async (p) => await shown(p, '#view-notes') && !(await shown(p, '#view-tasks'))],
];

const THEMES = [
  ['paper', 'Paper'], ['obsidian', 'Obsidian'], ['sepia', 'Sepia'], ['nordic', 'Nordic'], ['forest', 'Forest'],
  ['midnight', 'Midnight'], ['sage', 'Sage Garden'], ['alabaster', 'Alabaster Oat'], ['espresso', 'Espresso Roast'],
  ['twilight', 'Twilight Slate'],
];

test('every system command does what it names, on the real store', async (t) => {
  const { page, errors } = await session.open({ realStorage: true });
  await session.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.url });
  t.after(() => session.browser.context.clearPermissions());
  await waitForNote(page, 'Welcome to Pendyx Desktop - Features & Capabilities ✨');
  await openPalette(page);
  assert.deepEqual(await sections(page), ['Recent Notes', 'Quick Commands']);
  assert.deepEqual((await rows(page)).slice(0, 4), ['Welcome to Pendyx Desktop - Features & Capabilities ✨*',
    'How to Type in Raw Mode (Markdown Guide) 📝', 'How to Type in Live Mode (Interactive Guide) ⚡', 'New Note'], 'the fresh store\'s guides, then the commands');
  await page.press('#command-palette-input', 'Escape');

  for (const [title, effect] of EFFECTS) {
    await runCommand(page, title);
    await seen(page, effect, title);
    if (await page.evaluate(() => document.querySelector('.modal-backdrop.open'))) await page.keyboard.press('Escape');
  }

  // A note to act on, written in Raw.
  const before = (await stored(page)).length;
  await runCommand(page, 'New Note');
  await seen(page, async (p) => (await stored(p)).length === before + 1, 'New Note');
  await runCommand(page, 'Editor: Raw Mode');
  await page.fill('#note-textarea', PLAN);
  await seen(page, async (p) => (await stored(p)).some((n) => n.content === PLAN), 'the note saved');
  await runCommand(page, 'Duplicate Active Note');
  await seen(page, async (p) => (await stored(p)).filter((n) => n.content === PLAN).length === 2, 'Duplicate Active Note');

  for (const [title, extension] of [['Export: Markdown (.md)', '.md'], ['Export: Plain Text (.txt)', '.txt']]) {
    const download = page.waitForEvent('download');
    await runCommand(page, title);
    const file = await download;
    assert.ok(file.suggestedFilename().endsWith(extension), file.suggestedFilename());
    const text = require('node:fs').readFileSync(await file.path(), 'utf8');
    assert.ok(text.includes('buy milk'), `${title}: ${text}`);
  }
  await runCommand(page, 'Copy: Raw Markdown');
  await seen(page, (p) => p.evaluate(() => navigator.clipboard.readText().then((x) => x.endsWith('- [ ] buy milk'))), 'Copy: Raw Markdown');
  await runCommand(page, 'Copy: Formatted (Rich HTML)');
  await seen(page, (p) => p.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    return !!item && item.types.includes('text/html') && (await (await item.getType('text/html')).text()).includes('buy milk');
  }), 'Copy: Formatted (Rich HTML)');
  await runCommand(page, 'Sync: Checklists to To-Do');
  await seen(page, (p) => p.evaluate(() => window.QorStorage.getTasks().then((list) => list.some((x) => x.text === 'buy milk'))), 'Sync: Checklists to To-Do');

  for (const [name, toastName] of THEMES) {
    await run(page, 'theme: ' + name);
    await page.waitForFunction((n) => document.body.getAttribute('data-theme') === n, name);
    await toastShown(page, 'Theme set to ' + toastName);
    assert.equal(await page.evaluate(() => window.QorStorage.getSettings().then((s) => s.theme)), name);
  }
  const collapsed = () => page.evaluate(() => document.getElementById('sidebar').getBoundingClientRect().width === 0
    || document.getElementById('sidebar').classList.contains('collapsed'));
  const was = await collapsed();
  await run(page, 'Toggle Sidebar');
  await seen(page, async () => (await collapsed()) !== was, 'Toggle Sidebar');
  assert.equal(await page.evaluate(() => window.QorStorage.getSettings().then((s) => s.sidebarCollapsed)), !was);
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
  const { page, errors } = await session.open({ realStorage: true, notes });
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
  const { page, errors } = await session.open({ realStorage: true, notes });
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
