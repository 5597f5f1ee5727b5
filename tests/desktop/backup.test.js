'use strict';
// Automatic backups in the real program: the scheduled backup lands as a
// whole file in the configured folder, and restoring it into a new
// installation brings every note, task, list and folder back.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp, waitUntil } = require('../helpers/desktop');

// What the restore must bring back, read from the page.
const LIBRARY_VIEW = `
  const S = window.QorStorage;
  const pick = (list, ...keys) => list.map((r) => keys.map((k) => r[k]));
  return {
    notes: pick(await S.getNotes(), 'id', 'title', 'content', 'folderId', 'isLocked'),
    tasks: pick(await S.getTasks(), 'id', 'text', 'listId', 'completed'),
    lists: pick(await S.getTaskLists(), 'id', 'name'),
    folders: pick(await S.getFolders(), 'id', 'name', 'parentId'),
    history: pick(await S.getTasksHistory(), 'id', 'text'),
  };`;

test('a scheduled backup lands in the folder, and a restore from it brings everything back', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const folder = path.join(dirs.root, 'picked backups');
  fs.mkdirSync(folder);

  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.evalAsync(`
    const S = window.QorStorage;
    const outer = await S.createFolder('Outer');
    const inner = await S.createFolder('Inner', outer.id);
    await S.saveNote({ title: 'Plans', content: '# Plans\\nship it #work', folderId: inner.id, folder: 'Inner' });
    await S.saveNote({ title: 'Second', content: 'two' });
    const list = await S.createTaskList('Errands', '#ef4444', 'cart');
    await S.addTask('Buy milk #errands');
    const done = await S.addTask('File taxes');
    await S.toggleTask(done.id);
    await S.clearCompletedTasks();
    await S.addTask('Still open');
    await S.saveAutoBackupConfig({ enabled: true, frequency: 'hourly', autoDownload: true,
      customFolderPath: ${JSON.stringify(folder)}, customFolderName: 'picked backups', lastBackupTime: null });
    await S.whenPersisted();`);
  const before = await app.evalAsync(LIBRARY_VIEW);
  assert.equal(before.tasks.some((task) => task[2] !== 'general' && task[1] === 'Buy milk'), true, 'a task in its own list');
  await app.stop();

  // The schedule checks a few seconds after start-up and then every minute:
  // started again, the program makes the backup within seconds (unless the
  // first run's check already did).
  app = await startApp({ dirs });
  const backups = () => fs.readdirSync(folder).filter((f) => /^pendyx-backup-\d{4}-\d\d-\d\d_\d\d-\d\d\.json$/.test(f));
  await waitUntil(() => backups().length === 1, { timeout: 30000, message: 'the scheduled backup file' });
  await app.waitFor('return window.QorStorage.getAutoBackupConfig().then((c) => c.lastBackupTime > 0)');
  assert.deepEqual(fs.readdirSync(folder).filter((f) => f.startsWith('.')), [], 'no temporary file left beside it');
  const text = fs.readFileSync(path.join(folder, backups()[0]), 'utf8');
  const file = JSON.parse(text);
  assert.equal(file.appName, 'Pendyx');
  assert.equal(file.notes.length, before.notes.length);
  const config = await app.evalAsync('return window.QorStorage.getAutoBackupConfig()');
  assert.equal(config.lastBackupSummary, `${before.notes.length} notes, ${before.tasks.length} tasks`);
  await app.stop();

  // A new installation: another home and data folder, the same file.
  const fresh = makeDirs();
  t.after(() => fresh.remove());
  app = await startApp({ dirs: fresh });
  const own = await app.evalAsync(LIBRARY_VIEW);
  const toasts = await app.evalAsync(`
    const toasts = [];
    const file = new File([${JSON.stringify(text)}], 'backup.json', { type: 'application/json' });
    await window.QorSettingsController.restoreJsonBackup(file, window.QorStorage, { showToast: (m) => toasts.push(m) });
    await window.QorStorage.whenPersisted();
    return toasts;`);
  assert.equal(toasts.length, 1);
  assert.match(toasts[0], /^Backup restored successfully\. The data from before the restore was saved to .*pendyx-before-restore-.*\.json$/);
  const safetyCopy = toasts[0].replace(/^.* saved to /, '');
  assert.ok(safetyCopy.startsWith(path.join(fresh.home, 'Downloads', 'Pendyx-Backups')), safetyCopy);
  JSON.parse(fs.readFileSync(safetyCopy, 'utf8'));
  // Merged by id: the new installation's own records (its first-start
  // guides and samples) take the file's copies in their place, the file's
  // other records follow.
  const merged = (mine, theirs) => mine.map((r) => theirs.find((f) => f[0] === r[0]) || r)
    .concat(theirs.filter((f) => !mine.some((r) => r[0] === f[0])));
  const expected = Object.fromEntries(Object.keys(before).map((k) => [k, merged(own[k], before[k])]));
  assert.deepEqual(await app.evalAsync(LIBRARY_VIEW), expected, 'everything is back');
  await app.stop();

  app = await startApp({ dirs: fresh });
  assert.deepEqual(await app.evalAsync(LIBRARY_VIEW), expected, 'and still there after a restart');
});
