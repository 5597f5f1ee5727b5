'use strict';
// Contrast report: in each of the ten themes the text the shell, the
// rendered note, the to-do view and the dialogs draw is readable against
// what is painted behind it (WCAG AA: 4.5:1 for text, 3:1 for large text
// and controls). A miss fails the run and names the pair.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { THEMES, seedStore, measureContrast, STILL } = require('../helpers/look-seed');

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

const OVERLAYS = [
  ['dialog title', '#modal-alarm-settings.open .modal-title', TEXT],
  ['dialog label', '#modal-alarm-settings.open .setting-label', TEXT],
  ['dialog primary button', '#modal-alarm-settings.open .btn-primary', TEXT],
  ['dialog secondary button', '#modal-alarm-settings.open .modal-footer .btn-secondary', TEXT],
  ['toast', '.toast-item', TEXT],
];

async function report(page, pairs, themes) {
  const lines = [];
  const absent = new Set();
  for (const theme of themes) {
    await page.evaluate((name) => document.body.setAttribute('data-theme', name), theme);
    const { misses, missing } = await page.evaluate(measureContrast, pairs);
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

test('the to-do view, a dialog and a toast are readable in every theme', async () => {
  const { page } = await session.open({ realStorage: true, init: seedStore({ activeView: 'tasks' }) });
  await page.waitForSelector('.task-card .task-due-badge.is-tomorrow');
  await page.addStyleTag({ content: STILL });
  const tasks = await report(page, TASKS, THEMES);
  assert.deepEqual(tasks.absent, []);
  await page.evaluate(() => {
    document.getElementById('modal-alarm-settings').classList.add('open');
    const toast = document.createElement('div');
    toast.className = 'toast-item';
    toast.textContent = 'Saved';
    document.getElementById('toast-container').appendChild(toast);
  });
  const overlays = await report(page, OVERLAYS, THEMES);
  assert.deepEqual(overlays.absent, []);
  assert.deepEqual([...tasks.lines, ...overlays.lines], []);
});
