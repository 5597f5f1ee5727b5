'use strict';
// Automatic backups in the real program: the scheduled backup lands as a
// whole file in the configured folder, and restoring it into a new
// installation brings every note, task, list and folder back.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp, waitUntil, clickOn } = require('../helpers/desktop');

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
  // Restored twice within one second (the clock held still): the second
  // copy goes beside the first, which keeps the data from before both.
  const toasts = await app.evalAsync(`
    const toasts = [];
    const file = new File([${JSON.stringify(text)}], 'backup.json', { type: 'application/json' });
    const realNow = Date.now;
    const heldAt = realNow();
    Date.now = () => heldAt;
    try {
      for (let round = 0; round < 2; round += 1) {
        await window.QorSettingsController.restoreJsonBackup(file, window.QorStorage, { showToast: (m) => toasts.push(m) });
      }
    } finally {
      Date.now = realNow;
    }
    await window.QorStorage.whenPersisted();
    return toasts;`);
  assert.equal(toasts.length, 2);
  const copies = toasts.map((toast) => {
    assert.match(toast, /^Backup restored successfully\. The data from before the restore was saved to .*pendyx-before-restore-.*\.json$/);
    const copy = toast.replace(/^.* saved to /, '');
    assert.ok(copy.startsWith(path.join(fresh.home, 'Downloads', 'Pendyx-Backups')), copy);
    return copy;
  });
  assert.equal(copies[1], copies[0].replace(/\.json$/, '-2.json'));
  const ids = (copy) => JSON.parse(fs.readFileSync(copy, 'utf8')).notes.map((n) => n.id).sort();
  assert.deepEqual(ids(copies[0]), own.notes.map((n) => n[0]).sort(), 'the first copy holds the notes from before both');
  assert.notDeepEqual(ids(copies[1]), ids(copies[0]));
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

test('a restore whose backup folder cannot be made saves the copy in the default folder; with no folder to take it, the user is asked', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  // The picked folder cannot be made: a file stands where its parent should be.
  const stick = path.join(dirs.root, 'usb-stick');
  fs.writeFileSync(stick, '');
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.evalAsync(`
    const S = window.QorStorage;
    await S.saveNote({ id: 'mine', title: 'Mine', content: '# Mine\\nbefore' });
    await S.saveAutoBackupConfig({ customFolderPath: ${JSON.stringify(path.join(stick, 'backups'))}, customFolderName: 'backups', backupFolder: 'backups' });
    await S.whenPersisted();`);
  // Started, not awaited: the restore may wait on the user.
  const restore = (content) => app.evalAsync(`
    window.__toasts = [];
    const text = JSON.stringify({ notes: [{ id: 'mine', title: 'Mine', content: ${JSON.stringify(content)} }] });
    window.QorSettingsController.restoreJsonBackup(new File([text], 'backup.json'), window.QorStorage, { showToast: (m) => window.__toasts.push(m) });`);
  const toasts = async () => { await app.waitFor('return window.__toasts.length > 0'); return app.eval('return window.__toasts'); };
  const stored = () => app.evalAsync(`await window.QorStorage.whenPersisted();
    return (await window.QorStorage.getNoteById('mine')).content;`);

  await restore('# Mine\nfrom the first backup');
  const [saved] = await toasts();
  const folder = path.join(dirs.home, 'Downloads', 'Pendyx-Backups');
  assert.match(saved, /^Backup restored successfully\. The data from before the restore was saved to /);
  const copy = saved.replace(/^.* saved to /, '');
  assert.equal(path.dirname(copy), folder, 'the default folder');
  assert.equal(JSON.parse(fs.readFileSync(copy, 'utf8')).notes.find((n) => n.id === 'mine').content, '# Mine\nbefore');
  assert.equal(await stored(), '# Mine\nfrom the first backup');

  // Nothing can be made in Downloads either.
  fs.rmSync(path.join(dirs.home, 'Downloads'), { recursive: true });
  fs.writeFileSync(path.join(dirs.home, 'Downloads'), '');
  await restore('# Mine\nfrom the second backup');
  await app.waitFor(`return document.getElementById('modal-confirm-delete').classList.contains('open')`);
  assert.equal(await app.eval(`return document.getElementById('delete-modal-title').textContent`), 'Restore Without a Copy?');
  assert.match(await app.eval(`return document.getElementById('delete-modal-subtext').textContent`), /\(os error \d+\); .*\(os error \d+\)$/);
  await clickOn(app, '#btn-confirm-delete');
  assert.deepEqual(await toasts(), ['Backup restored successfully, without a copy of the data from before']);
  assert.equal(await stored(), '# Mine\nfrom the second backup');
});
