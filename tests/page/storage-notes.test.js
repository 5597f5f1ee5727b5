'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  openStore, controlledIndexedDB, writeDatabase, idsAfterFailedMove, slowStore, deepFreeze, plain, refuseKey,
} = require('../helpers/store-env');

const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);

// A store holding the given notes (and trash), as an earlier session left it.
function storeWith(notes, more = {}) {
  const local = { qornote_notes: JSON.stringify(notes) };
  for (const [k, v] of Object.entries(more.stored || {})) local[k] = JSON.stringify(v);
  return openStore({ ...more, local });
}

const note = (id, fields = {}) => ({
  id, title: 'T ' + id, content: 'body ' + id, isLocked: false, lockMetadata: null, pinned: false, tags: [],
  folder: 'General', folderId: 'general', createdAt: 1, updatedAt: 1, sourceUrl: null, sourceTitle: null, ...fields,
});

test('title rule', async () => {
  const { S } = openStore();
  const cases = [
    ['', 'Untitled Note'],
    ['   \n  ', 'Untitled Note'],
    ['## My heading\nbody', 'My heading'],
    ['#Tight', 'Tight'],
    ['###', 'Untitled Note'],
    ['  first line  \nsecond', 'first line'],
    ['x'.repeat(70), 'x'.repeat(60)],
  ];
  for (const [content, title] of cases) assert.equal(S.deriveTitle(content), title, JSON.stringify(content));

  const spaces = await S.saveNote({ title: '   ', content: '# Heading' });
  assert.equal(spaces.title, '', 'a title of spaces is stored empty');
  const derived = await S.saveNote({ content: '# Heading line\ntext' });
  assert.equal(derived.title, 'Heading line');
  assert.equal((await S.getNoteTitlesMap())[spaces.id], 'Untitled Note');
});

test('a new note gets its fields, goes first, is active, and the record learns its id', async () => {
  const { S } = storeWith([note('n1')]);
  const record = { title: 'Fresh', content: 'text #Work', folderId: 'folder-work' };
  const saved = await S.saveNote(record);
  assert.match(saved.id, /^note_\d+_/);
  same({ id: record.id, folder: record.folder, folderId: record.folderId, createdAt: record.createdAt },
    { id: saved.id, folder: 'Work', folderId: 'folder-work', createdAt: saved.createdAt });
  same([saved.isLocked, saved.lockMetadata, saved.pinned, saved.tags, saved.sourceUrl], [false, null, false, ['work'], null]);
  same((await S.getNotes()).map((n) => n.id), [saved.id, 'n1']);
  assert.equal(await S.getActiveNoteId('sidepanel'), saved.id);
  assert.equal(await S.getActiveNoteId('hud'), saved.id);
});

test('an update of id, title and content keeps every other field and the note keeps its place', async () => {
  const stored = note('n2', { pinned: true, folder: 'Work', folderId: 'folder-work', sourceUrl: 'https://a.example',
    sourceTitle: 'A', extra: { keep: 1 }, tags: ['old'] });
  const { S } = storeWith([note('n1'), stored, note('n3')]);
  const saved = await S.saveNote({ id: 'n2', title: 'New', content: 'new text #Work #work #2024 a#b #x-1' });
  same(saved, { ...stored, title: 'New', content: 'new text #Work #work #2024 a#b #x-1', tags: ['work', 'x-1'],
    updatedAt: saved.updatedAt });
  assert.ok(saved.updatedAt > 1);
  same((await S.getNotes()).map((n) => n.id), ['n1', 'n2', 'n3']);

  const idOnly = await S.saveNote({ id: 'n2', folderId: 'folder-project' });
  assert.equal(idOnly.folderId, 'folder-project');
  assert.equal(idOnly.folder, 'Work', 'a folder id alone changes only the id');
  same([idOnly.title, idOnly.tags], ['New', ['work', 'x-1']], 'an update without text or title keeps both');
});

test('a locked note: the body is encrypted, and when it cannot be the caller is told', async () => {
  const cipher = { iv: 'oldiv', cipherText: 'OLD', lockedAt: 5 };
  const locked = note('L', { isLocked: true, content: '', lockMetadata: cipher, title: 'Secret plans', tags: ['plans'] });
  let key = null;
  const vault = {
    getActiveMasterKey: () => key,
    encryptText: async (text) => ({ iv: 'iv-' + text.length, cipherText: 'enc(' + text + ')' }),
  };
  const { S } = storeWith([locked, note('U', { content: 'plain body' })], { beforeScripts(w) { w.QorVaultEngine = vault; } });

  const refused = await S.saveNote({ id: 'L', title: '', content: '# Bank PIN 1234 #pin' });
  assert.equal(refused.contentNotSaved, true);
  const kept = (await S.getNotes())[0];
  same(kept.lockMetadata, cipher, 'the stored cipher text stays');
  same([kept.content, kept.title, kept.tags], ['', 'Secret plans', ['plans']], 'nothing taken from the plain body');
  assert.equal('contentNotSaved' in kept, false, 'the signal is not stored');
  await assert.rejects(S.saveNote({ id: 'U', isLocked: true }), /cannot be locked/, 'locking with nothing to encrypt with');
  same((await S.getNotes()).find((n) => n.id === 'U').content, 'plain body');

  key = 'the-key';
  const before = Date.now();
  const sealed = await S.saveNote({ id: 'L', title: '', content: 'new secret #pin' });
  assert.equal(sealed.contentNotSaved, undefined);
  same([sealed.content, sealed.lockMetadata.cipherText, sealed.title, sealed.tags],
    ['', 'enc(new secret #pin)', 'Secret plans', ['plans']]);
  assert.ok(sealed.lockMetadata.lockedAt >= before);
});

test('trashing and restoring: active note, folders, and the restore of a live id', async () => {
  const folders = [{ id: 'general', name: 'General', parentId: null, createdAt: 0 },
    { id: 'f-keep', name: 'Renamed', parentId: null, createdAt: 1 }];
  const { S } = storeWith([note('a', { folderId: 'f-gone', folder: 'Gone' }), note('b', { folderId: 'f-keep', folder: 'Old name' }), note('c')],
    { stored: { qornote_folders: folders, qornote_settings: { foldersInitialized: true }, qornote_active_note_id: 'a' } });
  const entry = await S.trashNote('a');
  assert.ok(entry.deletedAt);
  for (const ctx of [undefined, 'sidepanel', 'popup', 'hud']) assert.equal(await S.getActiveNoteId(ctx), 'b');
  await S.trashNote('b');
  await S.saveNote({ id: 'c', title: 'C' });
  await S.trashNote('c');
  same(await S.getNotes(), []);
  assert.equal((await S.storageGet('qornote_active_note_id_popup')).qornote_active_note_id_popup, null);
  assert.equal(await S.trashNote('nope'), null);

  const a = await S.restoreNote('a');
  same([a.folderId, a.folder, 'deletedAt' in a], ['general', 'General', false], 'its folder was deleted');
  const b = await S.restoreNote('b');
  same([b.folderId, b.folder], ['f-keep', 'Renamed'], 'its folder was renamed');
  assert.equal(await S.getActiveNoteId('hud'), 'b');
  same((await S.getNotes()).map((n) => n.id), ['b', 'a']);

  // A live note holding the entry's id is kept; the restored copy takes a new id.
  await S.saveNote({ id: 'c', title: 'live c' });
  const c = await S.restoreNote('c');
  assert.notEqual(c.id, 'c');
  const notes = await S.getNotes();
  same(notes.map((n) => [n.id, n.title]), [[c.id, 'C'], ['c', 'live c'], ['b', 'T b'], ['a', 'T a']]);
  assert.equal(await S.getActiveNoteId(), c.id);
  same(await S.getTrash(), []);
});

test('purge and empty act only on the entries shown, not on one trashed since', async () => {
  const shown = [{ id: 'x', title: 'X', deletedAt: 100 }, { id: 'y', title: 'Y', deletedAt: 200 }];
  const later = [{ id: 'x', title: 'X again', deletedAt: 300 }, { id: 'z', title: 'Z', deletedAt: 400 }];
  const { S } = storeWith([], { stored: { qornote_trash: later.concat(shown), qornote_settings: { trashAutoPurge: false } } });
  same((await S.purgeNote('x', 100)).map((e) => e.title), ['X again', 'Z', 'Y']);
  same((await S.emptyTrash(shown)).map((e) => e.title), ['X again', 'Z']);
  assert.equal(await S.restoreNote('x', 100), null, 'the shown entry is gone');
  assert.equal((await S.restoreNote('x', 300)).title, 'X again');
});

test('a move whose first write fails leaves the note where it was', async () => {
  const cases = [
    ['trash', 'qornote_trash', async (S) => S.trashNote('n1'), 'qornote_notes'],
    ['restore', 'qornote_notes', async (S) => S.restoreNote('t1'), 'qornote_trash'],
  ];
  for (const [name, failing, move, stays] of cases) {
    // The failing array is past the quota, so it lives in the database.
    const padding = 'p'.repeat(30000);
    const arrays = {
      qornote_notes: [note('n1', failing === 'qornote_notes' ? { content: padding } : {})],
      qornote_trash: [{ ...note('t1', failing === 'qornote_trash' ? { content: padding } : {}), deletedAt: Date.now() }],
    };
    const ids = await idsAfterFailedMove({ arrays, failing, stays, move });
    assert.ok(ids.includes(name === 'trash' ? 'n1' : 't1'), name + ': the note did not vanish');
  }
});

test('the trash empties itself after the retention time', async () => {
  const now = Date.now();
  const DAY = 86400000;
  const entries = [
    { id: 'old', deletedAt: now - 7 * DAY - 1 },
    { id: 'edge', deletedAt: now - 7 * DAY + 60000 },
    { id: 'undated' },
    { id: 'mid', deletedAt: now - 10 * DAY },
  ];
  const cases = [
    [{}, ['edge', 'undated']],
    [{ trashPurgeDays: 15 }, ['old', 'edge', 'undated', 'mid']],
    [{ trashPurgeDays: 0 }, ['edge', 'undated']],
    [{ trashAutoPurge: false }, ['old', 'edge', 'undated', 'mid']],
  ];
  for (const [settings, kept] of cases) {
    const { S } = storeWith([], { stored: { qornote_trash: entries, qornote_settings: settings } });
    same((await S.getTrash()).map((e) => e.id), kept, JSON.stringify(settings));
  }
  const { S } = storeWith([], { stored: { qornote_trash: entries } });
  same((await S.purgeNote('edge')).map((e) => e.id), ['old', 'undated', 'mid']);
  same(await S.emptyTrash(), []);
});

test('pin, duplicate and missing ids', async () => {
  const locked = note('n1', { isLocked: true, content: '', lockMetadata: { iv: 'i', cipherText: 'c', lockedAt: 1 }, pinned: true });
  const { S } = storeWith([locked]);
  assert.equal(await S.togglePinNote('missing'), undefined);
  assert.equal(await S.duplicateNote('missing'), null);
  assert.equal((await S.togglePinNote('n1')).pinned, false);
  const copy = await S.duplicateNote('n1');
  same([copy.title, copy.pinned, copy.isLocked, copy.lockMetadata.cipherText, copy.folderId],
    ['T n1 (Copy)', false, true, 'c', 'general']);
  assert.notEqual(copy.id, 'n1');
  assert.equal((await S.getNotes())[0].id, copy.id);
  assert.equal(await S.getActiveNoteId(), copy.id);
  assert.equal(await S.getNoteById('missing'), null);
  assert.equal((await S.getNote('n1')).id, 'n1');
});

test('operations started together over a slow store lose no change and bring no note back', async () => {
  for (let round = 0; round < 4; round += 1) {
    const { S } = storeWith([note('a'), note('b'), note('c'), note('d')],
      { stored: { qornote_settings: { foldersInitialized: true } } });
    slowStore(S, [5, 1, 3, 0, 4, 2].map((d) => (d + round) % 6));
    await Promise.all([
      S.saveNote({ id: 'a', title: 'A2', content: 'edited' }),
      S.trashNote('b'),
      S.togglePinNote('c'),
      S.moveNoteToFolder('d', 'Work'),
      S.saveNote({ id: 'b', title: 'edit of a trashed note' }),
      S.saveNote({ title: 'new', content: 'x' }),
    ]);
    S.invalidateStorageCache();
    const notes = await S.getNotes();
    const byId = Object.fromEntries(notes.map((n) => [n.id, n]));
    assert.equal(byId.a.title, 'A2');
    assert.equal(byId.c.pinned, true);
    assert.equal(byId.d.folderId, 'folder-work');
    assert.ok(notes.some((n) => n.title === 'new'));
    const trashed = (await S.getTrash()).map((e) => e.id);
    assert.ok(trashed.includes('b'));
  }
});

test('operations never change arrays or notes handed out earlier', async () => {
  const { S } = storeWith([note('a'), note('b'), note('c')],
    { stored: { qornote_trash: [{ ...note('t'), deletedAt: Date.now() }], qornote_settings: { foldersInitialized: true } } });
  deepFreeze(await S.getNotes());
  deepFreeze(await S.getFolders());
  await S.saveNote({ id: 'a', title: 'x', content: 'y' });
  await S.togglePinNote('b');
  await S.duplicateNote('b');
  await S.moveNoteToFolder('c', 'Work');
  deepFreeze(await S.getNotes());
  await S.trashNote('a');
  await S.restoreNote('t');
  await S.renameFolder('folder-work', 'Job');
  await S.deleteFolder('folder-work');
  assert.equal((await S.getNotes()).length, 4);
});

test('an unreadable store is neither seeded nor written over', async () => {
  const db = controlledIndexedDB();
  await writeDatabase(db.real, 'qornote_notes', [note('big')]);
  db.failOpens = Infinity;
  const env = openStore({ indexedDB: db.factory });
  env.window.console.warn = () => {};
  const { S } = env;
  await assert.rejects(S.getNotes(), { name: 'StorageUnavailableError' });
  await assert.rejects(S.saveNote({ title: 'x', content: 'y' }), { name: 'StorageUnavailableError' });
  assert.equal((await S.getFolders()).length, 3, 'the seed folders are answered');
  await assert.rejects(S.createFolder('New'), { name: 'StorageUnavailableError' });
  await S.whenPersisted();
  same(Object.keys(env.local()).filter((k) => k.startsWith('qornote_')), []);
});

test('a stored null holds nothing to keep: notes and tasks start from it', async () => {
  const env = openStore({ indexedDB: null, local: { qornote_notes: 'null', qornote_tasks: 'null', qornote_tasks_initialized: 'true' } });
  const saved = await env.S.saveNote({ title: 'first', content: '' });
  const task = await env.S.addTask('first task');
  same([(await env.S.getNotes()).map((n) => n.id), (await env.S.getTasks()).map((t) => t.id)], [[saved.id], [task.id]]);
});

test('the active note read at a start is not written again; another id, or one whose write failed, is', async () => {
  const active = { qornote_active_note_id: 'a', qornote_active_note_id_sidepanel: 'a' };
  const env = storeWith([note('a'), note('b')], { stored: active });
  const written = [];
  const proto = env.window.Storage.prototype;
  const set = proto.setItem;
  proto.setItem = function (key, value) { written.push(key); return set.call(this, key, value); };
  const activeWrites = () => written.filter((k) => k.startsWith('qornote_active_note_id')).splice(0);

  assert.equal(await env.S.getActiveNoteId('sidepanel'), 'a');
  await env.S.setActiveNoteId('a', 'sidepanel');
  same(activeWrites(), [], 'the id read is what the tiers hold');

  await env.S.setActiveNoteId('b', 'sidepanel');
  same(activeWrites().sort(), Object.keys(active).sort());

  const allow = refuseKey(env, 'qornote_active_note_id');
  await env.S.setActiveNoteId('a', 'sidepanel');
  assert.equal(await env.S.whenPersisted(['qornote_active_note_id']), false, 'the refused write is in memory only');
  allow();
  await env.S.setActiveNoteId('a', 'sidepanel');
  assert.equal(await env.S.whenPersisted(['qornote_active_note_id']), true);
  proto.setItem = set;
  assert.equal(await env.restart().S.getActiveNoteId(), 'a', 'the same id is written again after its write failed');
});
