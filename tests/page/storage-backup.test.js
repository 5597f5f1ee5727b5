'use strict';
// The backup file: export, the checks before a restore, the merge, vaults,
// the copy taken first and a write that does not reach storage.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore, controlledIndexedDB, failDatabasePuts, writeDatabase, plain } = require('../helpers/store-env');
const { LOCK, libraryRecords, asLocal, storedBytes, withoutTime } = require('../helpers/backup-fixture');

const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);
const quiet = (env) => { env.window.console.error = () => {}; env.window.console.warn = () => {}; return env; };
const library = (more = {}) => quiet(openStore({ local: asLocal({ ...libraryRecords(), ...more }) }));
const ids = (list) => list.map((r) => r.id);

test('export: members in order, two-space indents, every collection and the task lists', async () => {
  const fresh = openStore();
  const text = await fresh.S.exportBackupJSON();
  const doc = JSON.parse(text);
  same(Object.keys(doc), ['version', 'appName', 'exportedAt', 'notes', 'tasks', 'settings', 'folders', 'customTemplates', 'tasksHistory', 'taskLists']);
  same([doc.version, doc.appName], [1, 'Pendyx']);
  assert.match(doc.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(text, JSON.stringify(doc, null, 2));
  same(ids(doc.folders), ['general', 'folder-project', 'folder-work']);
  same(ids(doc.taskLists), ['general', 'list-work', 'list-personal']);
  same([doc.customTemplates, doc.tasksHistory], [[], []]);
  same(doc.settings, fresh.S.DEFAULT_SETTINGS);
  same(doc.notes, await fresh.S.getNotes());
  same(doc.tasks, await fresh.S.getTasks());
});

test('round trip: export, restore into an empty store, export again gives the same file', async () => {
  const source = library();
  const first = await source.S.exportBackupJSON();
  const target = quiet(openStore());
  const result = await target.S.importBackupJSON(first);
  same(result, { success: true, safetyCopy: null, skippedLockedNotes: 0 });
  const second = await target.S.exportBackupJSON();
  same(withoutTime(second), withoutTime(first));
  // And after a restart, from the tiers.
  same(withoutTime(await target.restart().S.exportBackupJSON()), withoutTime(first));
  const locked = (await target.S.getNotes()).find((n) => n.id === 'n2');
  same([locked.isLocked, locked.content, locked.lockMetadata], [true, '', LOCK], 'kept locked with its envelope');
});

test('merge by id: replaced in place, new ones appended, the later of two wins, twice is once', async () => {
  const rows = [
    { name: 'same id replaces in place', file: [{ id: 'n2', title: 'Diary 2', content: 'x' }],
      order: ['n1', 'n2', 'n3'], titles: { n2: 'Diary 2' } },
    { name: 'a new id goes after all current notes', file: [{ id: 'n9', title: 'New', content: '' }],
      order: ['n1', 'n2', 'n3', 'n9'], titles: { n9: 'New' } },
    { name: 'two file notes with one id: the later wins, in the first one\'s place',
      file: [{ id: 'n8', title: 'A', content: '' }, { id: 'n1', title: 'B', content: '' }, { id: 'n8', title: 'C', content: '' }],
      order: ['n1', 'n2', 'n3', 'n8'], titles: { n1: 'B', n8: 'C' } },
    { name: 'an empty notes list changes no record', file: [], order: ['n1', 'n2', 'n3'], titles: { n1: 'Plans' } },
  ];
  for (const row of rows) {
    const env = library({ qornote_settings: { foldersInitialized: true } });
    const text = JSON.stringify({ notes: row.file });
    const before = await env.S.getNotes();
    same((await env.S.importBackupJSON(text)).success, true, row.name);
    const once = await env.S.getNotes();
    same(ids(once), row.order, row.name);
    for (const [id, title] of Object.entries(row.titles)) assert.equal(once.find((n) => n.id === id).title, title, row.name);
    if (!row.file.length) same(once, before, row.name);
    await env.S.importBackupJSON(text);
    same(await env.S.getNotes(), once, row.name + ': restoring twice');
  }
});

test('a restore brings the other collections back by the same rule and keeps unknown lists', async () => {
  const env = library();
  const file = {
    tasks: [{ id: 't2', text: 'Call Ann again', listId: 'general' }, { id: 't7', text: 'Orphan', listId: 'list-gone' }],
    folders: [{ id: 'f-new', name: 'New', parentId: null }],
    customTemplates: [{ id: 'custom_1', title: 'Mine v2', content: '' }],
    tasksHistory: [{ id: 'h2', text: 'Older', completed: true }],
    taskLists: [{ id: 'list-shop', name: 'Groceries' }],
  };
  same((await env.S.importBackupJSON(JSON.stringify(file))).success, true);
  const tasks = await env.S.getTasks();
  same(tasks.map((t) => [t.id, t.text, t.listId]), [['t1', 'Buy milk', 'list-shop'], ['t2', 'Call Ann again', 'general'], ['t7', 'Orphan', 'list-gone']]);
  same(ids(await env.S.getFolders()), ['general', 'folder-project', 'folder-work', 'f-inner', 'f-new']);
  same((await env.S.getCustomTemplates()).map((t) => t.title), ['Mine v2']);
  same(ids(await env.S.getTasksHistory()), ['h1', 'h2']);
  same((await env.S.getTaskLists()).map((l) => l.name), ['General', 'Groceries']);
  const restarted = env.restart();
  same(JSON.parse(restarted.local().qornote_tasks_initialized), true);
  same(ids(await restarted.S.getTasks()), ['t1', 't2', 't7']);
});

test('records are built from the file\'s own members: a "__proto__" member is left out in every collection', async () => {
  const env = library();
  const { S, window } = env;
  // Records come from the page's realm or, cloned, from this one.
  const isPlainRecord = (r) => [window.Object.prototype, Object.prototype].includes(Object.getPrototypeOf(r));
  // Written as text: in a JavaScript literal "__proto__" would not be a member.
  const proto = '"__proto__": {"polluted": "yes", "title": {"x": 1}, "tags": 5, "name": {"x": 1}, "vaultHint": "theirs"}';
  const text = `{
    "notes": [{"id": "p1", "content": "plain", "lockMetadata": null, ${proto}}],
    "tasks": [{"id": "pt", "text": "task", ${proto}}],
    "folders": [{"id": "pf", "name": "Folder", "parentId": null, ${proto}}],
    "customTemplates": [{"id": "custom_p", "title": "Tpl", "content": "", ${proto}}],
    "tasksHistory": [{"id": "ph", "text": "done", "completed": true, ${proto}}],
    "taskLists": [{"id": "pl", "name": "List", ${proto}}],
    "settings": {"theme": "sepia", "nested": {${proto}}, ${proto}}
  }`;
  same((await S.importBackupJSON(text)).success, true);
  const note = (await S.getNotes()).find((n) => n.id === 'p1');
  await S.trashNote('p1');
  const records = {
    note,
    'trash entry': (await S.getTrash()).find((e) => e.id === 'p1'),
    task: (await S.getTasks()).find((t) => t.id === 'pt'),
    folder: (await S.getFolders()).find((f) => f.id === 'pf'),
    template: (await S.getCustomTemplates()).find((t) => t.id === 'custom_p'),
    'history entry': (await S.getTasksHistory()).find((h) => h.id === 'ph'),
    'task list': (await S.getTaskLists()).find((l) => l.id === 'pl'),
    settings: await S.getSettings(),
    'settings member': (await S.getSettings()).nested,
  };
  for (const [kind, record] of Object.entries(records)) {
    assert.ok(record, kind);
    assert.ok(isPlainRecord(record), kind + ': a plain record');
    assert.equal(record.polluted, undefined, kind);
  }
  same([note.title, note.tags], [undefined, undefined], 'nothing taken from the file\'s "__proto__"');
  same(records.settings.vaultHint, 'pet');
  await S.whenPersisted();
  assert.deepEqual(Object.keys(env.local()).filter((k) => env.local()[k].includes('__proto__')), [], 'and none is stored');
  await S.restoreNote('p1');
  const restored = (await env.restart().S.getNotes()).find((n) => n.id === 'p1');
  same([restored.content, restored.title, restored.tags, restored.polluted], ['plain', undefined, undefined, undefined]);
});

test('General keeps its id, its name and its place at the root whatever a file says', async () => {
  const general = { id: 'general', name: 'Hacked', parentId: 'f-inner', createdAt: 0 };
  const env = library();
  same((await env.S.importBackupJSON(JSON.stringify({ notes: [], folders: [general, { id: 'f-new', name: 'New', parentId: 'general' }] }))).success, true);
  const folders = await env.restart().S.getFolders();
  same(folders.map((f) => [f.id, f.name, f.parentId]), [
    ['general', 'General', null], ['folder-project', 'Project', null], ['folder-work', 'Work', null],
    ['f-inner', 'Inner', 'folder-work'], ['f-new', 'New', 'general'],
  ]);
  same(env.S.getFolderPath('f-new', folders), 'General / New');

  // A store that took such a file before is put right when it is read.
  const earlier = library({ qornote_folders: [general, { id: 'f-inner', name: 'Inner', parentId: 'general' }] });
  same((await earlier.S.getFolders()).map((f) => [f.id, f.name, f.parentId]), [['general', 'General', null], ['f-inner', 'Inner', 'general']]);
  await earlier.S.whenPersisted();
  same(JSON.parse(earlier.local().qornote_folders)[0], { id: 'general', name: 'General', parentId: null, createdAt: 0 });
});

const valid = () => ({ version: 1, notes: [{ id: 'a', title: 'A', content: 'a' }], tasks: [{ id: 'x', text: 'X' }] });
const nest = (depth) => { let v = 'core'; for (let i = 0; i < depth; i += 1) v = [v]; return v; };
const REJECTED = [
  ['not JSON', '{"notes": [', /JSON|Unexpected|end/i],
  ['an empty object', '{}', /^Invalid Pendyx backup format$/],
  ['notes as empty text', '{"notes": ""}', /^Invalid Pendyx backup format$/],
  ['a list at the top', '[1, 2]', /^Invalid Pendyx backup format$/],
  ['a later format', () => ({ ...valid(), version: 2 }), /newer version of Pendyx \(format 2\)/],
  ['a version that is no number', () => ({ ...valid(), version: 'one' }), /"version"/],
  ['notes that are not a list', () => ({ ...valid(), notes: { a: 1 } }), /"notes" is not a list/],
  ['a note without an id', () => ({ ...valid(), notes: [{ id: 'a' }, { title: 'no id' }] }), /note 2 has no id/],
  ['a null task in the middle', () => ({ ...valid(), tasks: [{ id: 'x', text: 'X' }, null, { id: 'y', text: 'Y' }] }), /task 2 is not a record/],
  ['a task whose text is no text', () => ({ ...valid(), tasks: [{ id: 'x', text: 42 }] }), /task 1 \(id "x"\): "text" is not text/],
  ['a folder without a name', () => ({ ...valid(), folders: [{ id: 'f' }] }), /folder 1 \(id "f"\): "name" is not text/],
  ['note content that is a record', () => ({ ...valid(), notes: [{ id: 'a', content: { html: 1 } }] }), /"content" is not text/],
  ['a locked note without its encrypted text', () => ({ ...valid(), notes: [{ id: 'a', isLocked: true, lockMetadata: null }] }), /locked but holds no encrypted text/],
  ['an enormous text outside a note', () => ({ ...valid(), tasks: [{ id: 'a', text: 'x'.repeat(8 * 1024 * 1024 + 1) }] }), /task 1 \(id "a"\) holds a text of 8388609 characters/],
  ['deep nesting inside a record', () => ({ ...valid(), tasks: [{ id: 'x', text: 'X', extra: nest(200) }] }), /task 1 \(id "x"\) is nested more than 64 levels/],
  ['settings that are not a record', () => ({ ...valid(), settings: 'dark' }), /"settings" is not a record/],
  ['a bad member of a later collection', () => ({ ...valid(), taskLists: [{ id: 'l', name: 5 }] }), /task list 1 \(id "l"\): "name"/],
];

test('a file that fails its checks gives one clear message and writes nothing', async () => {
  for (const [name, file, message] of REJECTED) {
    const env = library();
    const before = await storedBytes(env);
    const result = await env.S.importBackupJSON(typeof file === 'string' ? file : JSON.stringify(file()));
    assert.equal(result.success, false, name);
    assert.match(result.error, message, name);
    assert.equal(await storedBytes(env), before, name + ': stored data unchanged');
  }
  assert.equal((await library().S.importBackupJSON(undefined)).success, false, 'no text at all');
});

// One limit for one text: a note the store takes comes back from its
// backup; a longer text is refused when saved, and the note keeps its text.
test('a note at the text limit is saved and restored; one past it is refused at save, or left out of a restore', async () => {
  const source = library();
  const limit = source.S.MAX_TEXT_LENGTH;
  assert.equal(limit, 8 * 1024 * 1024);
  const note = await source.S.saveNote({ title: 'Log', content: 'x'.repeat(limit) });
  await assert.rejects(source.S.saveNote({ id: note.id, content: 'y'.repeat(limit + 1) }),
    { name: 'TextTooLargeError', message: 'The note was not saved: its text holds 8,388,609 characters, more than the 8,388,608 a note can hold. The text saved last is kept.' });
  const tooLong = 'z'.repeat(limit + 1);
  const task = await source.S.addTask('short');
  const templates = plain(await source.S.getCustomTemplates());
  const refusals = [
    ['adding notes', () => source.S.addNotes([{ title: 'Big', content: tooLong }])],
    ['a title', () => source.S.saveNote({ id: note.id, title: tooLong })],
    ['adding a task', () => source.S.addTask(tooLong)],
    ['changing a task', () => source.S.updateTaskText(task.id, tooLong)],
    ['a template', () => source.S.saveCustomTemplate({ title: 'T', content: tooLong })],
  ];
  for (const [name, act] of refusals) await assert.rejects(act(), { name: 'TextTooLargeError' }, name);
  same([(await source.S.getTasks())[0].text, await source.S.getCustomTemplates()], ['short', templates], 'nothing changed');
  const kept = await source.S.getNoteById(note.id);
  same([kept.content.length, kept.content[0]], [limit, 'x']);

  const target = quiet(openStore());
  same(await target.S.importBackupJSON(await source.S.exportBackupJSON()), { success: true, safetyCopy: null, skippedLockedNotes: 0 });
  same(ids(await target.S.getNotes()), ids(await source.S.getNotes()), 'every note came back');
  assert.equal((await target.S.getNoteById(note.id)).content.length, limit);

  // A file from a version that stored any length: that note is left out and
  // counted, every other one comes back.
  const legacy = quiet(openStore());
  const file = { notes: [{ id: 'big', title: 'Log', content: 'y'.repeat(limit + 1) }, { id: 'small', title: 'Kept', content: 'k' }],
    tasks: [{ id: 't1', text: 'still here' }] };
  same(await legacy.S.importBackupJSON(JSON.stringify(file)), { success: true, safetyCopy: null, skippedLockedNotes: 0, skippedLongNotes: 1 });
  same([await legacy.S.getNoteById('big'), (await legacy.S.getNoteById('small')).content, (await legacy.S.getTasks()).some((t) => t.id === 't1')],
    [null, 'k', true]);
});

test('vault members: a configured vault here keeps its own, a store without one takes the file\'s', async () => {
  const fileSettings = { theme: 'midnight', vaultEnabled: true, vaultSalt: 'salt-B', vaultCheckHash: 'hash-B', vaultHint: 'car', vaultRecoveryEnvelope: { e: 'B' }, vaultKdfIterations: 5, vaultAutoLockTimeout: '5m' };
  const rows = [
    { name: 'configured vault', settings: { vaultEnabled: true, vaultSalt: 'salt-A', vaultCheckHash: 'hash-A', vaultHint: 'pet', vaultRecoveryEnvelope: { e: 'A' } },
      expect: { vaultSalt: 'salt-A', vaultCheckHash: 'hash-A', vaultHint: 'pet', vaultRecoveryEnvelope: { e: 'A' }, vaultKdfIterations: undefined } },
    { name: 'no vault', settings: { vaultEnabled: false },
      expect: { vaultSalt: 'salt-B', vaultCheckHash: 'hash-B', vaultHint: 'car', vaultRecoveryEnvelope: { e: 'B' }, vaultKdfIterations: 5 } },
  ];
  for (const row of rows) {
    const env = library({ qornote_settings: row.settings });
    same((await env.S.importBackupJSON(JSON.stringify({ notes: [], settings: fileSettings }))).success, true, row.name);
    const settings = await env.restart().S.getSettings();
    for (const [key, value] of Object.entries(row.expect)) same(settings[key], value, row.name + ': ' + key);
    same([settings.theme, settings.vaultAutoLockTimeout], ['midnight', '5m'], row.name + ': other members merged');
  }
});

test('locked notes of another vault never replace a note that opens here', async () => {
  const foreign = { id: 'n2', title: 'Other diary', content: '', isLocked: true, lockMetadata: { iv: 'b', cipherText: 'c' } };
  const noVault = { foldersInitialized: true, vaultEnabled: false };
  const rows = [
    { name: 'another salt', settings: { vaultSalt: 'salt-B' }, skipped: 1 },
    { name: 'no settings in the file', settings: undefined, skipped: 1 },
    { name: 'the same vault', settings: { vaultSalt: 'salt-A' }, skipped: 0 },
    { name: 'no vault here: the file brings its own', here: noVault, settings: { vaultEnabled: true, vaultSalt: 'salt-B', vaultCheckHash: 'h' }, skipped: 0 },
    { name: 'no vault here nor in the file', here: noVault, settings: { vaultSalt: null }, skipped: 1 },
  ];
  for (const row of rows) {
    const env = library(row.here ? { qornote_settings: row.here } : {});
    const plainNew = { id: 'n5', title: 'Plain', content: 'p' };
    const file = { notes: [foreign, { ...foreign, id: 'n6' }, plainNew], settings: row.settings };
    const result = await env.S.importBackupJSON(JSON.stringify(file));
    same([result.success, result.skippedLockedNotes], [true, row.skipped * 2], row.name);
    const notes = await env.S.getNotes();
    const n2 = notes.find((n) => n.id === 'n2');
    same(n2.lockMetadata, row.skipped ? LOCK : foreign.lockMetadata, row.name + ': the note here');
    same(ids(notes), row.skipped ? ['n1', 'n2', 'n3', 'n5'] : ['n1', 'n2', 'n3', 'n6', 'n5'], row.name);
  }
});

test('the copy of the current data is taken after the checks and before any write', async () => {
  const env = library();
  const exported = withoutTime(await env.S.exportBackupJSON());
  await env.S.whenPersisted();
  const view = async () => JSON.stringify(env.local()) + JSON.stringify(await env.S.getNotes());
  const before = await view();
  let copied = null;
  const result = await env.S.importBackupJSON(JSON.stringify({ notes: [{ id: 'n1', title: 'Changed', content: '' }] }), {
    async beforeReplace(text) {
      copied = text;
      assert.equal(await view(), before, 'nothing written yet');
      return '/backups/pendyx-before-restore.json';
    },
  });
  same([result.success, result.safetyCopy], [true, '/backups/pendyx-before-restore.json']);
  same(withoutTime(copied), exported, 'the copy is the current data as a backup file');

  let called = false;
  const bad = await env.S.importBackupJSON('{"notes": 3}', { beforeReplace() { called = true; } });
  same([bad.success, called], [false, false], 'no copy for a file that is refused');

  const stillBefore = await storedBytes(env);
  const refused = await env.S.importBackupJSON(JSON.stringify({ notes: [{ id: 'n1', title: 'Again', content: '' }] }), {
    beforeReplace() { throw new Error('disk full'); },
  });
  assert.equal(refused.success, false);
  assert.match(refused.error, /could not be saved before the restore \(disk full\); nothing was changed/);
  assert.equal(await storedBytes(env), stillBefore);

  const cancelled = await env.S.importBackupJSON(JSON.stringify({ notes: [{ id: 'n1', title: 'Again', content: '' }] }), {
    beforeReplace: () => false,
  });
  same([cancelled.success, cancelled.cancelled], [false, true], 'false: the user chose not to go on');
  assert.equal(await storedBytes(env), stillBefore);
});

test('a restore whose write does not reach storage keeps the data from before, now and after a restart', async () => {
  const db = controlledIndexedDB();
  const records = libraryRecords();
  const bigNotes = records.qornote_notes.concat([{ id: 'big', title: 'Big', content: 'b'.repeat(6000) }]);
  await writeDatabase(db.real, 'qornote_notes', bigNotes);
  const { qornote_notes: _, ...rest } = records;
  const env = quiet(openStore({ storageQuota: 9000, indexedDB: db.factory, local: asLocal(rest) }));
  failDatabasePuts((key) => key === 'qornote_notes');
  let result;
  try {
    result = await env.S.importBackupJSON(JSON.stringify({ notes: [{ id: 'n1', title: 'Lost?', content: 'c'.repeat(6000) }], tasks: [{ id: 't9', text: 'new' }] }));
    await env.S.whenPersisted();
  } finally {
    failDatabasePuts(null);
  }
  assert.equal(result.success, false);
  assert.match(result.error, /could not be stored, and the data before the restore was kept/);
  const titles = async (S) => (await S.getNotes()).map((n) => n.title);
  same(await titles(env.S), ['Plans', 'Diary', 'Loose', 'Big'], 'this session');
  same(ids(await env.S.getTasks()), ['t1', 't2']);
  const after = env.restart();
  same(await titles(after.S), ['Plans', 'Diary', 'Loose', 'Big'], 'after a restart');
  same(ids(await after.S.getTasks()), ['t1', 't2']);
});

test('a current collection that cannot be read stops the restore before any write', async () => {
  // The history lives in a database that does not open.
  const db = controlledIndexedDB();
  db.failOpens = 1000;
  const local = asLocal(libraryRecords());
  delete local.qornote_tasks_history;
  const env = quiet(openStore({ local, indexedDB: db.factory }));
  // Only local storage can hold anything here.
  const storedBytes = async (e) => { await e.S.whenPersisted(); return JSON.stringify(e.local()); };
  const before = await storedBytes(env);
  const result = await env.S.importBackupJSON(JSON.stringify({ notes: [{ id: 'n7', title: 'x', content: '' }] }));
  assert.equal(result.success, false);
  assert.match(result.error, /unavailable/i);
  assert.equal(await storedBytes(env), before);
});

test('folder names for backups inside Downloads', () => {
  const { S } = openStore();
  const rows = [
    ['', 'Pendyx-Backups'],
    ['   ', 'Pendyx-Backups'],
    ['C:\\Users\\me\\..\\Backups', 'Users/me/Backups'],
    ['d:/x', 'x'],
    ['a\\\\b//c/', 'a/b/c'],
    ['my<back>up:s"|?*', 'mybackups'],
    ['Work/Pendyx', 'Work/Pendyx'],
    ['./../..', 'Pendyx-Backups'],
    ['  Notes  ', 'Notes'],
  ];
  for (const [input, expected] of rows) assert.equal(S.sanitizeFolderName(input), expected, JSON.stringify(input));
});
