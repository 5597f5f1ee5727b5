'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore, controlledIndexedDB, writeDatabase, plain } = require('../helpers/store-env');

const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);
const json = (stored) => Object.fromEntries(Object.entries(stored).map(([k, v]) => [k, JSON.stringify(v)]));
const folder = (id, name, parentId = null) => ({ id, name, parentId, createdAt: 5 });
const note = (id, folderId, folderName) => ({ id, title: id, content: '', folderId, folder: folderName });

test('folder seeding: fresh, one-time top-up of an old store, and deleted seeds stay deleted', async () => {
  const fresh = openStore();
  same((await fresh.S.getFolders()).map((f) => f.id), ['general', 'folder-project', 'folder-work']);
  await fresh.S.whenPersisted();
  assert.equal(JSON.parse(fresh.local().qornote_folders).length, 3, 'written by the queued re-run');
  assert.equal((await fresh.S.getSettings()).foldersInitialized, true);
  await fresh.S.deleteFolder('folder-project');
  await fresh.S.deleteFolder('folder-work');
  const again = fresh.restart();
  same((await again.S.getFolders()).map((f) => f.id), ['general']);

  const old = openStore({ local: json({ qornote_folders: [folder('general', 'General')] }) });
  same((await old.S.getFolders()).map((f) => f.name), ['General', 'Project', 'Work']);
  await old.S.whenPersisted();
  assert.equal((await old.S.getSettings()).foldersInitialized, true);

  const noGeneral = openStore({ local: json({ qornote_folders: [folder('f1', 'Mine')] }) });
  same((await noGeneral.S.getFolders()).map((f) => f.id), ['general', 'f1']);
});

test('creating folders: a same-named sibling is answered, another parent gets a new one', async () => {
  const { S } = openStore({ local: json({ qornote_settings: { foldersInitialized: true } }) });
  await S.getFolders();
  const existing = await S.createFolder('  work ');
  assert.equal(existing.id, 'folder-work');
  const inner = await S.createFolder('Work', 'folder-project');
  assert.notEqual(inner.id, 'folder-work');
  same([inner.name, inner.parentId], ['Work', 'folder-project']);
  assert.equal(await S.createFolder('   '), null);
  assert.equal((await S.getFolders()).length, 4);
});

test('renaming and deleting re-file only the notes of that folder', async () => {
  const folders = [folder('general', 'General'), folder('work-root', 'Work'), folder('p', 'Project'),
    folder('work-inner', 'Work', 'p'), folder('deep', 'Deep', 'work-inner'), folder('deeper', 'Deeper', 'deep')];
  const notes = [
    note('root-note', 'work-root', 'Work'), note('inner-note', 'work-inner', 'Work'),
    note('deep-note', 'deeper', 'Deeper'), note('legacy', 'gone-id', 'Work'), note('other', 'p', 'Project'),
  ];
  const { S } = openStore({ local: json({ qornote_folders: folders, qornote_notes: notes, qornote_settings: { foldersInitialized: true } }) });
  const renamed = await S.renameFolder('work-inner', 'Tasks');
  assert.equal(renamed.name, 'Tasks');
  assert.ok(renamed.updatedAt);
  let byId = Object.fromEntries((await S.getNotes()).map((n) => [n.id, n]));
  same([byId['inner-note'].folder, byId['root-note'].folder, byId['root-note'].folderId], ['Tasks', 'Work', 'work-root']);
  same([byId.legacy.folder, byId.legacy.folderId], ['Tasks', 'work-inner'], 'a name-only note follows its name');

  assert.equal(await S.deleteFolder('work-inner'), true);
  same((await S.getFolders()).map((f) => f.id), ['general', 'work-root', 'p']);
  byId = Object.fromEntries((await S.getNotes()).map((n) => [n.id, n]));
  for (const id of ['inner-note', 'deep-note', 'legacy']) same([byId[id].folderId, byId[id].folder], ['general', 'General'], id);
  same([byId['root-note'].folderId, byId.other.folderId], ['work-root', 'p']);

  for (const bad of [['general', 'X'], ['missing', 'X'], ['p', '  ']]) assert.equal(await S.renameFolder(...bad), null);
  assert.equal(await S.deleteFolder('general'), false);
  assert.equal(await S.deleteFolder('missing'), false);
});

test('moving a folder: never into itself or below itself, never beside a same-named folder; nothing else changes', async () => {
  const folders = [folder('general', 'General'), folder('a', 'Alpha'), folder('b', 'Beta', 'a'), folder('c', 'Gamma', 'b'),
    folder('w', 'Work'), folder('w2', ' work ', 'a')];
  const notes = [note('in-b', 'b', 'Beta')];
  const { S } = openStore({ local: json({ qornote_folders: folders, qornote_notes: notes, qornote_settings: { foldersInitialized: true } }) });
  const parents = async () => Object.fromEntries((await S.getFolders()).map((f) => [f.id, f.parentId]));
  const before = await parents();
  for (const [id, parent, why] of [
    ['a', 'a', 'into itself'], ['a', 'c', 'into a descendant'], ['general', 'a', 'General stays at the root'],
    ['missing', null, 'unknown folder'], ['b', 'nowhere', 'unknown parent'], ['w2', null, 'a root folder named "Work" exists'],
  ]) assert.equal(await S.moveFolder(id, parent), null, why);
  same(await parents(), before, 'refused moves write nothing');
  same((await S.moveFolder('b', null)).parentId, null);
  same((await S.moveFolder('a', 'c')).parentId, 'c', 'Alpha no longer holds Gamma, so it may go below it');
  same(await parents(), Object.assign({}, before, { b: null, a: 'c' }));
  same((await S.getNotes()).map((n) => n.folderId), ['b'], 'notes keep their folder');
});

test('moving a note finds the folder by id or by name, else General', async () => {
  const { S } = openStore({ local: json({ qornote_notes: [note('n', 'general', 'General')], qornote_settings: { foldersInitialized: true } }) });
  same([(await S.moveNoteToFolder('n', 'folder-project')).folder], ['Project']);
  same([(await S.moveNoteToFolder('n', 'WORK')).folderId], ['folder-work']);
  same([(await S.moveNoteToFolder('n', 'nowhere')).folderId], ['general']);
  assert.equal(await S.moveNoteToFolder('missing', 'Work'), null);
});

test('folder paths', () => {
  const { S } = openStore();
  const folders = [folder('general', 'General'), folder('p', 'Project'), folder('c', 'Child', 'p'),
    folder('g', 'Grandchild', 'c'), folder('orphan', 'Orphan', 'gone'), folder('x', 'X', 'y'), folder('y', 'Y', 'x')];
  const cases = [
    ['g', 'Project / Child / Grandchild'],
    ['Child', 'Project / Child'],
    ['general', 'General'],
    [null, 'General'],
    ['missing', 'General'],
    ['orphan', 'Orphan'],
    ['x', 'Y / X'],
  ];
  for (const [ref, path] of cases) assert.equal(S.getFolderPath(ref, folders), path, String(ref));
});

test('task lists: seeds, General put back, create, rename, and deleting moves tasks to General', async () => {
  const tasks = [{ id: 't1', text: 'a', listId: 'list-work' }, { id: 't2', text: 'b', listId: 'list-personal' }];
  const { S } = openStore({ local: json({ qornote_tasks: tasks }) });
  same((await S.getTaskLists()).map((l) => [l.id, l.color, l.icon]),
    [['general', '#6366f1', 'list'], ['list-work', '#3b82f6', 'briefcase'], ['list-personal', '#10b981', 'user']]);
  const made = await S.createTaskList(' Side ', null, null);
  same([made.name, made.color, made.icon], ['Side', '#6366f1', 'list']);
  assert.equal(await S.createTaskList(''), null);
  assert.equal((await S.renameTaskList('general', 'Inbox')).name, 'Inbox');
  assert.equal(await S.renameTaskList('missing', 'x'), null);
  assert.equal(await S.deleteTaskList('general'), false);
  assert.equal(await S.deleteTaskList('list-work'), true);
  const stored = (await S.storageGet('qornote_tasks')).qornote_tasks;
  same(stored.map((t) => t.listId), ['general', 'list-personal']);
  same((await S.getTaskLists()).map((l) => l.id), ['general', 'list-personal', made.id]);

  const lost = openStore({ local: json({ qornote_task_lists: [{ id: 'list-x', name: 'X' }] }) });
  same((await lost.S.getTaskLists()).map((l) => l.id), ['general', 'list-x']);
});

test('templates: hide, edit, reset, custom templates and {DATE}', async () => {
  const { S } = openStore();
  same(S.getTemplates().map((t) => t.id), ['blank', 'meeting', 'standup', 'weekly', 'brainstorm']);
  assert.equal(await S.deleteTemplate('meeting'), true);
  assert.ok(!(await S.getAllTemplates()).some((t) => t.id === 'meeting'));
  assert.equal(await S.hasModifiedStarters(), true);
  const edited = await S.saveTemplate({ id: 'meeting', title: ' Sync ', content: 'Agenda {DATE}' });
  same([edited.title, edited.defaultTitle, edited.icon, edited.isEditedStarter], ['Sync', 'Sync', '📋', true]);
  const all = await S.getAllTemplates();
  same(all.map((t) => t.id), ['blank', 'meeting', 'standup', 'weekly', 'brainstorm'], 'editing shows it again');
  assert.equal(all[1].content, 'Agenda {DATE}');
  assert.equal(await S.resetStarterTemplates(), true);
  assert.equal(await S.hasModifiedStarters(), false);
  assert.equal((await S.getAllTemplates())[1].title, 'Meeting Notes');

  const [a, b] = await Promise.all([
    S.saveCustomTemplate({ title: 'One', content: 'x' }), S.saveCustomTemplate({ title: 'Two', content: 'y' })]);
  assert.notEqual(a.id, b.id);
  const custom = await S.getCustomTemplates();
  same(custom.map((t) => t.title), ['One', 'Two']);
  await S.saveCustomTemplate({ id: a.id, title: 'One again' });
  same((await S.getCustomTemplates()).map((t) => t.title), ['One again', 'Two'], 'same id replaced in place');
  assert.equal(await S.deleteTemplate(b.id), true);
  assert.equal(await S.deleteTemplate(''), false);
  same((await S.getAllTemplates()).slice(5).map((t) => t.isCustom), [true]);
});

test('two custom templates made in one millisecond keep both', async () => {
  const env = openStore();
  env.window.Date.now = () => 1700000000000;
  const [a, b] = await Promise.all([
    env.S.saveCustomTemplate({ title: 'A' }), env.S.saveCustomTemplate({ title: 'B' })]);
  assert.notEqual(a.id, b.id);
  assert.equal(a.id, 'custom_1700000000000');
  same((await env.S.getCustomTemplates()).map((t) => t.title), ['A', 'B']);
});

test('a note from a template fills {DATE} and takes its title', async () => {
  const { S } = openStore({ local: json({ qornote_settings: { foldersInitialized: true } }) });
  const date = new Date().toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
  const standup = await S.createNoteFromTemplate('standup');
  assert.equal(standup.content.split('\n')[0], '# Standup: ' + date);
  assert.equal(standup.title, 'Daily Standup - ' + date);
  same([standup.folderId, await S.getActiveNoteId()], ['general', standup.id]);
  const unknown = await S.createNoteFromTemplate('no-such-template');
  same([unknown.title, unknown.content], ['Untitled Note', '']);
  assert.ok(!(await S.createNoteFromTemplate('weekly')).content.includes('{DATE}'));
});

test('a note is not moved when the folders cannot be read', async () => {
  const db = controlledIndexedDB();
  await writeDatabase(db.real, 'qornote_folders', [folder('general', 'General'), folder('f-big', 'Big')]);
  db.failOpens = Infinity;
  const stored = [note('n', 'general', 'General')];
  const env = openStore({ indexedDB: db.factory, local: json({ qornote_notes: stored }) });
  env.window.console.warn = () => {};
  await assert.rejects(env.S.moveNoteToFolder('n', 'f-big'), { name: 'StorageUnavailableError' });
  await env.S.whenPersisted();
  same(JSON.parse(env.local().qornote_notes), stored);
});
