'use strict';
// The tasks drawer, the completed-tasks history and the task-note
// conversions in Chromium with the real store.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, toastShown } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

function task(id, text, extra) {
  return Object.assign({
    id, text, completed: false, createdAt: 1000, completedAt: null, dueDate: null, dueTime: null, hasAlarm: false,
    priority: null, listId: 'general', sourceUrl: null, sourceTitle: null, sourceNoteId: null, sourceNoteTitle: null,
  }, extra);
}

function localDay(offset) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

const LISTS = [
  { id: 'general', name: 'General', color: '#6366f1', icon: 'list', createdAt: 0 },
  { id: 'list-work', name: 'Work <b>x</b>', color: 'red;background:url(x)', icon: 'list', createdAt: 1 },
];

async function openTasks(values, viewport) {
  const { page, errors } = await session.open({ realStorage: true });
  if (viewport) await page.setViewportSize(viewport);
  await page.waitForFunction(() => window.QorStorage && document.getElementById('tasks-list'));
  await page.evaluate(async (v) => {
    await window.QorStorage.storageSet(Object.assign({ qornote_tasks_initialized: true, qornote_task_lists: v.lists }, v.stored));
    await window.QorStorage.saveSettings({ taskScope: 'all', activeView: 'tasks', taskSortOrder: 'manual' });
    await window.QorStorage.whenPersisted();
  }, { lists: LISTS, stored: values });
  await page.reload();
  await page.waitForFunction(() => document.getElementById('view-tasks').classList.contains('active')
    && document.querySelector('#tasks-list > *'));
  return { page, errors };
}

const shownIds = (page) => page.$$eval('#tasks-list .task-card', (cards) => cards.map((c) => c.dataset.taskId).join(' '));
const count = (page, id) => page.textContent('#' + id);

// The folder dialog answers what the test queued, and records what it was asked.
async function answerFolderDialog(page, answers) {
  await page.evaluate((a) => {
    window.__asked = [];
    window.QorNotesController.showFolderDialog = async (options) => { window.__asked.push(options); return a.shift(); };
  }, answers);
}

test('the drawer counts every scope, switches the view and manages lists; names stay text', async () => {
  const { page, errors } = await openTasks({
    qornote_tasks: [
      task('y', 'due yesterday, done', { dueDate: localDay(-1), completed: true }),
      task('t', 'due today, done', { dueDate: localDay(0), completed: true, listId: 'list-work' }),
      task('m', 'due tomorrow', { dueDate: localDay(1), priority: 'high', listId: 'list-work' }),
      task('n2', 'from note 2', { sourceNoteId: 'note-2', sourceNoteTitle: 'Note 2' }),
      task('n10', 'from note 10', { sourceNoteTitle: 'Note 10' }),
      task('p', 'plain', { priority: 'none' }),
    ],
  }, { width: 1000, height: 720 });
  await page.click('#btn-toggle-tasks-sidebar');
  await page.waitForFunction(() => document.getElementById('tasks-sidebar').classList.contains('open'));
  assert.equal(await page.getAttribute('#btn-toggle-tasks-sidebar', 'aria-expanded'), 'true');
  assert.deepEqual(
    await Promise.all(['count-scope-all', 'count-scope-today', 'count-scope-upcoming', 'count-scope-priority', 'count-scope-from-notes-total'].map((id) => count(page, id))),
    ['6', '2', '3', '1', '2']);
  const lists = await page.$$eval('#tasks-custom-lists .tasks-custom-list-item', (es) => es.map((e) => [
    e.dataset.listId, e.querySelector('.tasks-list-name').textContent, e.querySelector('.tasks-nav-count').textContent,
    e.querySelector('.tasks-list-color-dot').style.backgroundColor, !!e.querySelector('.tasks-list-delete-btn')]));
  assert.deepEqual(lists, [
    ['general', 'General', '4', 'rgb(99, 102, 241)', false],
    ['list-work', 'Work <b>x</b>', '2', 'rgb(99, 102, 241)', true],
  ]);
  assert.deepEqual(await page.$$eval('#tasks-from-notes-list [data-task-scope]', (es) => es.map((e) => e.dataset.taskScope + '=' + e.textContent)),
    ['from-notes=All from Notes2', 'note:note-2=Note 21', 'note:Note 10=Note 101']);

  // Wide window: choosing a scope keeps the drawer open beside the list.
  await page.click('#tasks-sidebar [data-task-scope="today"]');
  await page.waitForFunction(() => document.getElementById('tasks-active-scope-badge').textContent === 'Today');
  assert.equal(await shownIds(page), 'y t');
  assert.equal(await page.evaluate(() => document.getElementById('tasks-sidebar').classList.contains('open')), true);
  await page.click('#tasks-custom-lists [data-list-id="list-work"] .tasks-list-name');
  await page.waitForFunction(() => document.getElementById('tasks-active-scope-badge').textContent === 'Work <b>x</b>');
  assert.equal(await shownIds(page), 't m');
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getSettings()).taskScope), 'list-work');

  // New list: a blank name does nothing; a name creates it and makes it the scope.
  await answerFolderDialog(page, ['   ', 'Errands']);
  await page.click('#btn-create-task-list');
  await page.click('#btn-create-task-list');
  await toastShown(page, 'List "Errands" created');
  const created = await page.evaluate(async () => (await window.QorStorage.getTaskLists()).find((l) => l.name === 'Errands'));
  assert.ok(['#4f46e5', '#3b82f6', '#10b981', '#f59e0b', '#ec4899', '#8b5cf6', '#06b6d4', '#f97316'].includes(created.color));
  await page.waitForFunction((id) => document.getElementById('tasks-active-scope-badge').textContent === 'Errands'
    && document.querySelector('#tasks-custom-lists [data-list-id="' + id + '"].active'), created.id);
  assert.equal(await page.evaluate(() => window.__asked[1].title), 'Create New Task List');

  // Rename and delete do not choose the list; deleting the scope's list moves its tasks to General.
  await answerFolderDialog(page, ['Jobs', true]);
  // A list's actions show while the pointer is over it.
  await page.hover('#tasks-custom-lists [data-list-id="list-work"]');
  await page.click('#tasks-custom-lists [data-list-id="list-work"] .tasks-list-rename-btn');
  await toastShown(page, 'List renamed to "Jobs"');
  assert.equal(await page.evaluate(() => window.__asked[0].defaultValue), 'Work <b>x</b>');
  assert.equal(await page.textContent('#tasks-active-scope-badge'), 'Errands');
  await page.click('#tasks-custom-lists [data-list-id="list-work"]');
  await page.waitForFunction(() => document.getElementById('tasks-active-scope-badge').textContent === 'Jobs');
  await page.hover('#tasks-custom-lists [data-list-id="list-work"]');
  await page.click('#tasks-custom-lists [data-list-id="list-work"] .tasks-list-delete-btn');
  await toastShown(page, 'List "Jobs" deleted');
  assert.equal(await page.evaluate(() => window.__asked[1].title), 'Delete List "Jobs"?');
  await page.waitForFunction(() => document.getElementById('tasks-active-scope-badge').textContent === 'General');
  assert.equal(await shownIds(page), 'y t m n2 n10 p', 'no task was lost');
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getSettings()).taskScope), 'general');

  // Escape closes the drawer by force.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('tasks-sidebar').classList.contains('open'));
  assert.deepEqual(errors, []);
});

// The backdrop is never shown in this layout (the drawer pushes the list aside).
test('a narrow window closes the drawer on a choice; its toggle closes it again', async () => {
  const { page, errors } = await openTasks({ qornote_tasks: [task('a', 'one', { priority: 'low' }), task('b', 'two')] }, { width: 480, height: 700 });
  await page.click('#tasks-active-scope-badge');
  await page.waitForFunction(() => document.getElementById('tasks-sidebar').classList.contains('open'));
  await page.click('#tasks-sidebar [data-task-scope="priority"]');
  await page.waitForFunction(() => !document.getElementById('tasks-sidebar').classList.contains('open')
    && document.getElementById('tasks-sidebar-backdrop').classList.contains('hidden'));
  assert.equal(await shownIds(page), 'a');
  await page.click('#btn-toggle-tasks-sidebar');
  await page.waitForFunction(() => document.getElementById('tasks-sidebar').classList.contains('open'));
  await page.click('#btn-toggle-tasks-sidebar');
  await page.waitForFunction(() => !document.getElementById('tasks-sidebar').classList.contains('open'));
  assert.deepEqual(errors, []);
});

test('clear completed fills the history; restore and clear it', async () => {
  const { page, errors } = await openTasks({
    qornote_tasks: [
      task('a', 'buy <img src=x onerror="window.__x=1"> #home', { completed: true, completedAt: 5000, priority: 'high', sourceUrl: 'javascript:alert(1)', sourceTitle: 'Bad' }),
      task('b', 'keep going'),
      task('c', 'second done', { completed: true, completedAt: 6000, listId: 'gone-list' }),
    ],
  });
  await page.click('#btn-clear-completed');
  await toastShown(page, 'Completed tasks moved to History 📜');
  await page.waitForFunction(() => document.querySelectorAll('#tasks-list .task-card').length === 1);

  await page.click('#btn-tasks-history');
  await page.waitForFunction(() => document.getElementById('modal-tasks-history').classList.contains('open'));
  assert.equal(await page.textContent('#tasks-history-modal-subtitle'), '2 completed tasks');
  const first = page.locator('.task-history-card-item[data-id="a"]');
  assert.equal(await first.locator('.task-history-text').textContent(), 'buy <img src=x onerror="window.__x=1"> #home');
  assert.equal(await first.locator('.md-tag-pill').textContent(), '#home');
  assert.equal(await first.locator('.task-priority-badge').getAttribute('class'), 'task-priority-badge is-high');
  assert.equal(await first.locator('.task-source-chip').getAttribute('href'), '#');
  assert.match(await first.locator('.task-history-date').textContent(), /^Completed: /);

  await page.click('.task-history-card-item[data-id="c"] .btn-history-restore');
  await toastShown(page, 'Task restored to To-Do list');
  assert.equal(await page.textContent('#tasks-history-modal-subtitle'), '1 completed task');
  const restored = await page.evaluate(async () => (await window.QorStorage.getTasks())[0]);
  assert.deepEqual([restored.id, restored.completed, restored.listId], ['c', false, 'general']);

  await page.click('#btn-clear-tasks-history-all');
  assert.equal(await page.textContent('#delete-modal-title'), 'Clear Tasks History');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('modal-tasks-history').classList.contains('open')), true,
    'Escape closed only the confirm dialog');
  await page.click('#btn-clear-tasks-history-all');
  await page.click('#btn-confirm-delete');
  await toastShown(page, 'All tasks history deleted');
  await page.waitForFunction(() => !document.getElementById('tasks-history-empty-state').classList.contains('hidden'));
  assert.equal(await page.isDisabled('#btn-clear-tasks-history-all'), true);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('modal-tasks-history').classList.contains('open'));
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.deepEqual(errors, []);
});

// A restored backup may hold numeric ids; the dialog hands over the text
// of data-id. An entry gone from the store behind the dialog is reported.
test('history entries with numeric ids restore and delete; one already gone says so', async () => {
  const done = (id, text) => task(id, text, { completed: true, completedAt: 5000, archivedAt: 6000 });
  const { page, errors } = await openTasks({
    qornote_tasks: [task('b', 'keep going')],
    qornote_tasks_history: [done(7, 'numeric seven'), done(8, 'numeric eight'), done(9, 'numeric nine')],
  });
  await page.click('#btn-tasks-history');
  await page.waitForFunction(() => document.getElementById('modal-tasks-history').classList.contains('open'));
  const historyIds = () => page.evaluate(async () => (await window.QorStorage.getTasksHistory()).map((e) => e.id));

  await page.click('.task-history-card-item[data-id="7"] .btn-history-restore');
  await toastShown(page, 'Task restored to To-Do list');
  const first = await page.evaluate(async () => (await window.QorStorage.getTasks())[0]);
  assert.deepEqual([first.id, first.text, first.completed], [7, 'numeric seven', false]);
  await page.waitForFunction(() => document.querySelector('#tasks-list .task-card[data-task-id="7"]'));

  await page.click('.task-history-card-item[data-id="8"] .btn-history-delete');
  await toastShown(page, 'Task permanently deleted');
  assert.deepEqual(await historyIds(), [9]);
  assert.equal(await page.textContent('#tasks-history-modal-subtitle'), '1 completed task');

  // Gone behind the dialog (another action emptied the history).
  await page.evaluate(() => window.QorStorage.storageSet({ qornote_tasks_history: [] }));
  await page.click('.task-history-card-item[data-id="9"] .btn-history-restore');
  await toastShown(page, 'The task could not be restored: it is no longer in the history');
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getTasks()).some((t) => t.id === 9)), false);
  await page.waitForFunction(() => !document.getElementById('tasks-history-empty-state').classList.contains('hidden'));
  assert.deepEqual(errors, []);
});

test('save as note opens a checklist note; syncing it back adds nothing', async () => {
  const { page, errors } = await openTasks({
    qornote_tasks: [
      task('a', 'Call Ann', { priority: 'high', dueDate: '2031-02-03', dueTime: '09:30' }),
      task('b', 'Read #book', { completed: true, completedAt: 1, sourceUrl: 'https://example.com/x', sourceTitle: 'Ex' }),
      task('c', 'Water plants'),
    ],
  });
  await page.click('#btn-tasks-to-note');
  await toastShown(page, 'Converted 3 tasks to note');
  await page.waitForFunction(() => document.getElementById('view-notes').classList.contains('active'));
  const date = await page.evaluate(() => new Date().toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' }));
  await waitForNote(page, 'Tasks - ' + date);
  const text = '- [ ] Call Ann !high (due Feb 3, 2031 09:30)\n- [x] Read #book ([Ex](https://example.com/x))\n- [ ] Water plants';
  assert.equal(await page.inputValue('#note-textarea'), text);
  const saved = await page.evaluate(async () => (await window.QorStorage.getNotes())[0]);
  assert.equal(saved.folderId, 'general');
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getSettings()).activeView), 'notes');

  await page.click('#tab-btn-tasks');
  await page.click('#btn-sync-note-tasks');
  await toastShown(page, 'All 3 checklist items already in To-Do');
  assert.equal(await shownIds(page), 'a b c');
  assert.equal(await page.inputValue('#note-textarea'), text, 'syncing reads the note and leaves it as it was');
  await page.reload();
  await waitForNote(page, 'Tasks - ' + date);
  assert.equal(await page.evaluate(async () => (await window.QorStorage.getNotes())[0].content), text);
  assert.deepEqual(errors, []);
});

// Sync from Note reads the open note in every editor mode and never writes it.
test('Sync from Note leaves the open note as it is in Raw, Split and Live mode, also after a reload', async () => {
  const body = '- [ ] eggs !high\n\n- [x] bread\n- [ ] cheese';
  for (const [mode, typed] of [['edit', ''], ['split', ''], ['preview', ' fresh']]) {
    const { page, errors } = await session.open({ realStorage: true });
    await page.waitForFunction(() => window.QorStorage && document.getElementById('tasks-list'));
    await page.evaluate(async ([text, m]) => {
      await window.QorStorage.storageSet({ qornote_tasks_initialized: true, qornote_tasks: [] });
      const note = await window.QorStorage.saveNote({ title: 'Shopping', content: text });
      await window.QorStorage.setActiveNoteId(note.id, 'sidepanel');
      await window.QorStorage.saveSettings({ editorMode: m, lastNoteMode: m, activeView: 'tasks', taskScope: 'all' });
      await window.QorStorage.whenPersisted();
    }, [body, mode]);
    await page.reload();
    await page.waitForFunction(() => document.getElementById('view-tasks').classList.contains('active'));
    await waitForNote(page, 'Shopping');
    const want = typed ? body.replace('cheese', 'cheese' + typed) : body;
    if (typed) {
      // Typed in the Live view a moment before: the sync takes it in.
      await page.click('#tab-btn-notes');
      await page.focus('#preview-content');
      await page.keyboard.press('Control+End');
      await page.keyboard.type(typed);
      await page.click('#tab-btn-tasks');
    }
    await page.click('#btn-sync-note-tasks');
    await toastShown(page, 'Synced 3 tasks to To-Do');
    const texts = await page.$$eval('#tasks-list .task-card', (cards) => cards.length);
    assert.equal(texts, 3, mode);
    if (typed) {
      const stored = await page.evaluate(async () => (await window.QorStorage.getTasks()).map((t) => t.text));
      assert.ok(stored.some((t) => t.includes('cheese' + typed)), mode + ': ' + JSON.stringify(stored));
    }
    await page.click('#tab-btn-notes');
    await page.click('#btn-mode-edit');
    assert.equal(await page.inputValue('#note-textarea'), want, mode);
    await page.evaluate(() => window.QorStorage.whenPersisted());
    await page.reload();
    await waitForNote(page, 'Shopping');
    assert.equal(await page.evaluate(async () => (await window.QorStorage.getNotes())[0].content), want, mode + ' after a reload');
    assert.deepEqual(errors, [], mode);
    await session.reset();
  }
});

const TASK_FIELDS = ['text', 'completed', 'priority', 'dueDate', 'dueTime', 'hasAlarm', 'listId', 'sourceUrl', 'sourceTitle'];
// A task made from a note names the note where it has no link title.
const taskFields = (page) => page.evaluate(async (fields) => (await window.QorStorage.getTasks())
  .map((t) => fields.map((f) => (t[f] === undefined || (f === 'sourceTitle' && !t.sourceUrl) ? null : t[f]))), TASK_FIELDS);
// Link icons come from outside; the test machine has no network.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
const noOutsideRequests = (page) => page.route(/^https?:\/\/(?!127\.0\.0\.1)/,
  (route) => route.fulfill({ status: 200, contentType: 'image/png', body: PIXEL }));

// The open note in Live mode: its Raw text, and what the Live view converts back to.
async function noteInLive(page) {
  await page.click('#btn-mode-preview');
  await page.waitForFunction(() => document.querySelector('#preview-content .md-task-item'));
  return page.evaluate(() => ({
    raw: document.getElementById('note-textarea').value,
    live: window.QorMarkdown.htmlToMarkdown(document.getElementById('preview-content')).replace(/\u200B/g, ''),
  }));
}

async function syncFromNote(page, toast) {
  await page.click('#tab-btn-tasks');
  await page.click('#btn-sync-note-tasks');
  await toastShown(page, toast);
}

test('tasks saved as a note come back field for field, also through the Live view, and only once', async () => {
  const stored = [
    task('a', 'Call Ann', { priority: 'high', dueDate: '2031-02-03', dueTime: '09:30', hasAlarm: true, listId: 'list-work' }),
    task('b', 'Read #book #high', { completed: true, completedAt: 1, sourceUrl: 'https://x.test/a b(c)d', sourceTitle: 'Docs ] (v2)' }),
    task('c', 'Water plants', { priority: 'low', dueDate: '2031-03-01', sourceUrl: 'https://example.com/x?y=1&z', sourceTitle: 'Ex ample' }),
  ];
  const { page, errors } = await openTasks({ qornote_tasks: stored });
  await noOutsideRequests(page);
  const before = await taskFields(page);
  await page.click('#btn-tasks-to-note');
  await toastShown(page, 'Converted 3 tasks to note');
  await page.waitForFunction(() => document.getElementById('view-notes').classList.contains('active'));
  const noteId = await page.evaluate(() => window.QorStorage.getActiveNoteId());
  const shown = await noteInLive(page);
  assert.equal(shown.live, shown.raw, 'the Live view gives the lines back unchanged');

  // The tasks gone: the note gives them back.
  await page.evaluate(async () => {
    await window.QorStorage.storageSet({ qornote_tasks: [] });
    await window.QorStorage.whenPersisted();
  });
  await syncFromNote(page, 'Synced 3 tasks to To-Do');
  assert.deepEqual(await taskFields(page), before);
  // Beside the tasks: nothing twice.
  await syncFromNote(page, 'All 3 checklist items already in To-Do');
  assert.equal((await taskFields(page)).length, 3);
  const note = await page.evaluate(async (id) => (await window.QorStorage.getNotes()).find((n) => n.id === id).content, noteId);
  assert.equal(note, shown.raw);
  assert.deepEqual(errors, []);
});

test('an ordinary checklist into tasks keeps its words; only priority words are read', async () => {
  const { page, errors } = await openTasks({ qornote_tasks: [task('x', 'Existing')] });
  await noOutsideRequests(page);
  const content = '- [ ] read chapter #high\n- [ ] pay rent due:2031-05-01 10:00\n- [x] see [docs](https://d.test) `task`\n- [ ] call back !med';
  const noteId = await page.evaluate(async (c) => {
    const n = await window.QorStorage.saveNote({ title: 'Plain list', content: c });
    await window.QorStorage.setActiveNoteId(n.id);
    await window.QorStorage.saveSettings({ activeView: 'notes' });
    await window.QorStorage.whenPersisted();
    return n.id;
  }, content);
  await page.reload();
  await waitForNote(page, 'Plain list');
  assert.equal((await noteInLive(page)).live, content);
  await syncFromNote(page, 'Synced 4 tasks to To-Do');
  const plain = (text, completed, priority) => [text, completed, priority, null, null, false, 'general', null, null];
  assert.deepEqual((await taskFields(page)).slice(0, 4), [
    plain('read chapter #high', false, null),
    plain('pay rent due:2031-05-01 10:00', false, null),
    plain('see [docs](https://d.test) `task`', true, null),
    plain('call back', false, 'medium'),
  ]);
  const note = await page.evaluate(async (id) => (await window.QorStorage.getNotes()).find((n) => n.id === id).content, noteId);
  assert.equal(note, content);
  assert.deepEqual(errors, []);
});
