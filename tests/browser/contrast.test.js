'use strict';
// Contrast report: in each of the ten themes the text the shell, the
// rendered note, the to-do view and every dialog, picker and menu draw is
// readable against what is painted behind it (WCAG AA: 4.5:1 for text, 3:1
// for large text and controls), and chosen states stand out. A miss fails
// the run and names the pair. tests/desktop/styles.test.js runs the
// dialogs' report in the real program too.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, withFakeClock, pauseClock } = require('../helpers/page-session');
const { THEMES, DARK_THEMES, seedStore, STILL } = require('../helpers/look-seed');
const { LAYERS, openLayer, inPage, measure, measureContrast, controlReport, stateReport, lockedNoteSeed } = require('../helpers/real-layers');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const TEXT = 4.5;
const LARGE = 3;

const SHELL = [
  ['title bar title', '.desktop-titlebar-title', TEXT],
  ['rail icon', '.btn-rail-icon:not(.active)', LARGE],
  ['active rail icon', '.btn-rail-icon.active', LARGE],
  ['header title', '#desktop-header-center-title', TEXT],
  ['active view tab', '.view-tab-btn.active', TEXT],
  ['view tab', '.view-tab-btn:not(.active)', TEXT],
  ['header icon', '#btn-command-palette', LARGE],
  ['new-note button', '#btn-new-note', LARGE],
  ['active note tab', '.desktop-note-tab.active .desktop-tab-title', TEXT],
  ['note tab', '.desktop-note-tab:not(.active) .desktop-tab-title', TEXT],
  ['sidebar title', '.sidebar-top-title', TEXT],
  ['note card title', '.note-item-card .note-card-title', TEXT],
  ['note card preview', '.note-item-card:not(.active) .note-card-preview', TEXT],
  ['active mode button', '.mode-toggle-btn.active', TEXT],
  ['note title', '#preview-note-title', TEXT],
];

const RENDERED = [
  ['body text', '#preview-content .md-p', TEXT],
  ['heading 1', '#preview-content .md-h1', LARGE],
  ['heading 2', '#preview-content .md-h2', LARGE],
  ['heading 3', '#preview-content .md-h3', TEXT],
  ['link', '#preview-content .md-link-text', TEXT],
  ['inline code', '#preview-content .md-inline-code', TEXT],
  ['wiki link', '#preview-content .md-wikilink-title', TEXT],
  ['tag pill', '#preview-content .md-tag-pill', TEXT],
  ['keycap', '#preview-content .md-kbd', TEXT],
  ['struck text', '#preview-content .md-del', TEXT],
  ['highlight', '#preview-content .md-mark', TEXT],
  ['quote', '#preview-content .md-blockquote .md-p', TEXT],
  ['bullet marker', '#preview-content .md-li', TEXT],
  ['code block', '#preview-content .md-code-block code', TEXT],
  ['table header', '#preview-content .md-table th', TEXT],
  ['table cell', '#preview-content .md-table td', TEXT],
  ['high badge', '#preview-content .md-priority-badge.priority-high', TEXT],
  ['medium badge', '#preview-content .md-priority-badge.priority-med', TEXT],
  ['low badge', '#preview-content .md-priority-badge.priority-low', TEXT],
  ...['note', 'tip', 'important', 'warning', 'success', 'danger', 'question', 'summary', 'quote', 'example'].flatMap((type) => [
    [type + ' callout label', `#preview-content .md-callout-${type} .md-callout-label`, TEXT],
    [type + ' callout title', `#preview-content .md-callout-${type} .md-callout-title`, TEXT],
    [type + ' callout body', `#preview-content .md-callout-${type} .md-callout-body .md-p`, TEXT],
  ]),
];

const TASKS = [
  ['task text', '.task-card:not(.is-done) .task-text', TEXT],
  ['due today badge', '.task-due-badge.is-today', TEXT],
  ['due tomorrow badge', '.task-due-badge.is-tomorrow', TEXT],
  ['overdue badge', '.task-card:not(.is-done) .task-due-badge.is-overdue', TEXT],
  ['upcoming badge', '.task-due-badge.is-upcoming', TEXT],
  ['high priority badge', '.task-priority-badge.is-high', TEXT],
  ['medium priority badge', '.task-priority-badge.is-medium', TEXT],
  ['low priority badge', '.task-priority-badge.is-low', TEXT],
  ['add button', '#btn-add-task', TEXT],
  ['active status filter', '.task-filter-btn.active', TEXT],
  ['progress count', '#tasks-progress-count', TEXT],
];

async function report(page, pairs, themes) {
  const lines = [];
  const absent = new Set();
  for (const theme of themes) {
    await page.evaluate((name) => document.body.setAttribute('data-theme', name), theme);
    const { misses, missing } = await page.evaluate(measure(measureContrast, pairs));
    for (const m of misses) lines.push(theme + ': ' + m);
    missing.forEach((m) => absent.add(m));
  }
  return { lines, absent: [...absent] };
}

test('the shell and the rendered note are readable in every theme', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page, 'Live guide');
  await page.addStyleTag({ content: STILL });
  await page.waitForSelector('#preview-content .md-callout-example');
  // A second tab, then back to the guide: one tab of each kind.
  await page.click('.note-item-card[data-note-id="note_two"]');
  await waitForNote(page, 'Second note');
  await page.click('.desktop-note-tab[data-note-id="note_guide"]');
  await waitForNote(page, 'Live guide');
  await page.waitForSelector('#preview-content .md-callout-example');
  const { lines, absent } = await report(page, [...SHELL, ...RENDERED], THEMES);
  assert.deepEqual(absent, [], 'every measured element is on the page');
  assert.deepEqual(lines, []);
});

test('the to-do view is readable in every theme', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ activeView: 'tasks' }) });
  await page.waitForSelector('.task-card .task-due-badge.is-tomorrow');
  await page.addStyleTag({ content: STILL });
  const tasks = await report(page, TASKS, THEMES);
  assert.deepEqual(tasks.absent, []);
  assert.deepEqual(tasks.lines, []);
});

// Every text, field value, placeholder and icon the page shows in its two
// views, measured over what is drawn behind it, in all ten themes.
test('every text, placeholder and icon of the notes and to-do views is readable in every theme', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page, 'Live guide');
  await page.addStyleTag({ content: STILL });
  await page.click('.note-item-card[data-note-id="note_two"]');
  await waitForNote(page, 'Second note');
  await page.click('.desktop-note-tab[data-note-id="note_guide"]');
  await waitForNote(page, 'Live guide');
  await page.waitForSelector('#preview-content .md-callout-example');
  const args = { root: 'body', themes: THEMES, darkThemes: DARK_THEMES };
  const notes = await page.evaluate(measure(controlReport, args));
  await page.click('#tab-btn-tasks');
  await page.waitForSelector('#view-tasks.active .task-card .task-due-badge.is-tomorrow');
  const tasks = await page.evaluate(measure(controlReport, args));
  assert.ok(notes.count > 100 && tasks.count > 40, 'both views have texts and icons to measure');
  assert.deepEqual([...notes.misses.map((m) => 'notes: ' + m), ...tasks.misses.map((m) => 'tasks: ' + m)], []);
});

// Every text and every control of each dialog, picker, menu and banner as
// the page draws it, in all ten themes; native fields drawn by the page's
// styles or in the theme's color-scheme.
test('every dialog, picker, menu and the alarm banner are readable in every theme, their fields drawn in the theme', async () => {
  const seed = seedStore({ editorMode: 'preview' });
  const { page } = await session.open({ realStorage: true, init: async (p) => { await seed(p); await withFakeClock.init(p); } });
  await waitForNote(page, 'Live guide');
  await page.waitForSelector('#preview-content .md-code-block');
  const misses = [];
  for (const [name, root] of LAYERS) {
    await page.evaluate(inPage(openLayer(name)));
    const { misses: m, count } = await page.evaluate(measure(controlReport, { root, themes: THEMES, darkThemes: DARK_THEMES }));
    assert.ok(count > 0, name + ' has texts to measure');
    misses.push(...m.map((x) => name + ': ' + x));
  }
  // A toast over an open dialog: the accent swatch's answer. Time stands
  // still from here, so the toast stays however slow the steps to it are.
  await page.evaluate(inPage(openLayer('preferences')));
  await pauseClock(page);
  await page.click('.accent-swatch-btn[data-accent="emerald"]');
  await page.waitForSelector('.toast-item');
  misses.push(...(await page.evaluate(measure(controlReport, { root: '#toast-container', themes: THEMES, darkThemes: DARK_THEMES }))).misses.map((x) => 'toast: ' + x));
  assert.deepEqual(misses, []);
});

// Labels on the accent and text in the accent's colour, with each preset
// accent chosen in the preferences dialog, in every theme.
const ACCENT_TEXTS = [
  ['add button label', '#btn-add-task', TEXT],
  ['link', '#preview-content .md-link-text', TEXT],
  ['tag pill', '#preview-content .md-tag-pill', TEXT],
  ['wiki link', '#preview-content .md-wikilink-title', TEXT],
  ['note tag', '.note-meta-tag', TEXT],
  ['folder badge', '.note-card-folder-badge', TEXT],
  ['bullet', '#preview-content .md-li', TEXT],
  ['new-note icon', '#btn-new-note', LARGE],
];

test('every preset accent gives readable labels and accent text in every theme', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page, 'Live guide');
  await page.addStyleTag({ content: STILL });
  await page.evaluate(inPage(openLayer('preferences')));
  const presets = await page.$$eval('.accent-swatch-btn:not([data-accent="default"])', (els) => els.map((el) => el.dataset.accent));
  assert.deepEqual(presets, ['indigo', 'emerald', 'amber', 'rose', 'cyan', 'sunset']);
  const lines = [];
  for (const accent of presets) {
    await page.click(`.accent-swatch-btn[data-accent="${accent}"]`);
    const { lines: l, absent } = await report(page, ACCENT_TEXTS, THEMES);
    assert.deepEqual(absent, []);
    lines.push(...l.map((x) => accent + ' ' + x));
  }
  assert.deepEqual(lines, []);
});

// Emoji only where the user typed them: without an emoji font an icon
// drawn as one is a blank square. The menus and buttons that drew them.
test('the slash menu, the tasks filter menu, the toolbar, the command palette, the recovery-key buttons and the import folder list draw no emoji; the slash menu and the palette read in every theme', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'edit' }) });
  await waitForNote(page, 'Live guide');
  const EMOJI = /\p{Extended_Pictographic}/u;
  const found = [];
  const scan = async (name, root) => {
    const texts = await page.$$eval(root, (els) => els.map((el) => el.innerText || el.textContent));
    assert.ok(texts.length, name + ' is on the page');
    for (const t of texts) for (const line of t.split('\n')) if (EMOJI.test(line)) found.push(name + ': ' + line.trim());
  };
  await page.focus('#note-textarea');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n/');
  await page.waitForSelector('#slash-command-menu:not(.hidden) .slash-command-item');
  assert.equal(await page.$$eval('#slash-command-menu .slash-command-item', (els) => els.length),
    await page.evaluate(() => window.QorSlashCommands.getSlashCommandTemplates().length), 'the whole menu is drawn');
  await scan('slash menu', '#slash-command-list');
  // Its icons drawn in their place, readable in every theme.
  const slash = await page.evaluate(measure(controlReport, { root: '#slash-command-menu', themes: THEMES, darkThemes: DARK_THEMES }));
  assert.deepEqual(slash.misses, []);
  await scan('toolbar', '.editor-toolbar-wrapper');
  await page.keyboard.press('Escape');
  // Up from the first row selects the last, so every command is drawn.
  await page.keyboard.press('Control+k');
  await page.waitForSelector('#modal-command-palette.open .command-palette-item.is-selected');
  await page.keyboard.press('ArrowUp');
  const icons = await page.$$eval('#command-palette-results .command-palette-item', (els) => els.map((row) => {
    const icon = row.querySelector('.command-palette-item-icon');
    return [row.querySelector('.command-palette-title').textContent, icon.textContent.trim(),
      !!icon.querySelector('.ui-icon, svg, .command-palette-swatch')];
  }));
  const titles = await page.evaluate(() => window.QorPage.actions.filter((row) => row.palette).map((row) => row.label));
  assert.deepEqual(titles.filter((t) => !icons.some(([title]) => title === t)), [], 'every command is drawn');
  for (const [title, text, drawn] of icons) if (text || !drawn) found.push('palette: ' + title + ' icon "' + text + '"');
  const palette = await page.evaluate(measure(controlReport, { root: '#command-palette-results', themes: THEMES, darkThemes: DARK_THEMES }));
  assert.deepEqual(palette.misses, []);
  await page.keyboard.press('Escape');
  await page.evaluate(inPage(openLayer('import dialog')));
  await scan('import folder list', '#modal-import-notes select option');
  await page.evaluate(inPage(openLayer('vault set-up dialog')));
  await page.fill('#input-vault-password', 'pass1234');
  await page.fill('#input-vault-confirm-password', 'pass1234');
  await page.click('#btn-save-vault-setup');
  await page.waitForSelector('#modal-vault-recovery-display.open #btn-copy-recovery-key');
  await scan('recovery key buttons', '#btn-copy-recovery-key, #btn-download-recovery-key');
  await page.evaluate(inPage(openLayer('tasks filter menu')));
  await scan('tasks filter menu', '#tasks-filter-dropdown-menu');
  assert.deepEqual(found, []);
});

test('the vault lock screen is readable in every theme', async () => {
  const seed = lockedNoteSeed();
  const { page } = await session.open({ realStorage: true, init: seedStore(seed.settings, seed) });
  await page.waitForSelector('#editor-lock-screen:not(.hidden) .lock-screen-card');
  const { misses, count } = await page.evaluate(measure(controlReport, { root: '#editor-lock-screen', themes: THEMES, darkThemes: DARK_THEMES }));
  assert.ok(count >= 3);
  assert.deepEqual(misses, []);
});

// The chosen one of a set stands out from what surrounds it by 3:1: its
// fill, its edge or its ring.
const STATES = [
  ['Notes tab (the sliding thumb)', '.view-mode-tabs', '::before', '.view-mode-tabs'],
  ['Live mode button', '#btn-mode-preview.active', '', '.editor-mode-toggle'],
  ['"All" status filter', '.task-filter-btn.active', '', '.tasks-header-card'],
  ['chosen font', '.font-option-btn.active', '', '#modal-settings .modal-body'],
  ['chosen font size', '.font-size-btn.active', '', '#modal-settings .modal-body'],
  ['chosen theme card', '.theme-option-card.active', '', '#modal-settings .modal-body'],
  ['chosen layout card', '.layout-mode-card.active', '', '#modal-settings .modal-body'],
  ['chosen tag display', '.tag-display-btn.active', '', '#modal-settings .modal-body'],
  ['chosen accent', '.accent-swatch-btn.active', '', '#modal-settings .modal-body'],
  ['active note tab', '.desktop-note-tab.active', '', '.desktop-note-tabs-strip'],
];

test('the chosen state of every switch and choice stands out in every theme, nordic included', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ editorMode: 'preview' }) });
  await waitForNote(page, 'Live guide');
  await page.evaluate(inPage(openLayer('preferences')));
  assert.deepEqual(await page.evaluate(measure(stateReport, { pairs: STATES, themes: THEMES })), []);
});

test('a theme card shows its own theme inside any other: Paper inside a dark page', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ theme: 'obsidian' }) });
  await waitForNote(page);
  await page.addStyleTag({ content: STILL });
  const colours = await page.evaluate(() => {
    const card = (t) => getComputedStyle(document.querySelector('.theme-option-card[data-theme="' + t + '"]'));
    return { paper: [card('paper').backgroundColor, card('paper').color], sepia: card('sepia').backgroundColor, body: getComputedStyle(document.body).backgroundColor };
  });
  assert.deepEqual(colours, { paper: ['rgb(255, 255, 255)', 'rgb(28, 27, 26)'], sepia: 'rgb(255, 253, 249)', body: 'rgb(26, 30, 38)' });
});
