'use strict';
// Tasks written into a checklist note and read back from it: every task's
// text, done state, priority, due date and time, alarm, list and link
// survive the trip, reading the same note again adds nothing, and an
// ordinary checklist keeps its words.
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
  [task('c', 'Call Ann', { priority: 'high', dueDate: '2031-02-03', dueTime: '09:30', hasAlarm: true }),
    '- [ ] Call Ann !high `task due:2031-02-03 time:09:30 alarm`'],
  [task('d', 'Pay rent', { priority: 'medium', dueDate: '2031-02-04', listId: 'list-work' }), '- [ ] Pay rent !medium `task due:2031-02-04 list:list-work`'],
  [task('e', 'Read #book #high', { priority: 'low' }), '- [ ] Read #book #high !low'],
  [task('f', 'See [docs]', { sourceUrl: 'https://example.com/a?b=1&c', sourceTitle: 'Ex ample' }),
    '- [ ] See [docs] [Ex ample](https://example.com/a?b=1&c) `task link`'],
  [task('g', 'Link only', { sourceUrl: 'https://x.test/', sourceTitle: null, completed: true }), '- [x] Link only `task url:"https://x.test/"`'],
  [task('h', 'Odd link', { sourceUrl: 'https://x.test/a b(c', sourceTitle: 'Docs ] v`2' }),
    '- [ ] Odd link `task url:"https://x.test/a b(c" title:"Docs ] v\\u00602"`'],
  [task('i', 'ends as a link [a](https://b.test) due:2031-01-01'), '- [ ] ends as a link [a](https://b.test) due:2031-01-01'],
  [task('j', 'ends as a link [a](https://b.test)'), '- [ ] ends as a link [a](https://b.test) `task list:general`'],
  [task('k', 'everything', { completed: true, priority: 'high', dueDate: '2031-12-31', dueTime: '7:05', hasAlarm: true,
    listId: 'list-personal', sourceUrl: 'https://e.test', sourceTitle: 'E' }),
  '- [x] everything !high [E](https://e.test) `task due:2031-12-31 time:7:05 alarm list:list-personal link`'],
  [task('l', 'a list gone since', { listId: 'list_gone' }), '- [ ] a list gone since `task list:list_gone`'],
];

const FIELDS = ['text', 'completed', 'priority', 'dueDate', 'dueTime', 'hasAlarm', 'listId', 'sourceUrl'];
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
  same([note.title, note.folderId, made, toasts], ['Tasks - today', 'general', [note.id], ['Converted 12 tasks to note']]);

  // Into an empty task list: every field comes back (a list no longer
  // there is General).
  const fresh = tasksStore([]);
  const back = await fresh.S.syncNoteChecklistsToTasks(note.content, note.title, note.id);
  same([back.addedCount, back.totalFound], [12, 12]);
  const expected = tasks.map((t) => Object.assign({}, t, t.listId === 'list_gone' ? { listId: 'general' } : {}));
  same(back.tasks.map(fieldsOf), expected.map(fieldsOf));
  same(back.tasks.map((t) => [t.sourceTitle, t.sourceNoteId]), tasks.map((t) => [
    t.sourceUrl ? t.sourceTitle : 'Tasks - today', note.id]));

  // Beside the tasks it was made from, and a second time: no duplicates.
  for (const S2 of [S, fresh.S]) {
    const again = await S2.syncNoteChecklistsToTasks(note.content, note.title, note.id);
    same([again.addedCount, again.totalFound, (await S2.getTasks()).length], [0, 12, 12]);
  }
});

test('checklists typed in a note keep their words; only priority words are read', async () => {
  const { S } = tasksStore([]);
  const content = [
    '- [ ] Parent due:2031-01-02',
    '  - [x] Child !p1',
    '    - [ ] Grandchild #low',
    '* [ ] Star bullet #high due:2031-01-03 10:00 [A](https://a.test)',
    '- [ ] Run `npm test`',
    '- [ ] Rename the `task`',
    '- [ ] Half a chip `task due:2031-01-01 bogus`',
    '- [ ] A flag without its link `task link`',
    '- [ ] ',
  ].join('\n');
  const r = await S.syncNoteChecklistsToTasks(content, 'Typed', 'n1');
  // No due date or time, no alarm, General, no link.
  const rest = [null, null, false, 'general', null];
  same(r.tasks.map(fieldsOf), [
    ['Parent due:2031-01-02', false, null, ...rest],
    ['Child', true, 'high', ...rest],
    ['Grandchild #low', false, null, ...rest],
    ['Star bullet #high due:2031-01-03 10:00 [A](https://a.test)', false, null, ...rest],
    ['Run `npm test`', false, null, ...rest],
    ['Rename the `task`', false, null, ...rest],
    ['Half a chip `task due:2031-01-01 bogus`', false, null, ...rest],
    ['A flag without its link `task link`', false, null, ...rest],
  ]);
});

test('nothing to convert saves nothing', async () => {
  const { S, C, md } = tasksStore([]);
  const toasts = [];
  assert.equal(await C.convertTasksToMarkdownNote([], { title: 'x', markdown: md }, S, { showToast: (t) => toasts.push(t) }), null);
  same(toasts, ['No tasks to convert']);
  same((await S.getNotes()).filter((n) => n.title === 'x'), []);
});
