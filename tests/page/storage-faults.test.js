'use strict';
// Damaged and unreadable storage: nothing the user stored is lost, no
// default decides for the user, and a failed write is never a success.
const test = require('node:test');
const assert = require('node:assert/strict');
const { IDBFactory } = require('fake-indexeddb');
const { openStore, controlledIndexedDB, failDatabasePuts, writeDatabase, readDatabase, plain } = require('../helpers/store-env');

const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);
const DAY = 86400000;

// A store whose page clock can be moved on, with the warnings it gives.
function storeWithClock(options) {
  const clock = { offset: 0 };
  const env = openStore({
    ...options,
    beforeScripts(window) {
      const realNow = window.Date.now.bind(window.Date);
      window.Date.now = () => realNow() + clock.offset;
    },
  });
  env.clock = clock;
  env.warnings = [];
  env.window.console.warn = () => {};
  env.S.setWarningHandler((message) => env.warnings.push(message));
  return env;
}

const SETTINGS_DAMAGED = /^Your settings could not be read in full; the damaged copy was kept aside\./;
const asideKeys = (local, key) => Object.keys(local).filter((k) => k.startsWith(key + '_damaged_'));

test('a damaged value is kept aside under a key of its own, the user is told once, and work goes on', async () => {
  const notJson = '[{"id":"n1","title":"half';
  const notList = JSON.stringify({ format: 2, items: ['kept'] });
  const cases = [
    // [name, key, stored text, operation, what the operation leaves]
    ['notes not JSON', 'qornote_notes', notJson,
      async (S) => (await S.saveNote({ title: 'new', content: 'x' })).title, 'new'],
    ['folders not a list', 'qornote_folders', notList,
      async (S) => (await S.createFolder('Mine')) && (await S.getFolders()).map((f) => f.name), ['General', 'Project', 'Work', 'Mine']],
    ['task lists not JSON', 'qornote_task_lists', '[{"id":"general"',
      async (S) => (await S.renameTaskList('list-work', 'Job')) && (await S.getTaskLists()).map((l) => l.name), ['General', 'Job', 'Personal']],
    ['tasks not a list', 'qornote_tasks', notList,
      async (S) => (await S.addTask('first')).text, 'first'],
    ['trash a text', 'qornote_trash', '"old"', async (S) => S.getTrash(), []],
    ['history not JSON', 'qornote_tasks_history', '[{', async (S) => S.clearAllTasksHistory(), []],
    ['custom templates a number', 'qornote_custom_templates', '7',
      async (S) => (await S.saveCustomTemplate({ title: 'T' })).title, 'T'],
    ['settings a list', 'qornote_settings', '[1,2]',
      async (S) => (await S.saveSettings({ theme: 'sepia' })).theme, 'sepia'],
    ['settings not JSON', 'qornote_settings', '{"theme":"forest"',
      async (S) => (await S.saveSettings({ theme: 'sepia' })).theme, 'sepia'],
  ];
  for (const [name, key, text, operation, expected] of cases) {
    const env = storeWithClock({ indexedDB: null, local: { [key]: text } });
    same(await operation(env.S), expected, name);
    await operation(env.S);
    await env.S.whenPersisted();
    const local = env.local();
    const aside = asideKeys(local, key);
    assert.equal(aside.length, 1, name + ': one copy kept aside');
    same(JSON.parse(local[aside[0]]), isJson(text) ? JSON.parse(text) : text, name + ': the damaged value as it was');
    assert.notEqual(local[key], text, name + ': the key goes on with fresh data');
    if (key === 'qornote_settings') {
      assert.equal(env.warnings.length, 1, name + ': told once');
      assert.match(env.warnings[0], SETTINGS_DAMAGED, name);
    } else {
      same(env.warnings, [env.S.DAMAGED_DATA_WARNING], name + ': told once');
    }

    const after = env.restart();
    same(await operation(after.S), expected, name + ' after a restart');
    assert.equal(after.local()[aside[0]], local[aside[0]], name + ': the kept copy survives');
  }
});

function databaseKeys(factory) {
  return new Promise((resolve, reject) => {
    const open = factory.open('pendyx_desktop_store', 1);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const request = open.result.transaction('kv').objectStore('kv').getAllKeys();
      request.onsuccess = () => { open.result.close(); resolve(request.result.map(String)); };
    };
  });
}

function isJson(text) {
  try { JSON.parse(text); return true; } catch (err) { return false; }
}

test('values kept aside go into the backup file under "keptAside", which a restore leaves out', async () => {
  const notesText = '[{"id":"n1","title":"My novel","content":"Chapter one';
  const db = controlledIndexedDB();
  await writeDatabase(db.real, 'qornote_tasks', { format: 2, items: ['call Ann'] });
  const env = storeWithClock({ indexedDB: db.factory, local: { qornote_notes: notesText } });
  await env.S.getNotes();
  await env.S.getTasks();
  same(env.warnings, [env.S.DAMAGED_DATA_WARNING]);
  assert.match(env.S.DAMAGED_DATA_WARNING, /Export JSON Backup in Preferences: the file holds it under "keptAside"/, 'the warning says how to get it back');
  await env.S.whenPersisted();

  // Also from a later start, and whichever tier holds the copy.
  const after = env.restart();
  const file = JSON.parse(await after.S.exportBackupJSON());
  const kept = Object.entries(file.keptAside).sort();
  same(kept.map(([key]) => key.replace(/\d+$/, '<ms>')), ['qornote_notes_damaged_<ms>', 'qornote_tasks_damaged_<ms>']);
  same(kept.map(([, value]) => value), [notesText, { format: 2, items: ['call Ann'] }]);
  same(Object.keys(file).slice(-1), ['keptAside'], 'a member of its own, after the collections');

  const other = storeWithClock({ indexedDB: null });
  same((await other.S.importBackupJSON(JSON.stringify(file))).success, true);
  await other.S.whenPersisted();
  same(Object.keys(other.local()).filter((k) => k.includes('_damaged_')), [], 'a restore stores none of them');
  same(JSON.parse(await other.S.exportBackupJSON()).keptAside, undefined, 'nor lists them after');
});

test('a damaged value goes to the database when local storage has no room for a copy', async () => {
  const text = '[' + 'x'.repeat(3000);
  const db = controlledIndexedDB();
  const env = storeWithClock({ indexedDB: db.factory, storageQuota: 5000, local: { qornote_notes: text } });
  same((await env.S.saveNote({ title: 'new', content: '' })).title, 'new');
  await env.S.whenPersisted();
  const restarted = env.restart();
  const kept = asideKeys(Object.fromEntries((await databaseKeys(db.real)).map((k) => [k, 1])), 'qornote_notes');
  assert.equal(kept.length, 1);
  assert.equal(await readDatabase(db.real, kept[0]), text);
  // The key went on as never written: the guides are seeded beside the new note.
  same((await restarted.S.getNotes()).map((n) => n.id).filter((id) => !id.startsWith('welcome-note-')).length, 1);
  same((await restarted.S.getNotes())[0].title, 'new');
});

test('damaged local text is kept aside and the good database copy behind it is answered', async () => {
  const db = controlledIndexedDB();
  await writeDatabase(db.real, 'qornote_alarm_settings', { volume: 33 });
  const env = storeWithClock({ indexedDB: db.factory, local: { qornote_alarm_settings: '[]' } });
  assert.equal((await env.S.getAlarmSettings()).volume, 33);
  await env.S.whenPersisted();
  const aside = asideKeys(env.local(), 'qornote_alarm_settings');
  same(aside.map((k) => JSON.parse(env.local()[k])), [[]]);
  same((await readDatabase(db.real, 'qornote_alarm_settings')).volume, 33, 'the database copy stays');
  assert.equal((await env.restart().S.getAlarmSettings()).volume, 33);
});

test('a damaged value that neither tier can keep a copy of is left as it is', async () => {
  const text = '[' + 'x'.repeat(3000);
  const env = storeWithClock({ indexedDB: null, storageQuota: 5000, local: { qornote_notes: text } });
  await assert.rejects(env.S.saveNote({ title: 'new', content: '' }), { name: 'StorageUnavailableError' });
  await env.S.whenPersisted();
  same(env.local(), { qornote_notes: text });
  same(env.warnings, [env.S.STORAGE_WARNING]);
});

test('settings that cannot be read decide nothing: no purge, no seed folders, no save reported', async () => {
  const db = controlledIndexedDB();
  await writeDatabase(db.real, 'qornote_settings', { trashPurgeDays: 30, foldersInitialized: true, theme: 'forest' });
  db.failOpens = Infinity;
  const now = Date.now();
  const trash = [{ id: 'old', title: 'ten days', deletedAt: now - 10 * DAY }];
  const folders = [{ id: 'general', name: 'General', parentId: null, createdAt: 0 }];
  const local = { qornote_trash: JSON.stringify(trash), qornote_folders: JSON.stringify(folders) };
  const env = storeWithClock({ indexedDB: db.factory, local });
  same(await env.S.autoPurgeTrash(), [], 'the purge answers empty on failure');
  same((await env.S.getTrash()).map((e) => e.id), ['old'], 'and removes nothing');
  same((await env.S.getFolders()).map((f) => f.name), ['General'], 'removed seed folders do not come back');
  await assert.rejects(env.S.saveSettings({ theme: 'sepia' }), { name: 'StorageUnavailableError' });
  await env.S.whenPersisted();
  same(env.local(), local, 'nothing written');
  same(env.warnings, [env.S.STORAGE_WARNING], 'the page is told');

  db.failOpens = 0;
  const after = env.restart();
  same((await after.S.getTrash()).map((e) => e.id), ['old'], 'within the 30 days the user chose');
  same((await after.S.getFolders()).map((f) => f.name), ['General']);
  assert.equal((await after.S.getSettings()).theme, 'forest');
});

test('damaged settings: what their text still says is recovered, and no default decides until the user sets it', async () => {
  const now = Date.now();
  const trash = [10, 20, 40].map((days) => ({ id: 'd' + days, title: days + ' days', deletedAt: now - days * DAY }));
  const all = ['d10', 'd20', 'd40'];
  const folders = [{ id: 'general', name: 'General', parentId: null, createdAt: 0 }];
  const whole = JSON.stringify({ theme: 'forest', trashAutoPurge: false, trashPurgeDays: 30, fontSize: 16, foldersInitialized: true });
  const rows = [
    // [name, local text of the settings, database value, what is recovered, trash left once auto-purge is turned on]
    ['not JSON', '{"trashPurgeDays": 30, broken', undefined, { trashPurgeDays: 30 }, ['d10', 'd20']],
    ['cut short by 15 characters', whole.slice(0, -15), undefined,
      { theme: 'forest', trashAutoPurge: false, trashPurgeDays: 30, fontSize: 16 }, ['d10', 'd20']],
    ['a list', '[30]', undefined, {}, []],
    ['not a record in the database', undefined, 'trashPurgeDays=30', {}, []],
  ];
  for (const [name, localText, dbValue, recovered, leftAfterChoice] of rows) {
    const db = controlledIndexedDB();
    if (dbValue !== undefined) await writeDatabase(db.real, 'qornote_settings', dbValue);
    const local = { qornote_trash: JSON.stringify(trash), qornote_folders: JSON.stringify(folders) };
    if (localText !== undefined) local.qornote_settings = localText;
    const env = storeWithClock({ indexedDB: db.factory, local });
    same((await env.S.getTrash()).map((e) => e.id), all, name + ': nothing purged on defaults');
    same((await env.S.getFolders()).map((f) => f.name), ['General'], name + ': removed seed folders do not come back');
    const settings = await env.S.getSettings();
    for (const [field, value] of Object.entries(recovered)) same(settings[field], value, name + ': ' + field + ' recovered');
    assert.equal(env.warnings.length, 1, name + ': the user is told once');
    assert.match(env.warnings[0], SETTINGS_DAMAGED, name);
    // The warning names what fell back, and only that.
    if (!Object.keys(recovered).length) assert.match(env.warnings[0], /None could be recovered: every setting is back to its default\./, name);
    else {
      assert.equal(/\btheme\b/.test(env.warnings[0]), !('theme' in recovered), name + ': ' + env.warnings[0]);
      assert.equal(/trash auto-purge/.test(env.warnings[0]), !('trashAutoPurge' in recovered), name + ': ' + env.warnings[0]);
    }
    assert.equal(/Auto-purge of the Trash is off until you turn it on again/.test(env.warnings[0]), !('trashAutoPurge' in recovered), name + ': ' + env.warnings[0]);
    // Shown as it acts.
    assert.equal(settings.trashAutoPurge, recovered.trashAutoPurge === undefined ? false : recovered.trashAutoPurge, name);
    await env.S.whenPersisted();
    assert.equal(env.local().qornote_settings, undefined, name + ': no defaults written in its place');

    // An unrelated setting saved, and a restart: the stand-ins still decide nothing.
    const after = env.restart();
    same((await after.S.getTrash()).map((e) => e.id), all, name + ': nor after a restart');
    await after.S.saveSettings({ theme: 'sepia' });
    await after.S.whenPersisted();
    const later = after.restart();
    same((await later.S.getTrash()).map((e) => e.id), all, name + ': nor after a theme was saved');
    same((await later.S.getFolders()).map((f) => f.name), ['General'], name + ': nor seed folders');
    const kept = await later.S.getSettings();
    assert.equal(kept.theme, 'sepia', name);
    for (const [field, value] of Object.entries(recovered)) if (field !== 'theme') same(kept[field], value, name + ': ' + field + ' kept');
    // The user chooses the trash option: from now on the purge follows it.
    await later.S.saveSettings({ trashAutoPurge: true });
    same((await later.S.getTrash()).map((e) => e.id), leftAfterChoice, name + ': purged by what the user chose');
    await later.S.whenPersisted();
    same((await later.restart().S.getTrash()).map((e) => e.id), leftAfterChoice, name);
  }

  // A first start has no settings and nothing kept aside: the defaults are the user's.
  const fresh = storeWithClock({ indexedDB: null, local: { qornote_trash: JSON.stringify(trash) } });
  same(await fresh.S.getTrash(), [], 'a first start purges on the defaults');
});

test('a save refused while the database cannot open succeeds once it opens again', async () => {
  const db = controlledIndexedDB();
  const big = [{ id: 'big', title: 'Big', content: 'kept in the database', tags: [] }];
  await writeDatabase(db.real, 'qornote_notes', big);
  db.failOpens = Infinity;
  const env = storeWithClock({ indexedDB: db.factory });
  await assert.rejects(env.S.saveNote({ id: 'big', content: 'typed while down' }), { name: 'StorageUnavailableError' });
  await assert.rejects(env.S.saveNote({ id: 'big', content: 'typed while down' }), { name: 'StorageUnavailableError' },
    'the database is not tried again at once');
  same(env.warnings, [env.S.STORAGE_WARNING]);
  same(Object.keys(env.local()), [], 'nothing written over the notes');

  db.failOpens = 0;
  env.clock.offset += 1000;
  const saved = await env.S.saveNote({ id: 'big', content: 'typed while down' });
  assert.equal(saved.content, 'typed while down');
  await env.S.whenPersisted();
  const after = env.restart();
  same((await after.S.getNotes()).map((n) => [n.id, n.content]), [['big', 'typed while down']]);

  db.failOpens = Infinity;
  const again = storeWithClock({ indexedDB: db.factory });
  await assert.rejects(again.S.getNotes());
  db.failOpens = 0;
  again.clock.offset += 1000;
  await again.S.getNotes();
  db.failOpens = Infinity;
  again.clock.offset += 1000;
  again.S.invalidateStorageCache();
  assert.ok(await again.S.getNotes(), 'an open database stays open');
});

test('a settings or record write that no tier takes rejects', async () => {
  const env = storeWithClock({ indexedDB: null, storageQuota: 200 });
  await assert.rejects(env.S.saveSettings({ vaultHint: 'h'.repeat(300) }), { name: 'StorageUnavailableError' });
  await assert.rejects(env.S.saveAlarmSettings({ customSoundName: 's'.repeat(300) }), { name: 'StorageUnavailableError' });
  same(env.warnings, [env.S.STORAGE_WARNING]);
});

test('whenPersisted answers whether the latest write of the given keys reached a tier', async (t) => {
  t.after(() => failDatabasePuts(null));
  const env = storeWithClock({ storageQuota: 64 * 1024 });
  // A library over the large-value size: its save is answered before it is written.
  const library = Array.from({ length: 200 }, (_, i) => ({ id: 'n' + i, title: 'N' + i, content: 'x'.repeat(1500), tags: [] }));
  await env.S.storageSet({ qornote_notes: library });
  assert.equal(await env.S.whenPersisted(['qornote_notes']), true);

  failDatabasePuts((key) => key === 'qornote_notes' || key === 'other_key');
  await env.S.saveNote({ id: 'n1', content: 'typed while nothing takes it' });
  assert.equal(await env.S.whenPersisted(['qornote_notes']), false, 'kept in memory only');
  same(env.warnings, [env.S.STORAGE_WARNING]);
  await env.S.storageSet({ other_key: 'z'.repeat(70 * 1024) });

  failDatabasePuts((key) => key === 'other_key');
  await env.S.saveNote({ id: 'n1', content: 'typed once it answers' });
  assert.equal(await env.S.whenPersisted(['qornote_notes']), true, 'a key that failed does not answer for another');
  assert.equal(await env.S.whenPersisted(), false, 'without keys, every key answers');
  const after = env.restart();
  assert.equal((await after.S.getNotes()).find((n) => n.id === 'n1').content, 'typed once it answers');
});

test('on the desktop, a value local storage took counts as written once the engine has committed it', async () => {
  const env = openStore({ beforeScripts(window) { window.__PENDYX__ = { invoke: async () => null }; } });
  // Timed from before the write: the wait runs from local storage taking it.
  const started = Date.now();
  await env.S.storageSet({ qornote_settings: { theme: 'paper' } });
  assert.equal(await env.S.whenPersisted(['qornote_settings']), true);
  assert.ok(Date.now() - started >= 700, `answered after ${Date.now() - started} ms`);
  const again = Date.now();
  await env.S.whenPersisted(['qornote_settings']);
  assert.ok(Date.now() - again < 100, 'a committed value is not waited for again');
});

test('on the desktop, a value local storage took is not written while the data folder refuses writes', async (t) => {
  const env = openStore({ beforeScripts(window) { window.__PENDYX__ = { invoke: async () => null }; } });
  env.window.console.warn = () => {};
  t.after(() => failDatabasePuts(null));
  // The engine's local storage takes the value in memory and loses it on
  // disk without a word; the database answers for the folder.
  failDatabasePuts(() => true);
  await env.S.saveNote({ id: 'n1', content: 'typed on a full disk' });
  assert.equal(env.window.localStorage.getItem('qornote_notes') !== null, true);
  assert.equal(await env.S.whenPersisted(['qornote_notes']), false);
  assert.equal(await env.S.whenPersisted(['qornote_notes']), false, 'asked again, not remembered');

  failDatabasePuts(null);
  assert.equal(await env.S.whenPersisted(['qornote_notes']), true, 'the folder takes writes again');
  await env.S.saveNote({ id: 'n1', content: 'typed once it answers' });
  assert.equal(await env.S.whenPersisted(['qornote_notes']), true);
});

// A desktop page whose host answers the data folder's state from `folder`.
function desktopStore(folder, options = {}) {
  const env = openStore({
    ...options,
    beforeScripts(window) {
      window.__PENDYX__ = { invoke: async (cmd) => (cmd === 'get_data_folder_state' ? { ...folder } : null) };
    },
  });
  env.window.console.warn = () => {};
  return env;
}

test('on the desktop, a value local storage took is not written while the volume has too little room for its commit', async () => {
  const MARGIN = 1024 * 1024;
  const cases = [
    // [name, free bytes, characters typed, answer]
    ['room unknown: the database write decides', null, 100, true],
    ['room to spare', MARGIN + 200 * 1024, 100, true],
    ['less than the margin', MARGIN - 4096, 100, false],
    // 150,000 characters are 300,000 bytes in the engine, written twice.
    ['the margin, but not twice the value', MARGIN + 500 * 1024, 150000, false],
  ];
  for (const [name, freeBytes, typed, expected] of cases) {
    const folder = { freeBytes, indexedDbPresent: true };
    const env = desktopStore(folder);
    await env.S.saveNote({ id: 'n1', content: 'x'.repeat(typed) });
    assert.equal(await env.S.whenPersisted(['qornote_notes']), expected, name);
    if (expected) continue;
    folder.freeBytes = 64 * MARGIN;
    assert.equal(await env.S.whenPersisted(['qornote_notes']), true, name + ': room again');
  }
});

test('on the desktop, what local storage took while the volume had no room is committed once more when there is room', async () => {
  const cases = [
    // [the engine after the failed commit, what writes the setting again]
    ['keeps its view of the keys', (local) => local, ['remove qornote_settings', 'set qornote_settings']],
    // WebKitGTK can forget every key it held: only the store's memory still has the setting.
    ['forgets every key it held', (local) => local.clear(), ['set qornote_settings']],
  ];
  for (const [name, afterFailedCommit, settingWrites] of cases) {
    const folder = { freeBytes: 0, indexedDbPresent: true };
    const env = desktopStore(folder);
    const log = [];
    const proto = env.window.Storage.prototype;
    const { setItem, removeItem } = proto;
    proto.setItem = function (key, text) { log.push('set ' + key); return setItem.call(this, key, text); };
    proto.removeItem = function (key) { log.push('remove ' + key); return removeItem.call(this, key); };
    await env.S.saveSettings({ fontSize: 17 });
    await env.S.saveNote({ id: 'n1', content: 'typed on a full volume' });
    assert.equal(await env.S.whenPersisted(), false, name);
    afterFailedCommit(env.window.localStorage);

    // The engine dropped both commits. The note is written anew by its next
    // save; the setting only by the store.
    folder.freeBytes = 64 * 1024 * 1024;
    log.length = 0;
    await env.S.saveNote({ id: 'n1', content: 'typed once there is room' });
    assert.equal(await env.S.whenPersisted(['qornote_notes']), true, name);
    same(log.filter((entry) => entry.endsWith(' qornote_settings')), settingWrites, name);
    same(log.filter((entry) => entry.endsWith(' qornote_notes')), ['set qornote_notes'], name);
    assert.equal(JSON.parse(env.window.localStorage.getItem('qornote_settings')).fontSize, 17, name);
    log.length = 0;
    assert.equal(await env.S.whenPersisted(), true, name);
    same(log, [], name + ': written again once only');
  }
});

// The engine's view of a database whose files were deleted while it ran:
// connections and new opens get the old copy, which a restart no longer
// finds; only deleting the database makes the engine start a new file.
function deletedFilesDatabase() {
  const copy = new IDBFactory();
  const disk = new IDBFactory();
  const control = { copy, disk, started: false };
  control.factory = {
    open: (name, version) => (control.started ? disk : copy).open(name, version),
    deleteDatabase(name) {
      control.started = true;
      return disk.deleteDatabase(name);
    },
    cmp: (a, b) => disk.cmp(a, b),
  };
  return control;
}

// A library past local storage's quota, so its notes live in the database,
// a trash nobody reads this session, and a mirrored custom sound.
async function libraryInDatabase(factory) {
  const notes = [{ id: 'n1', title: 'One', content: 'first '.repeat(2000), tags: [] },
    { id: 'n2', title: 'Two', content: 'second', tags: [] }];
  await writeDatabase(factory, 'qornote_notes', notes);
  await writeDatabase(factory, 'qornote_trash', [{ id: 'gone', title: 'Gone', content: 'old', deletedAt: Date.now() }]);
  await writeDatabase(factory, 'qornote_alarm_settings', { volume: 23, customSoundData: 'data:audio/wav;base64,AAAA' });
  return { qornote_alarm_settings: JSON.stringify({ volume: 23, customSoundData: 'data:audio/wav;base64,AAAA' }) };
}

test('IndexedDB files deleted while the page runs: the database is started afresh and given every value it held', async () => {
  const db = deletedFilesDatabase();
  const local = await libraryInDatabase(db.copy);
  const folder = { freeBytes: null, indexedDbPresent: true };
  const env = desktopStore(folder, { storageQuota: 5000, indexedDB: db.factory, local });
  await env.S.saveNote({ id: 'n2', content: 'before' });
  assert.equal(await env.S.whenPersisted(['qornote_notes']), true);
  assert.equal(db.started, false, 'nothing is started afresh while the files are there');

  folder.indexedDbPresent = false;
  await env.S.saveNote({ id: 'n2', content: 'typed after the files went' });
  assert.equal(await env.S.whenPersisted(['qornote_notes']), true);
  assert.equal(db.started, true);
  folder.indexedDbPresent = true;
  await env.S.saveNote({ id: 'n2', content: 'typed later' });
  assert.equal(await env.S.whenPersisted(), true);

  // A restart finds only the new file.
  const after = env.restart({ indexedDB: db.disk });
  same((await after.S.getNotes()).map((n) => [n.id, n.content.slice(0, 12)]).sort(),
    [['n1', 'first first '], ['n2', 'typed later']]);
  same((await after.S.getTrash()).map((e) => e.id), ['gone'], 'a value not read before the files went');
  assert.equal(await readDatabase(db.disk, 'qornote_alarm_settings').then((a) => a.customSoundData), 'data:audio/wav;base64,AAAA');
});

test('IndexedDB files deleted and the new file refusing writes: "not stored" until it takes them, and nothing is seeded', async (t) => {
  t.after(() => failDatabasePuts(null));
  const db = deletedFilesDatabase();
  const local = await libraryInDatabase(db.copy);
  const folder = { freeBytes: null, indexedDbPresent: true };
  const env = desktopStore(folder, { storageQuota: 5000, indexedDB: db.factory, local });
  assert.equal((await env.S.getNotes()).length, 2);
  await env.S.whenPersisted();

  folder.indexedDbPresent = false;
  failDatabasePuts(() => true);
  await env.S.saveNote({ id: 'n2', content: 'typed after the files went' });
  assert.equal(await env.S.whenPersisted(['qornote_notes']), false);
  same((await env.S.getNotes()).map((n) => n.id).sort(), ['n1', 'n2'], 'the notes are still answered, no guides seeded');
  same((await env.S.getTrash()).map((e) => e.id), ['gone']);

  failDatabasePuts(null);
  folder.indexedDbPresent = true;
  await new Promise((resolve) => setTimeout(resolve, 1000)); // the database is tried again after a second
  await env.S.saveNote({ id: 'n2', content: 'typed once it takes writes' });
  assert.equal(await env.S.whenPersisted(), true);
  const after = env.restart({ indexedDB: db.disk });
  same((await after.S.getNotes()).map((n) => [n.id, n.content.slice(0, 12)]).sort(),
    [['n1', 'first first '], ['n2', 'typed once i']]);
  same((await after.S.getTrash()).map((e) => e.id), ['gone']);
});

test('a database the host never saw on disk is not started afresh', async () => {
  const db = deletedFilesDatabase();
  const local = await libraryInDatabase(db.copy);
  const env = desktopStore({ freeBytes: null, indexedDbPresent: false }, { storageQuota: 5000, indexedDB: db.factory, local });
  await env.S.saveNote({ id: 'n2', content: 'typed' });
  assert.equal(await env.S.whenPersisted(), true);
  assert.equal(db.started, false);
  assert.equal((await readDatabase(db.copy, 'qornote_notes')).find((n) => n.id === 'n2').content, 'typed');
});

// The engine answers an empty local storage when it could not open its file,
// and then fails to open its database: with the host seeing a local storage
// file that holds data, nothing is taken for absent and nothing is written
// for the page's life, even once the database opens; without one, it is a
// hiccup the store gets over.
test('storage files the engine did not read: no read answers "absent" and nothing is written until the next start', async () => {
  for (const [name, localStorageHeld, latched] of [['the file holds data', true, true], ['no such file', false, false]]) {
    const db = controlledIndexedDB();
    const library = [{ id: 'mine', title: 'Mine', content: 'the user\'s own note', tags: [] }];
    await writeDatabase(db.real, 'qornote_notes', library);
    db.failOpens = Infinity;
    const clock = { offset: 0 };
    const env = openStore({
      indexedDB: db.factory,
      beforeScripts(window) {
        const realNow = window.Date.now.bind(window.Date);
        window.Date.now = () => realNow() + clock.offset;
        window.__PENDYX__ = { invoke: async (cmd) => (cmd === 'get_data_folder_state' ? { localStorageHeld } : null) };
      },
    });
    env.window.console.warn = () => {};
    await assert.rejects(env.S.getNotes(), { name: 'StorageUnavailableError' }, name);
    assert.equal(env.S.storageFilesUnread(), latched, name);

    db.failOpens = 0;
    clock.offset += 1000;
    if (!latched) {
      same((await env.S.getNotes()).map((n) => n.id), ['mine'], name);
      continue;
    }
    await assert.rejects(env.S.getNotes(), { name: 'StorageUnavailableError' }, name + ': once the database opens');
    await assert.rejects(env.S.saveNote({ title: 'Typed', content: 'over the library' }), name);
    assert.equal(await env.S.store.set({ qornote_active_note_id: 'x' }), false, name + ': a write is refused');
    await env.S.store.remove('qornote_notes');
    same(Object.keys(env.local()), [], name + ': local storage untouched');
    same(await readDatabase(db.real, 'qornote_notes'), library, name + ': the database untouched');
  }
});
