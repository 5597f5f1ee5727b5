'use strict';
// Tasks written into a checklist note and read back from it: every task's
// text, due date and time, priority, link and done state survive the trip,
// and reading the same note again adds nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore } = require('../helpers/store-env');

const same = (a, b, m) => assert.deepEqual(JSON.parse(JSON.stringify(a)), JSON.parse(JSON.stringify(b)), m);

function task(id, text, extra) {
  return Object.assign({
    id, text, completed: false, createdAt: 1, completedAt: null, dueDate: null, dueTime: null, hasAlarm: false,
    priority: null, listId: 'general', sourceUrl: null, sourceTitle: null, sourceNoteId: null, sourceNoteTitle: null,
  }, extra);
}

function tasksStore(tasks) {
  const env = openStore({
    scripts: ['shared/tasks-controller.js'],
    local: { qornote_tasks: JSON.stringify(tasks), qornote_tasks_initialized: 'true' },
  });
  return Object.assign(env, { C: env.window.QorTasksController, md: env.window.QorMarkdown });
}

// [task, its line in the note]
const ROWS = [
  [task('a', 'Plain'), '- [ ] Plain'],
  [task('b', 'Done one', { completed: true, completedAt: 5 }), '- [x] Done one'],
  [task('c', 'Call Ann', { priority: 'high', dueDate: '2031-02-03', dueTime: '09:30' }), '- [ ] Call Ann #high due:2031-02-03 09:30'],
  [task('d', 'Pay rent', { priority: 'medium', dueDate: '2031-02-04' }), '- [ ] Pay rent #medium due:2031-02-04'],
  [task('e', 'Read #book #home', { priority: 'low' }), '- [ ] Read #book #home #low'],
  [task('f', 'See [docs]', { sourceUrl: 'https://example.com/a?b=1', sourceTitle: 'Ex ample' }), '- [ ] See [docs] [Ex ample](https://example.com/a?b=1)'],
  [task('g', 'Link only', { sourceUrl: 'https://x.test/', sourceTitle: null, completed: true }), '- [x] Link only [Link](https://x.test/)'],
  [task('h', 'everything', { completed: true, priority: 'high', dueDate: '2031-12-31', dueTime: '7:05', sourceUrl: 'https://e.test', sourceTitle: 'E' }),
    '- [x] everything #high due:2031-12-31 7:05 [E](https://e.test)'],
];

const FIELDS = ['text', 'completed', 'priority', 'dueDate', 'dueTime', 'sourceUrl'];
const fieldsOf = (t) => FIELDS.map((f) => t[f] === undefined ? null : t[f]);

test('tasks into a note and back keep their fields; a second sync adds nothing', async () => {
  const tasks = ROWS.map((r) => r[0]);
  const { S, C, md } = tasksStore(tasks);
  const made = [];
  const toasts = [];
  const note = await C.convertTasksToMarkdownNote(tasks, { title: 'Tasks - today', markdown: md }, S, {
    showToast: (t) => toasts.push(t), onNoteCreated: (n) => made.push(n.id),
  });
  assert.equal(note.content, ROWS.map((r) => r[1]).join('\n'));
  same([note.title, note.folderId, made, toasts], ['Tasks - today', 'general', [note.id], ['Converted 8 tasks to note']]);

  // Into an empty task list: every field comes back.
  const fresh = tasksStore([]);
  const back = await fresh.S.syncNoteChecklistsToTasks(note.content, note.title, note.id);
  same([back.addedCount, back.totalFound], [8, 8]);
  same(back.tasks.map(fieldsOf), tasks.map(fieldsOf));
  same(back.tasks.map((t) => [t.sourceTitle, t.sourceNoteId]), tasks.map((t) => [
    t.sourceUrl ? t.sourceTitle || 'Link' : 'Tasks - today', note.id]));

  // Beside the tasks it was made from, and a second time: no duplicates.
  for (const S2 of [S, fresh.S]) {
    const again = await S2.syncNoteChecklistsToTasks(note.content, note.title, note.id);
    same([again.addedCount, again.totalFound, (await S2.getTasks()).length], [0, 8, 8]);
  }
});

test('checklists typed in a note: nested lines, typed priorities and due suffixes', async () => {
  const { S } = tasksStore([]);
  const content = [
    '- [ ] Parent due:2031-01-02',
    '  - [x] Child !p1',
    '    - [ ] Grandchild #low',
    '* [ ] Star bullet #high due:2031-01-03 10:00 [A](https://a.test)',
    '- [ ] due:soon is text',
    '- [ ] ',
  ].join('\n');
  const r = await S.syncNoteChecklistsToTasks(content, 'Typed', 'n1');
  same(r.tasks.map(fieldsOf), [
    ['Parent', false, null, '2031-01-02', null, null],
    ['Child', true, 'high', null, null, null],
    ['Grandchild', false, 'low', null, null, null],
    ['Star bullet', false, 'high', '2031-01-03', '10:00', 'https://a.test'],
    ['due:soon is text', false, null, null, null, null],
  ]);
});

test('nothing to convert saves nothing', async () => {
  const { S, C, md } = tasksStore([]);
  const toasts = [];
  assert.equal(await C.convertTasksToMarkdownNote([], { title: 'x', markdown: md }, S, { showToast: (t) => toasts.push(t) }), null);
  same(toasts, ['No tasks to convert']);
  same((await S.getNotes()).filter((n) => n.title === 'x'), []);
});
