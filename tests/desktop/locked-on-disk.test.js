'use strict';
// A locked note is a promise about the disk: once the program has quit (or,
// after a kill, once it has started again) no file of its data folder holds
// what the note said before it was locked, and the store opens whole.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp, filesContaining, waitUntil, settleWithin, scaled, screenPoint, clickOn } = require('../helpers/desktop');
const { startTrayHost } = require('../helpers/tray-host');
const { seedLargeLibrary } = require('../helpers/large-library');
const { dataFolder, untilNothingHolds } = require('../helpers/data-folder');

const PASSWORD = 'disk-pass-2207';

// Every note as stored: the locked ones sealed, their bodies empty.
function storedNotes(app) {
  return app.evalAsync(`const notes = await window.QorStorage.getNotes();
    return notes.map((n) => ({ id: n.id, title: n.title, content: n.content, locked: !!n.isLocked }))
      .sort((a, b) => (a.id < b.id ? -1 : 1));`);
}

// The same for a large library, as a count and a digest.
function notesDigest(app) {
  return app.evalAsync(`const notes = await window.QorStorage.getNotes();
    const text = JSON.stringify(notes.map((n) => [n.id, n.title, n.content, !!n.isLocked]).sort());
    const hash = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    return { count: notes.length, hash: Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('') };`);
}

// The note opened from the list and locked from its menu, as a user does;
// beforeLock runs while the note is open and not yet locked.
async function lockThroughTheMenu(app, title, body, beforeLock) {
  const id = await app.evalAsync(`
    const note = await window.QorStorage.saveNote({ title: args[0], content: args[1] });
    await window.QorNotesController.renderNotesList();
    document.querySelector('.note-item-card[data-note-id="' + note.id + '"] .note-card-preview').click();
    return note.id;`, title, body);
  await app.waitFor(`return document.getElementById('note-title-input').value === ${JSON.stringify(title)}`);
  if (beforeLock) await beforeLock();
  await app.eval('document.getElementById("btn-toggle-lock-note").click()');
  await app.waitFor(`return window.QorStorage.getNoteById(${JSON.stringify(id)}).then((n) => n.isLocked && n.content === '')`);
  assert.equal(await app.evalAsync('return window.QorStorage.whenPersisted()'), true);
  return id;
}

function unlock(app, id) {
  return app.evalAsync(`const S = window.QorStorage;
    const note = await S.getNoteById(args[0]);
    const result = await window.QorVaultEngine.unlockNote(note, args[1], await S.getSettings());
    return result.success ? result.plaintext : result.error;`, id, PASSWORD);
}

// While the program runs, the engine keeps the former text in its files: the
// case the clean-up is for.
async function onDiskWhileRunning(dirs, text) {
  await waitUntil(() => filesContaining(dataFolder(dirs), text).length > 0,
    { timeout: 10000, message: 'the former text in the engine\'s files' });
}

// A record of the engine's web cache, as a remote image a note showed
// leaves it (names are hashes), holding `text`.
function cacheRecord(dirs, text) {
  const root = path.join(dataFolder(dirs), 'cache', 'WebKitCache');
  const version = fs.readdirSync(root).find((name) => name.startsWith('Version '));
  const file = path.join(root, version, 'Records', 'A'.repeat(40), 'Resource', 'B'.repeat(40));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  return file;
}

function assertCleanedUp(app) {
  assert.doesNotMatch(app.stderr(), /Storage clean-up|did not end/);
}

// Whether the engine itself closes its local storage at quit is a race it
// wins about one time in three: two quits in a row catch a program that
// leaves the clean-up to it.
test('a note locked in the program leaves no plain text on disk after a quit, or after a kill and the next start; the web cache is emptied at each start', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const texts = {
    Diary: 'aurora-lattice-4417 what the diary said',
    Letter: 'basalt-meridian-9083 the unsent letter',
    Postcard: 'cinder-harbour-2651 written on the back',
  };
  const ids = {};
  const noneOnDisk = () => {
    for (const text of Object.values(texts)) assert.deepEqual(filesContaining(dirs.root, text), [], text);
  };
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await app.evalAsync(`const V = window.QorVaultEngine;
    await window.QorStorage.setMasterVault(args[0], '', V.generateRecoveryKey());`, PASSWORD);
  ids.Diary = await lockThroughTheMenu(app, 'Diary', texts.Diary);
  await onDiskWhileRunning(dirs, texts.Diary);
  let before = await storedNotes(app);
  await app.stop();
  noneOnDisk();
  assertCleanedUp(app);

  app = await startApp({ dirs });
  assert.deepEqual(await storedNotes(app), before);
  // The locked note the program opens on comes back through its lock screen.
  await app.waitFor('return !document.getElementById("editor-lock-screen").classList.contains("hidden")');
  await app.eval(`document.getElementById('vault-unlock-input').value = ${JSON.stringify(PASSWORD)};
    document.getElementById('btn-vault-unlock').click();`);
  await app.waitFor(`return document.getElementById('note-textarea').value === ${JSON.stringify(texts.Diary)}`,
    { timeout: 30000 });
  ids.Letter = await lockThroughTheMenu(app, 'Letter', texts.Letter);
  await onDiskWhileRunning(dirs, texts.Letter);
  before = await storedNotes(app);
  await app.stop();
  noneOnDisk();
  assertCleanedUp(app);

  app = await startApp({ dirs });
  assert.deepEqual(await storedNotes(app), before);
  assert.equal(await unlock(app, ids.Letter), texts.Letter);
  ids.Postcard = await lockThroughTheMenu(app, 'Postcard', texts.Postcard);
  await onDiskWhileRunning(dirs, texts.Postcard);
  before = await storedNotes(app);
  process.kill(app.pid, 'SIGKILL');
  await app.stop();
  // The next start leaves alone what the killed engine still holds.
  await untilNothingHolds(dataFolder(dirs));
  // What the web cache kept from the earlier runs is dropped by the next.
  const cached = cacheRecord(dirs, 'image shown in ' + texts.Postcard);

  app = await startApp({ dirs });
  await waitUntil(() => !fs.existsSync(cached), { timeout: 10000, message: 'the web cache to be emptied' });
  noneOnDisk();
  assert.deepEqual(await storedNotes(app), before);
  for (const [title, id] of Object.entries(ids)) assert.equal(await unlock(app, id), texts[title]);
  await app.stop();
  assertCleanedUp(app);
  noneOnDisk();
});

// A library past local storage's quota lives in the engine's IndexedDB
// database, which the clean-up rebuilds: every note must come back.
test('a large library in IndexedDB: the locked note leaves no plain text and all 3,000 notes come back', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const secret = 'cobalt-estuary-5120 kept under lock';
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await seedLargeLibrary(app);
  const id = await app.evalAsync(`const S = window.QorStorage;
    const note = await S.saveNote({ title: 'Ledger', content: args[0] });
    if (!(await S.whenPersisted())) throw new Error('the note was not stored');
    if (localStorage.getItem(S.STORAGE_KEYS.NOTES) !== null) throw new Error('the library fitted in local storage');
    return note.id;`, secret);
  await onDiskWhileRunning(dirs, secret);
  await app.evalAsync(`const S = window.QorStorage;
    await S.setMasterVault(args[1], '', window.QorVaultEngine.generateRecoveryKey());
    await S.lockNoteById(args[0]);
    if (!(await S.whenPersisted())) throw new Error('the lock was not stored');`, id, PASSWORD);
  const before = await notesDigest(app);
  assert.equal(before.count, 3001);
  await app.stop();
  assert.deepEqual(filesContaining(dirs.root, secret), []);
  assertCleanedUp(app);

  app = await startApp({ dirs });
  assert.deepEqual(await notesDigest(app), before);
  assert.equal(await unlock(app, id), secret);
});

// The page's toasts from now on, in order.
function recordToasts(app) {
  return app.eval(`window.__toasts = [];
    new MutationObserver((changes) => changes.forEach((c) => c.addedNodes.forEach((n) => window.__toasts.push(n.textContent))))
      .observe(document.getElementById('toast-container'), { childList: true });`);
}

function toastsSoFar(app) {
  return app.eval('return window.__toasts.slice()');
}

// Backup Now is clicked as a user does: first while automatic backups are
// off, where the dimmed box must take no click, then switched on.
async function backUpNowByHand(app, dirs) {
  await clickOn(app, '#btn-open-settings');
  await app.waitFor('return document.getElementById("modal-settings").classList.contains("open")');
  await app.eval(`document.getElementById('btn-backup-now').scrollIntoView({ block: 'center' });
    window.__backupNowTexts = [];
    new MutationObserver(() => window.__backupNowTexts.push(document.getElementById('btn-backup-now').textContent))
      .observe(document.getElementById('btn-backup-now'), { childList: true, characterData: true, subtree: true });`);
  await recordToasts(app);
  const p = await screenPoint(app, '#btn-backup-now');
  await app.xdotool('mousemove', String(p.x), String(p.y));
  await app.xdotool('click', '1');
  // The switch is clicked after it: its toast comes once both clicks are through.
  await clickOn(app, '#toggle-autobackup + .switch-slider');
  await app.waitFor('return window.__toasts.includes("Auto backup enabled")');
  assert.deepEqual(await toastsSoFar(app), ['Auto backup enabled'], 'the dimmed Backup Now took the click');
  assert.deepEqual(await app.eval('return window.__backupNowTexts'), []);
  assert.equal(await app.evalAsync('return (await window.QorStorage.getAutoBackupConfig()).lastBackupTime'), null);

  await clickOn(app, '#btn-backup-now');
  await app.waitFor('return window.__toasts.length === 2', { timeout: 15000 });
  assert.deepEqual(await toastsSoFar(app), ['Auto backup enabled', 'Backup saved directly to Downloads/Pendyx-Backups!']);
  const folder = path.join(dirs.home, 'Downloads', 'Pendyx-Backups');
  const files = fs.readdirSync(folder);
  assert.equal(files.length, 1, 'one backup file where the message says');
  await app.xdotool('key', 'Escape');
  await app.waitFor('return !document.getElementById("modal-settings").classList.contains("open")');
  return path.join(folder, files[0]);
}

// The program's nth start has registered its tray item by then.
async function quitFromTheTray(app, tray, nth) {
  await waitUntil(() => tray.lines().filter((l) => l.method === 'RegisterStatusNotifierItem').length >= nth,
    { timeout: 15000, message: 'the tray item of this start' });
  await tray.click('Quit Pendyx');
  assert.deepEqual(await settleWithin(app.exited, scaled(10000), 'still running'), { code: 0, signal: null });
  await app.stop();
}

test('a note locked after Backup Now leaves no plain text on disk; Backup Now takes no click while automatic backups are off', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const tray = await startTrayHost();
  t.after(() => tray.stop());
  const secret = 'quartz-lantern-7731 written before the backup';
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await app.evalAsync(`await window.QorStorage.setMasterVault(args[0], '', window.QorVaultEngine.generateRecoveryKey());`, PASSWORD);
  let backupFile;
  const id = await lockThroughTheMenu(app, 'Journal', secret, async () => {
    backupFile = await backUpNowByHand(app, dirs);
  });
  // The file made while the note was open holds it, as the user asked.
  assert.match(fs.readFileSync(backupFile, 'utf8'), new RegExp(secret));
  const before = await storedNotes(app);
  await quitFromTheTray(app, tray, 1);
  const onDisk = () => filesContaining(dirs.root, secret).filter((f) => f !== backupFile);
  assert.deepEqual(onDisk(), []);

  app = await startApp({ dirs });
  assert.deepEqual(await storedNotes(app), before);
  assert.equal(await unlock(app, id), secret);
  const latest = await app.evalAsync('return (await window.QorStorage.storageGet("qornote_latest_auto_backup")).qornote_latest_auto_backup');
  assert.deepEqual(Object.keys(latest).sort(), ['summary', 'timestamp'], 'the latest backup keeps its time and summary');
  await quitFromTheTray(app, tray, 2);
  assert.deepEqual(onDisk(), []);
});
