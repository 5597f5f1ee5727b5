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

// [task, its line in the note]; the store holds the seeded lists General,
// Work and Personal.
const ROWS = [
  [task('a', 'Plain'), '- [ ] Plain'],
  [task('b', 'Done one', { completed: true, completedAt: 5 }), '- [x] Done one'],
  [task('c', 'Call Ann', { priority: 'high', dueDate: '2031-02-03', dueTime: '09:30', hasAlarm: true }),
    '- [ ] Call Ann !high (due Feb 3, 2031 09:30 🔔)'],
  [task('d', 'Pay rent', { priority: 'medium', dueDate: '2031-02-04', listId: 'list-work' }), '- [ ] Pay rent !medium (#work, due Feb 4, 2031)'],
  [task('e', 'Read #book #high', { priority: 'low' }), '- [ ] Read #book #high !low'],
  [task('f', 'See [docs]', { sourceUrl: 'https://example.com/a?b=1&c', sourceTitle: 'Ex ample' }),
    '- [ ] See [docs] ([Ex ample](https://example.com/a?b=1&c))'],
  [task('g', 'Link only', { sourceUrl: 'https://x.test/', sourceTitle: null, completed: true }), '- [x] Link only ([https://x.test/](https://x.test/))'],
  [task('h', 'Odd link', { sourceUrl: 'https://x.test/a b(c', sourceTitle: 'Docs ] v`2' }),
    '- [ ] Odd link (`task url:"https://x.test/a b(c" title:"Docs ] v\\u00602"`)'],
  [task('i', 'ends as a link [a](https://b.test) due:2031-01-01'), '- [ ] ends as a link [a](https://b.test) due:2031-01-01'],
  [task('j', 'ends as fields (#work) asap'), '- [ ] ends as fields (#work) asap (#general)'],
  [task('k', 'everything', { completed: true, priority: 'high', dueDate: '2031-12-31', dueTime: '7:05', hasAlarm: true,
    listId: 'list-personal', sourceUrl: 'https://e.test/R&D (1)', sourceTitle: 'R&D: *Q1* <draft>' }),
  '- [x] everything !high (#personal, due Dec 31, 2031 7:05 🔔, [R&D: *Q1* <draft>](https://e.test/R&D%20(1)))'],
  [task('l', 'a list gone since', { listId: 'list_gone' }), '- [ ] a list gone since'],
  [task('m', 'ends as an earlier chip `task due:2031-01-01`'), '- [ ] ends as an earlier chip `task due:2031-01-01` (#general)'],
];
// The address of k comes back as the same address, written as a link holds it.
const WRITTEN_URL = { k: 'https://e.test/R&D%20(1)' };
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
  same([note.title, note.folderId, made, toasts], ['Tasks - today', 'general', [note.id], ['Converted 13 tasks to note']]);

  // Into an empty task list: every field comes back (a list no longer
  // there is General).
  const fresh = tasksStore([]);
  const back = await fresh.S.syncNoteChecklistsToTasks(note.content, note.title, note.id);
  same([back.addedCount, back.totalFound], [13, 13]);
  const expected = tasks.map((t) => Object.assign({}, t, t.listId === 'list_gone' ? { listId: 'general' } : {},
    WRITTEN_URL[t.id] ? { sourceUrl: WRITTEN_URL[t.id] } : {}));
  same(back.tasks.map(fieldsOf), expected.map(fieldsOf));
  same(back.tasks.map((t) => [t.sourceTitle, t.sourceNoteId]), tasks.map((t) => [
    t.sourceUrl ? t.sourceTitle : 'Tasks - today', note.id]));

  // Beside the tasks it was made from, and a second time: no duplicates.
  for (const S2 of [S, fresh.S]) {
    const again = await S2.syncNoteChecklistsToTasks(note.content, note.title, note.id);
    same([again.addedCount, again.totalFound, (await S2.getTasks()).length], [0, 13, 13]);
  }
});

test('words typed after a line\'s fields stay its task\'s text: the sync updates that task, fields and all', async () => {
  const tasks = ROWS.map((r) => r[0]);
  const { S, C, md } = tasksStore(tasks);
  const note = await C.convertTasksToMarkdownNote(tasks, { title: 'T', markdown: md }, S, {});
  // c and d have fields; e only its priority word.
  const typed = { c: ' asap', d: ' and the garage', e: ' tonight' };
  const edited = note.content.split('\n').map((line, i) => line + (typed[tasks[i].id] || '')).join('\n');

  const r = await S.syncNoteChecklistsToTasks(edited, 'T', note.id);
  same([r.addedCount, r.updatedCount, r.totalFound, r.tasks.length], [0, 3, 13, 13]);
  const want = tasks.map((t) => Object.assign({}, t, typed[t.id] ? { text: t.text + typed[t.id] } : {}));
  same(r.tasks.map(fieldsOf), want.map(fieldsOf));
  same(r.tasks.map((t) => t.id), tasks.map((t) => t.id), 'the same tasks, in their order');
  const again = await S.syncNoteChecklistsToTasks(edited, 'T', note.id);
  same([again.addedCount, again.updatedCount], [0, 0]);
  // A line still in the note as written keeps its task: one that extends it is a task of its own.
  const more = await S.syncNoteChecklistsToTasks(edited + '\n- [ ] Plain !low more', 'T', note.id);
  same([more.addedCount, more.updatedCount, more.tasks[0].text, more.tasks[0].priority], [1, 0, 'Plain more', 'low']);

  // Into an empty task list the edited lines are tasks of their own with every field.
  const fresh = tasksStore([]);
  const back = await fresh.S.syncNoteChecklistsToTasks(edited, 'T', note.id);
  same([back.addedCount, back.updatedCount], [13, 0]);
  const typedTexts = want.filter((t) => typed[t.id]).map((t) => t.text);
  same(back.tasks.filter((t) => typedTexts.includes(t.text)).map(fieldsOf), want.filter((t) => typed[t.id]).map(fieldsOf));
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
    '- [ ] Buy (2) apples (see [list](https://a.test)) today',
    '- [ ] Read the docs (https://docs.test)',
    '- [ ] Ask Bob (#unknown-list)',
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
    ['Buy (2) apples (see [list](https://a.test)) today', false, null, ...rest],
    ['Read the docs (https://docs.test)', false, null, ...rest],
    ['Ask Bob (#unknown-list)', false, null, ...rest],
  ]);
});

test('nothing to convert saves nothing', async () => {
  const { S, C, md } = tasksStore([]);
  const toasts = [];
  assert.equal(await C.convertTasksToMarkdownNote([], { title: 'x', markdown: md }, S, { showToast: (t) => toasts.push(t) }), null);
  same(toasts, ['No tasks to convert']);
  same((await S.getNotes()).filter((n) => n.title === 'x'), []);
});

// Lines without fields find their task again by where they stand: the
// note keeps which task each line was written from.
const PLAIN = [
  task('a', 'Water plants'),
  task('b', 'Explore the Side-by-Side Dual-Pane workspace on desktop #desktop'),
  task('c', 'Call Ann', { priority: 'high', dueDate: '2031-02-03' }),
  task('d', 'Buy milk'),
];
const EDITS = [
  // [what the user did, the lines after it (by task id, or a new line), texts wanted, added]
  ['typed at the end', ['a today', 'b', 'c', 'd'], { a: 'Water plants today' }, []],
  ['typed at the start', ['a', 'Try: b', 'c', 'd'], { b: 'Try: ' + PLAIN[1].text }, []],
  ['rewrote the words', ['a', 'b', 'c', '=Buy oat milk'], { d: 'Buy oat milk' }, []],
  ['edited one line and added one after it', ['a today', '=Feed the cat', 'b', 'c', 'd'], { a: 'Water plants today' }, ['Feed the cat']],
  ['added a line before the one edited', ['=Feed the cat', 'a today', 'b', 'c', 'd'], { a: 'Water plants today' }, ['Feed the cat']],
  ['moved a line and edited another', ['b', 'a', 'c', 'd now'], { d: 'Buy milk now' }, []],
  ['deleted a line', ['a', 'c', 'd'], {}, []],
];

test('a line whose words change updates the task it was written from and adds none', async () => {
  for (const [name, after, texts, added] of EDITS) {
    const { S, C, md } = tasksStore(PLAIN);
    const note = await C.convertTasksToMarkdownNote(PLAIN, { title: 'T', markdown: md }, S, {});
    const written = new Map(PLAIN.map((t, i) => [t.id, note.content.split('\n')[i]]));
    const lineOf = (spec) => {
      if (spec.startsWith('=')) return '- [ ] ' + spec.slice(1);
      const [before, id, rest] = /^(.*?)([a-d])(.*)$/.exec(spec).slice(1);
      return written.get(id).replace('- [ ] ', '- [ ] ' + before) + rest;
    };
    const edited = after.map(lineOf).join('\n');
    const r = await S.syncNoteChecklistsToTasks(edited, 'T', note.id);
    same([r.addedCount, r.updatedCount], [added.length, Object.keys(texts).length], name);
    const want = PLAIN.map((t) => Object.assign({}, t, texts[t.id] ? { text: texts[t.id] } : {}));
    same(r.tasks.map(fieldsOf), added.map((text) => fieldsOf(task('', text))).concat(want.map(fieldsOf)), name);
    const again = await S.syncNoteChecklistsToTasks(edited, 'T', note.id);
    same([again.addedCount, again.updatedCount], [0, 0], name + ', synced again');
  }
});

test('a line edited again and again, with a sync after each, stays one task; a change made in To-Do stays', async () => {
  const { S, C, md } = tasksStore(PLAIN);
  const note = await C.convertTasksToMarkdownNote(PLAIN, { title: 'T', markdown: md }, S, {});
  const lines = note.content.split('\n');
  for (const words of ['Water plants today', 'Water the plants today', 'Water the plants on Friday']) {
    lines[0] = '- [ ] ' + words;
    const r = await S.syncNoteChecklistsToTasks(lines.join('\n'), 'T', note.id);
    same([r.addedCount, r.updatedCount, r.tasks.length, r.tasks[0].id, r.tasks[0].text], [0, 1, 4, 'a', words]);
  }
  // The task changed in To-Do since: the line as the sync last read it
  // changes nothing and adds nothing; the line edited again wins.
  await S.updateTaskText('a', 'Water the ferns');
  const untouched = await S.syncNoteChecklistsToTasks(lines.join('\n'), 'T', note.id);
  same([untouched.addedCount, untouched.updatedCount, untouched.tasks[0].text], [0, 0, 'Water the ferns']);
  lines[0] = '- [ ] Water the ferns and the plants';
  const again = await S.syncNoteChecklistsToTasks(lines.join('\n'), 'T', note.id);
  same([again.addedCount, again.updatedCount, again.tasks[0].text], [0, 1, 'Water the ferns and the plants']);
  // A note typed by hand knows no task of its lines: an edited line is a task of its own.
  const typed = await S.syncNoteChecklistsToTasks('- [ ] Buy milk soon', 'Typed', 'n-typed');
  same([typed.addedCount, typed.updatedCount], [1, 0]);
});

test('notes written with the earlier fields chip read back their tasks whole', async () => {
  // [line, text, completed, priority, dueDate, dueTime, hasAlarm, listId, sourceUrl, sourceTitle]
  const rows = [
    ['- [ ] Call Ann !high `task due:2031-02-03 time:09:30 alarm`', 'Call Ann', false, 'high', '2031-02-03', '09:30', true, 'general', null, null],
    ['- [ ] Pay rent !medium `task due:2031-02-04 list:list-work`', 'Pay rent', false, 'medium', '2031-02-04', null, false, 'list-work', null, null],
    ['- [ ] See [docs] [Ex ample](https://example.com/a?b=1&c) `task link`', 'See [docs]', false, null, null, null, false, 'general',
      'https://example.com/a?b=1&c', 'Ex ample'],
    ['- [x] Link only `task url:"https://x.test/"`', 'Link only', true, null, null, null, false, 'general', 'https://x.test/', null],
    ['- [ ] Odd link `task url:"https://x.test/a b(c" title:"Docs ] v\\u00602"`', 'Odd link', false, null, null, null, false, 'general',
      'https://x.test/a b(c', 'Docs ] v`2'],
    ['- [ ] ends as a link [a](https://b.test) `task list:general`', 'ends as a link [a](https://b.test)', false, null, null, null, false,
      'general', null, null],
    ['- [x] everything !high [E](https://e.test) `task due:2031-12-31 time:7:05 alarm list:list-personal link`', 'everything', true, 'high',
      '2031-12-31', '7:05', true, 'list-personal', 'https://e.test', 'E'],
    ['- [ ] a list gone since `task list:list_gone`', 'a list gone since', false, null, null, null, false, 'general', null, null],
    ['- [ ] words typed after it `task due:2031-03-01` and more', 'words typed after it and more', false, null, '2031-03-01', null, false,
      'general', null, null],
  ];
  const { S } = tasksStore([]);
  const r = await S.syncNoteChecklistsToTasks(rows.map((row) => row[0]).join('\n'), 'Old', 'n-old');
  same(r.tasks.map((t) => fieldsOf(t).concat([t.sourceUrl ? t.sourceTitle : null])), rows.map((row) => row.slice(1)));
  // The task such a line was written from takes the words typed after the chip.
  const old = tasksStore([task('c', 'Call Ann', { priority: 'high', dueDate: '2031-02-03', dueTime: '09:30', hasAlarm: true })]);
  const edit = await old.S.syncNoteChecklistsToTasks('- [ ] Call Ann !high `task due:2031-02-03 time:09:30 alarm` asap', 'Old', 'n-old');
  same([edit.addedCount, edit.updatedCount, edit.tasks.map((t) => [t.id, t.text, t.dueTime, t.hasAlarm])],
    [0, 1, [['c', 'Call Ann asap', '09:30', true]]]);
});

test('a list whose name another list answers to comes back as itself', async () => {
  const lists = [
    { id: 'general', name: 'General' }, { id: 'list-work', name: 'Work' }, { id: 'list-personal', name: 'Personal' },
    { id: 'list_2', name: 'Personal' }, { id: 'list_3', name: 'personal' }, { id: 'list_4', name: 'home-stuff' },
    { id: 'list_5', name: 'Home Stuff' }, { id: 'list_6', name: 'General' }, { id: 'list_7', name: 'list-work' },
  ];
  const tasks = lists.map((l, i) => task('t' + i, 'Task ' + i, { listId: l.id, priority: i % 2 ? 'medium' : null }));
  const storeWith = (held) => {
    const env = openStore({
      scripts: ['shared/tasks-controller.js'],
      local: { qornote_tasks: JSON.stringify(held), qornote_tasks_initialized: 'true', qornote_task_lists: JSON.stringify(lists) },
    });
    return Object.assign(env, { C: env.window.QorTasksController, md: env.window.QorMarkdown });
  };
  const { S, C, md } = storeWith(tasks);
  const note = await C.convertTasksToMarkdownNote(tasks, { title: 'T', markdown: md }, S, {});
  const back = await storeWith([]).S.syncNoteChecklistsToTasks(note.content, 'T', note.id);
  same(back.tasks.map((t) => [t.text, t.listId]), tasks.map((t) => [t.text, t.listId]), note.content);
  // Words typed at the end of every line keep each task in its list.
  const edited = note.content.split('\n').map((line) => line + ' later').join('\n');
  const r = await S.syncNoteChecklistsToTasks(edited, 'T', note.id);
  same([r.addedCount, r.tasks.map((t) => [t.id, t.text, t.listId])],
    [0, tasks.map((t) => [t.id, t.text + ' later', t.listId])]);
});
