'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore, idsAfterFailedMove, slowStore, deepFreeze, plain } = require('../helpers/store-env');

const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);
const json = (stored) => Object.fromEntries(Object.entries(stored).map(([k, v]) => [k, JSON.stringify(v)]));
const task = (id, fields = {}) => ({ id, text: 'task ' + id, completed: false, createdAt: 1, completedAt: null,
  dueDate: null, dueTime: null, hasAlarm: false, priority: null, listId: 'general', ...fields });
const tasksStore = (tasks, more = {}) => openStore({
  ...more, local: json({ qornote_tasks: tasks, qornote_tasks_initialized: true, ...(more.stored || {}) }),
});

function localDay(offset) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

test('addTask reads every priority alias, given or typed, through the one table', async () => {
  const { S } = tasksStore([]);
  const aliases = [['high', 'high'], ['urgent', 'high'], ['p1', 'high'], ['med', 'medium'], ['medium', 'medium'],
    ['p2', 'medium'], ['low', 'low'], ['p3', 'low']];
  for (const [word, priority] of aliases) {
    const given = await S.addTask('Given', null, null, null, null, false, null, null, ' ' + word.toUpperCase() + ' ');
    assert.equal(given.priority, priority, 'given ' + word);
    const typed = await S.addTask('Typed !' + word.toUpperCase() + ' now');
    same([typed.priority, typed.text], [priority, 'Typed now'], 'typed !' + word);
  }
  for (const other of ['banana', 'constructor', '__proto__', 'p4']) {
    assert.equal((await S.addTask('Other', null, null, null, null, false, null, null, other)).priority, null, other);
  }
});

test('without the Markdown module task and note text is stored as typed', async () => {
  const env = openStore({ withoutMarkdown: true, local: json({ qornote_tasks: [], qornote_tasks_initialized: true }) });
  const warnings = [];
  env.window.console.warn = (m) => warnings.push(m);
  const { S } = env;
  const added = await S.addTask('Call #work !p1 @today', null, null, null, null, false, null, null, 'high');
  same([added.text, added.listId, added.priority, added.dueDate], ['Call #work !p1 @today', 'general', null, null]);
  const note = await S.saveNote({ title: 't', content: 'a #tag', tags: ['given'] });
  same(note.tags, ['given']);
  const kept = await S.saveNote({ id: note.id, content: 'no tags now' });
  same(kept.tags, ['given'], 'an update keeps the tags it had');
  assert.equal(warnings.filter((m) => /QorMarkdown is not loaded/.test(m)).length, 1, 'said once');
});

test('adding a task from text: list, due word and priority tags, and the open list', async () => {
  const { S } = tasksStore([]);
  const cases = [
    [['Call #work !p1 @tomorrow'], { text: 'Call', listId: 'list-work', priority: 'high', dueDate: localDay(1), dueTime: null, hasAlarm: false }],
    [['Call #work !p1 @tomorrow', null, null, null, null, false, null, null, null, 'list-personal'], { text: 'Call', listId: 'list-personal' }],
    [['Plan', null, null, null, null, false, null, null, 'URGENT'], { priority: 'high' }],
    [['Plan', null, null, null, null, false, null, null, ' p2 '], { priority: 'medium' }],
    [['Plan !low', null, null, null, null, false, null, null, 'banana'], { priority: null, text: 'Plan' }],
    [['Plan !p3 @today', null, null, '2030-01-02', '09:30', 1], { priority: 'low', dueDate: '2030-01-02', dueTime: '09:30', hasAlarm: true }],
    [['From note', null, 'My note', null, null, false, 'note_1'], { sourceNoteId: 'note_1', sourceNoteTitle: 'My note', sourceTitle: 'My note', sourceUrl: null }],
    [['Link', 'https://a.example', 'Site', null, null, false, 'note_1'], { sourceNoteTitle: null, sourceUrl: 'https://a.example' }],
  ];
  for (const [args, expected] of cases) {
    const added = await S.addTask(...args);
    const picked = Object.fromEntries(Object.keys(expected).map((k) => [k, added[k]]));
    same(picked, expected, JSON.stringify(args));
    same([added.completed, added.completedAt], [false, null]);
  }
  assert.equal(await S.addTask('   '), null);
  const all = await S.getTasks();
  assert.equal(all.length, cases.length);
  assert.equal(all[0].text, 'Link', 'new tasks go first');
});

test('the read path repairs duplicate ids once and takes old priority words out', async () => {
  const stored = [task('a'), task('a', { text: 'second a' }), { text: 'no id' }, task('b', { text: 'Fix it !urgent' }),
    task('c', { text: '!low Tidy', priority: 'high' })];
  const env = openStore({ local: json({ qornote_tasks: stored }) });
  const writes = [];
  const set = env.S.store.set;
  env.S.store.set = (items, ...rest) => { writes.push(Object.keys(items)); return set(items, ...rest); };
  same((await env.S.getTasks()).map((t) => [t.id, t.text, t.priority]),
    [['a', 'task a', null], ['b', 'Fix it', 'high'], ['c', 'Tidy', 'high']]);
  await env.S.whenPersisted();
  same(JSON.parse(env.local().qornote_tasks).map((t) => t.id), ['a', 'b', 'c']);
  assert.equal(env.local().qornote_tasks_initialized, 'true');
  assert.equal(writes.length, 1, 'written once');
  env.S.invalidateStorageCache();
  await env.S.getTasks();
  await env.S.whenPersisted();
  assert.equal(writes.length, 1, 'a clean array is not written again');
});

test('the history cycle: archive, clear, restore and delete', async () => {
  const { S } = tasksStore([task('done1', { completed: true, completedAt: 5 }), task('open1'),
    task('done2', { completed: true, completedAt: 6, listId: 'list-gone' })]);
  same((await S.deleteTask('open1')).map((t) => t.id), ['done1', 'done2']);
  same(await S.getTasksHistory(), [], 'an open task leaves no trace');
  await S.deleteTask('done1');
  same((await S.getTasksHistory()).map((e) => e.id), ['done1']);

  await S.addTask('later');
  const first = await S.clearCompletedTasks();
  same([first.clearedCount, first.remainingTasks.map((t) => t.text)], [1, ['later']]);
  same((await S.clearCompletedTasks()).clearedCount, 0);
  const history = await S.getTasksHistory();
  same(history.map((e) => e.id), ['done2', 'done1']);
  assert.ok(history[0].archivedAt);

  const restored = await S.restoreTaskFromHistory('done2');
  same([restored.completed, restored.completedAt, 'archivedAt' in restored, restored.listId], [false, null, false, 'general'],
    'restored open, into General since its list is gone');
  same((await S.getTasks())[0].id, 'done2');
  assert.equal(await S.restoreTaskFromHistory('done2'), null);

  await S.toggleTask('done2');
  await S.deleteTask('done2');
  await S.restoreTaskFromHistory('done1');
  await S.toggleTask('done1');
  await S.clearCompletedTasks();
  same((await S.getTasksHistory()).map((e) => e.id), ['done1', 'done2'], 'one entry per id');
  same((await S.deleteTaskFromHistory('done1')).map((e) => e.id), ['done2']);
  same(await S.clearAllTasksHistory(), []);
});

test('checklist items become tasks once, in the note\'s order', async () => {
  const { S } = tasksStore([task('t', { text: 'BUY   milk' })]);
  const dup = await S.syncNoteChecklistsToTasks('- [ ] buy milk\n- [ ] Buy Milk', 'Shop', 'n1');
  same([dup.addedCount, dup.totalFound], [0, 2]);

  const note = '- [ ] First !high\n```\n- [ ] in code\n```\n- [x] Second\n- [ ] Third\n- [ ] first';
  const sync = await S.syncNoteChecklistsToTasks(note, '', 'n2');
  same([sync.addedCount, sync.totalFound], [3, 4]);
  const made = sync.tasks.slice(0, 3);
  same(made.map((t) => [t.text, t.priority, t.completed, t.sourceNoteTitle, t.sourceNoteId]), [
    ['Second', null, true, 'Note', 'n2'], ['Third', null, false, 'Note', 'n2'], ['first', null, false, 'Note', 'n2'],
  ], 'of two items with one text only the last is taken');
  assert.equal(made[0].completedAt, made[0].createdAt);
  assert.equal(made[1].completedAt, null);
  same((await S.syncNoteChecklistsToTasks('no items here')).addedCount, 0);
});

test('changing a task\'s due date takes every due tag out of its text', async () => {
  const cases = [
    ['Pay @2026-03-05 14:00', 'Pay 14:00'],
    ['@monday call  now', 'call now'],
    ['x @3/4 y @12-31', 'x y'],
    ['email@today stays', 'email@today stays'],
    ['@TODAY @Fri @yesterday done', 'done'],
  ];
  for (const [text, cleaned] of cases) {
    const { S } = tasksStore([task('b', { text })]);
    const due = await S.updateTaskDueDate('b', '2030-01-01', '', 0);
    same([due.text, due.dueDate, due.dueTime, due.hasAlarm], [cleaned, '2030-01-01', null, false], text);
  }
});

test('editing text, link, priority and list; ids that no task has change nothing', async () => {
  const { S } = tasksStore([task('a'), task('d', { dueDate: '2030-05-05' })]);
  const a = await S.updateTaskText('a', '  Buy milk !high @today ');
  same([a.text, a.priority, a.dueDate], ['Buy milk', 'high', localDay(0)]);
  const d = await S.updateTaskText('d', 'Other @tomorrow');
  same([d.text, d.priority, d.dueDate], ['Other', null, '2030-05-05'], 'a set due date stays');
  same((await S.updateTaskText('a', '   ')).text, 'Buy milk');
  const linked = await S.updateTaskLink('a', ' https://x.example ', '  ');
  same([linked.sourceUrl, linked.sourceTitle], ['https://x.example', 'https://x.example']);
  same((await S.updateTaskLink('a', '', '')).sourceUrl, null);
  const cases = [['URGENT', 'high'], ['med', 'medium'], ['low', 'low'], ['p1', null], ['', null]];
  for (const [given, stored] of cases) assert.equal((await S.updateTaskPriority('a', given)).priority, stored, given);
  assert.equal((await S.updateTaskList('a', '')).listId, 'general');
  assert.equal((await S.updateTaskList('a', 'list-work')).listId, 'list-work');
  assert.equal(await S.toggleTask('missing'), undefined);
  assert.equal(await S.updateTaskText('missing', 'x'), undefined);
});

test('moving tasks', async () => {
  const ids = async (S) => (await S.getTasks()).map((t) => t.id);
  const { S } = tasksStore(['a', 'b', 'c', 'd'].map((id) => task(id)));
  await S.moveTask('a', 'c', true);
  same(await ids(S), ['b', 'c', 'a', 'd']);
  await S.moveTask('d', 'b', false);
  same(await ids(S), ['d', 'b', 'c', 'a']);
  for (const args of [['a', 'a'], ['a', 'missing'], [null, 'a']]) same((await S.moveTask(...args)).map((t) => t.id), ['d', 'b', 'c', 'a']);
  same((await S.moveTaskToTop('c')).map((t) => t.id), ['c', 'd', 'b', 'a']);
  same((await S.moveTaskToTop('c')).map((t) => t.id), ['c', 'd', 'b', 'a']);
});

test('task writes started together from timers and the user lose nothing', async () => {
  for (let round = 0; round < 4; round += 1) {
    const { S } = tasksStore(['a', 'b', 'c', 'd', 'e'].map((id) => task(id, id === 'd' ? { completed: true } : {})));
    slowStore(S, [4, 0, 6, 1, 3, 2].map((n) => (n + round) % 7));
    await Promise.all([
      S.toggleTask('a'),
      S.addTask('quick add'),
      S.moveTask('b', 'e', true),
      S.updateTaskDueDate('c', '2030-02-02', '08:00', true),
      S.deleteTask('d'),
      S.updateTaskPriority('e', 'high'),
      S.syncNoteChecklistsToTasks('- [ ] from note'),
    ]);
    S.invalidateStorageCache();
    const tasks = await S.getTasks();
    const byId = Object.fromEntries(tasks.map((t) => [t.id, t]));
    assert.equal(byId.a.completed, true);
    assert.ok(tasks.some((t) => t.text === 'quick add'));
    assert.equal(byId.c.hasAlarm, true);
    assert.equal(byId.e.priority, 'high');
    assert.equal(byId.d, undefined);
    const order = tasks.map((t) => t.id).filter((id) => ['b', 'e'].includes(id));
    same(order, ['e', 'b']);
    same((await S.getTasksHistory()).map((e) => e.id), ['d']);
  }
});

test('task operations never change arrays handed out earlier', async () => {
  const { S } = tasksStore(['a', 'b', 'c'].map((id) => task(id, { completed: id === 'c' })));
  deepFreeze(await S.getTasks());
  await S.toggleTask('a');
  await S.updateTaskText('b', 'new');
  await S.moveTask('a', 'b');
  await S.moveTaskToTop('b');
  await S.syncNoteChecklistsToTasks('- [ ] x');
  await S.deleteTask('c');
  deepFreeze(await S.getTasks());
  await S.clearCompletedTasks();
  await S.restoreTaskFromHistory('c');
  await S.deleteTaskList('list-work');
  same((await S.getTasks()).map((t) => t.id).sort(), ['b', 'c', (await S.getTasks()).find((t) => t.text === 'x').id].sort());
});

test('a move between tasks and history whose first write fails leaves the task where it was', async () => {
  const padding = 'p'.repeat(30000);
  const done = task('d1', { completed: true, completedAt: 5 });
  const cases = [
    // [operation, key whose write fails (past the quota, so in the database), key that must still hold d1]
    ['restore from history', (S) => S.restoreTaskFromHistory('d1'), 'qornote_tasks', 'qornote_tasks_history'],
    ['delete a completed task', (S) => S.deleteTask('d1'), 'qornote_tasks_history', 'qornote_tasks'],
    ['clear completed tasks', (S) => S.clearCompletedTasks(), 'qornote_tasks_history', 'qornote_tasks'],
  ];
  for (const [name, move, failing, stays] of cases) {
    const filler = { ...task('filler'), text: padding };
    const arrays = failing === 'qornote_tasks'
      ? { qornote_tasks: [filler], qornote_tasks_history: [{ ...done, archivedAt: 9 }] }
      : { qornote_tasks: [done], qornote_tasks_history: [{ ...filler, archivedAt: 9 }] };
    const ids = await idsAfterFailedMove({ arrays, failing, stays, move, local: { qornote_tasks_initialized: 'true' } });
    assert.ok(ids.includes('d1'), name + ': the task did not vanish');
  }
});

// A restored backup may hold numbers as ids; the page hands over the text
// of a data-id. Every lookup finds the record either way.
test('records with numeric ids are found by the text of their id', async () => {
  const { S } = openStore();
  const file = {
    notes: [{ id: 101, title: 'Pinned', content: 'one' }, { id: 102, title: 'Binned', content: 'two' }],
    tasks: [task(201), task(202), task(203, { completed: true, completedAt: 5 })],
    tasksHistory: [task(301, { completed: true, completedAt: 5, archivedAt: 6 }), task(302, { completed: true, completedAt: 5, archivedAt: 6 })],
    folders: [{ id: 401, name: 'Old', parentId: null }, { id: 402, name: 'Inner', parentId: '401' }],
    taskLists: [{ id: 501, name: 'Errands', color: '#ef4444', icon: 'list' }],
  };
  same(await S.importBackupJSON(JSON.stringify(file)), { success: true, safetyCopy: null, skippedLockedNotes: 0 });
  const noteIds = async () => (await S.getNotes()).map((n) => String(n.id));
  const rows = [
    ['pinning a note', () => S.togglePinNote('101'), async (r) => r && r.pinned === true],
    ['saving a note', () => S.saveNote({ id: '101', content: 'changed' }),
      async () => (await noteIds()).filter((id) => id === '101').length === 1 && (await S.getNoteById(101)).content === 'changed'],
    ['trashing a note', () => S.trashNote('102'), async (r) => r !== null && !(await noteIds()).includes('102')],
    ['toggling a task', () => S.toggleTask('201'), async (r) => r && r.completed === true],
    ['editing a task', () => S.updateTaskText('202', 'new words'), async (r) => r && r.text === 'new words'],
    ['moving a task to the top', () => S.moveTaskToTop('202'), async (r) => String(r[0].id) === '202'],
    ['moving a task after another', () => S.moveTask('201', '203', true), async (r) => r.map((t) => String(t.id)).join() === '202,203,201'],
    ['deleting a completed task', () => S.deleteTask('203'),
      async (r) => !r.some((t) => String(t.id) === '203') && (await S.getTasksHistory()).some((e) => String(e.id) === '203')],
    ['restoring from the history', () => S.restoreTaskFromHistory('301'),
      async (r) => r !== null && String((await S.getTasks())[0].id) === '301'],
    ['deleting from the history', () => S.deleteTaskFromHistory('302'), async (r) => !r.some((e) => String(e.id) === '302')],
    ['renaming a folder', () => S.renameFolder('401', 'Renamed'), async (r) => r && r.name === 'Renamed'],
    ['the path of a folder below it', async () => S.getFolderPath('402', await S.getFolders()), async (r) => r === 'Renamed / Inner'],
    ['renaming a task list', () => S.renameTaskList('501', 'Shops'), async (r) => r && r.name === 'Shops'],
    ['moving a task into that list', () => S.updateTaskList('202', '501'), async (r) => r && r.listId === '501'],
    ['deleting the list moves its tasks to General', () => S.deleteTaskList(501),
      async () => (await S.getTasks()).find((t) => String(t.id) === '202').listId === 'general'],
    ['deleting the folder and the one below it', () => S.deleteFolder('401'),
      async () => !(await S.getFolders()).some((f) => [401, 402].includes(f.id))],
  ];
  for (const [name, act, check] of rows) assert.equal(await check(await act()), true, name);
});

test('each task operation tells the subscribers of itself as it is called, and hands them its write', async () => {
  const history = [task('h1', { completed: true, completedAt: 5, archivedAt: 6 })];
  const { S } = tasksStore([task('a'), task('b', { completed: true, completedAt: 5 })], { stored: { qornote_tasks_history: history } });
  const seen = [];
  S.onChanged((change) => seen.push(change));
  const rows = [
    ['addTask', () => S.addTask('Call back'), null, (r) => r.text === 'Call back'],
    ['toggleTask', () => S.toggleTask('a'), 'a', (r) => r.completed === true],
    ['updateTaskText', () => S.updateTaskText('a', 'new words'), 'a', (r) => r.text === 'new words'],
    ['updateTaskDueDate', () => S.updateTaskDueDate('a', '2030-01-02', '09:00', true), 'a', (r) => r.hasAlarm === true],
    ['updateTaskLink', () => S.updateTaskLink('a', 'https://example.com', ''), 'a', (r) => r.sourceUrl === 'https://example.com'],
    ['updateTaskPriority', () => S.updateTaskPriority('a', 'high'), 'a', (r) => r.priority === 'high'],
    ['updateTaskList', () => S.updateTaskList('a', 'work'), 'a', (r) => r.listId === 'work'],
    ['deleteTask', () => S.deleteTask('b'), 'b', (r) => !r.some((t) => t.id === 'b')],
    ['restoreTaskFromHistory', () => S.restoreTaskFromHistory('h1'), 'h1', (r) => r.id === 'h1' && !r.completed],
  ];
  for (const [operation, act, taskId, check] of rows) {
    seen.length = 0;
    const result = act();
    same(seen.map((c) => [c.operation, c.taskId]), [[operation, taskId]], operation + ' tells of itself before it is awaited');
    const answer = await result;
    assert.equal(check(answer), true, operation);
    assert.equal(await seen[0].written, answer, operation + ': the write handed over answers as the caller is answered');
  }

  seen.length = 0;
  await S.storageSet({ qornote_tasks: [] });
  await S.getTasks();
  same(seen, [], 'reads and key writes are not task operations');

  const refused = S.addTask('x'.repeat(S.MAX_TEXT_LENGTH + 1));
  const [given, handed] = await Promise.allSettled([refused, seen[0].written]);
  assert.equal(given.status, 'rejected', 'a task longer than a text may be is refused');
  assert.equal(handed.reason, given.reason, 'and the subscribers see the same failure');
});

test('a subscriber that throws is reported and the operation still runs', async () => {
  const { S, window } = tasksStore([task('a')]);
  const errors = [];
  window.console.error = (...args) => errors.push(args.map(String).join(' '));
  S.onChanged(() => { throw new Error('subscriber broke'); });
  const later = [];
  S.onChanged((change) => later.push(change.operation));
  assert.equal((await S.toggleTask('a')).completed, true);
  same(later, ['toggleTask'], 'the subscribers after it are told');
  assert.ok(errors.some((e) => /subscriber broke/.test(e)), errors.join('\n'));
});
