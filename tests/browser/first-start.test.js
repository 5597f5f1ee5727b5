'use strict';
// A first start on an empty store: the welcome note is pinned and open, the
// guides render what they show, the samples fill the to-do list.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote } = require('../helpers/page-session');
const { scaled } = require('../helpers/timeouts');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const WELCOME = 'Welcome to Pendyx Desktop - Features & Capabilities ✨';
const LIVE_GUIDE = 'How to Type in Live Mode (Interactive Guide) ⚡';
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

test('the first start opens the pinned welcome note; the Live guide renders every construct it shows', async () => {
  const { page, errors } = await session.open({
    realStorage: true,
    // Link icons come from outside; the test machine has no network.
    init: (p) => p.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: PIXEL })),
  });
  await waitForNote(page, WELCOME);
  const cards = await page.$$eval('#notes-list .note-item-card', (cs) => cs.map((c) => [c.dataset.noteId, !!c.querySelector('.note-pin-badge')]));
  assert.deepEqual(cards, [['welcome-note-1', true], ['welcome-note-raw', false], ['welcome-note-live', false]]);

  await page.click('#notes-list .note-item-card[data-note-id="welcome-note-live"] .note-card-preview');
  await waitForNote(page, LIVE_GUIDE);
  await page.click('#btn-mode-preview');
  await page.waitForSelector('#preview-content .md-table-wrapper');
  const shown = await page.evaluate(() => {
    const root = document.getElementById('preview-content');
    const countOf = (sel) => root.querySelectorAll(sel).length;
    return {
      headings: countOf('.md-h1, .md-h3, .md-h4'),
      callouts: countOf('.md-callout'),
      checklistItems: countOf('.md-checklist .md-task-item'),
      doneItems: countOf('.md-task-checkbox:checked'),
      code: countOf('.md-code-block'),
      table: countOf('.md-table-wrapper'),
      spoiler: countOf('.md-spoiler'),
      keycaps: countOf('.md-kbd') > 10,
      tags: Array.from(root.querySelectorAll('.md-tag-pill'), (t) => t.textContent),
      links: Array.from(root.querySelectorAll('a.md-link'), (a) => a.getAttribute('href')),
      rules: countOf('.md-hr') >= 8,
    };
  });
  assert.deepEqual(shown, {
    headings: 20, callouts: 4, checklistItems: 5, doneItems: 1, code: 1, table: 1, spoiler: 1, keycaps: true,
    tags: ['#guide', '#tips', '#live-mode'], links: ['https://www.markdownguide.org', 'https://www.wikipedia.org'], rules: true,
  });

  // The samples fill the to-do list, the first one done.
  await page.click('#tab-btn-tasks');
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 5);
  assert.equal(await page.textContent('#tasks-progress-count'), '1 / 5 (20%)');
  assert.deepEqual(errors, []);
});

// The shortcut named in a text for always on top: "[[Alt+P]] | Always on top",
// "with [[Alt+P]].", "(or Alt+P)".
const named = (text, pattern) => (pattern.exec(text) || [])[1];
const OLD_SAMPLE_2 = 'Click the Pin icon in the titlebar (or Ctrl+P) to keep Pendyx Always-on-Top';

test('the key the guide and the sample task name for always on top pins the window; older stored texts are put right once', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page, WELCOME);
  const readTexts = () => page.evaluate(async () => {
    await window.QorStorage.invalidateStorageCache();
    const notes = await window.QorStorage.getNotes();
    const tasks = await window.QorStorage.getTasks();
    return { guide: notes.find((n) => n.id === 'welcome-note-1').content, tasks: tasks.map((t) => [t.id, t.text, t.completed]) };
  });
  const fresh = await readTexts();
  const keys = [
    named(fresh.guide, /\| \[\[([^\]]+)\]\] \| Always on top \|/),
    named(fresh.guide, /above the others with \[\[([^\]]+)\]\]/),
    named(fresh.tasks.find((t) => t[0] === 'task-sample-2')[1], /\(or ([^)]+)\)/),
  ];
  assert.deepEqual(keys, [keys[2], keys[2], keys[2]], 'one key in all three places');
  await page.click('#note-textarea');
  await page.keyboard.press(keys[0].replace(/^Ctrl\+/, 'Control+'));
  await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === 'toggle_always_on_top'), null, { timeout: scaled(5000) })
    .catch(() => assert.fail('pressing ' + keys[0] + ' did not toggle always on top'));

  // A store from before: the old key in the guide (edited by the user) and in a
  // done sample beside a task of the user's.
  const edited = fresh.guide.split('[[' + keys[0] + ']]').join('[[Ctrl+P]]') + '\n\nmy own line';
  await page.evaluate(async (v) => {
    const notes = (await window.QorStorage.getNotes()).map((n) => (n.id === 'welcome-note-1' ? Object.assign({}, n, { content: v.edited }) : n));
    const tasks = (await window.QorStorage.getTasks()).map((t) => (t.id === 'task-sample-2' ? Object.assign({}, t, { text: v.old, completed: true, completedAt: 5 }) : t));
    tasks.unshift({ id: 'task_mine', text: 'mine (or Ctrl+P)', completed: false, createdAt: 1, completedAt: null });
    await window.QorStorage.storageSet({ qornote_notes: notes, qornote_tasks: tasks });
    await window.QorStorage.whenPersisted();
  }, { edited, old: OLD_SAMPLE_2 });
  await page.reload();
  await waitForNote(page, WELCOME);
  const mended = await readTexts();
  assert.equal(mended.guide, fresh.guide + '\n\nmy own line');
  assert.deepEqual(mended.tasks.slice(0, 3), [['task_mine', 'mine (or Ctrl+P)', false], fresh.tasks[0],
    ['task-sample-2', fresh.tasks[1][1], true]]);
  assert.equal(await page.inputValue('#note-textarea'), mended.guide);
  assert.deepEqual(errors, []);
});
