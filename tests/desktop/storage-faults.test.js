'use strict';
// Full and broken storage in the real program: a data folder with no room
// left, one that refuses writes, and one whose IndexedDB files are deleted,
// each while the program runs. The page says "Not saved" and warns instead
// of "Saved", keeps the text, writes it once storage is back, and after a
// restart nothing stored before is lost.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { makeDirs, startApp, clickOn, settleWithin, scaled } = require('../helpers/desktop');
const { startTrayHost } = require('../helpers/tray-host');
const { seedLargeLibrary } = require('../helpers/large-library');
const { dataFolder } = require('../helpers/data-folder');

const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;

const sh = (cmd, ...args) => execFileSync(cmd, args, { stdio: 'pipe', encoding: 'utf8' });

// The open note ready, and every toast recorded as it is shown (they go
// after a few seconds).
async function openPage(app) {
  await app.waitFor("return document.getElementById('note-title-input').value !== '' && !!window.QorStorage", { timeout: 30000 });
  await app.eval(`window.__toastsSeen = [];
    new MutationObserver((changes) => changes.forEach((c) => c.addedNodes.forEach((n) => {
      if (n.classList && n.classList.contains('toast-item')) window.__toastsSeen.push(n.textContent);
    }))).observe(document.getElementById('toast-container'), { childList: true });
    return true;`);
}

// Appends to the Raw text as typing does.
function type(app, text) {
  return app.eval(`const ta = document.getElementById('note-textarea');
    ta.focus(); ta.value += arguments[0]; ta.dispatchEvent(new Event('input')); return true;`, text);
}

function status(app, wanted, timeout = 30000) {
  return app.waitFor(`return document.getElementById('save-text').textContent === ${JSON.stringify(wanted)}`,
    { timeout, message: `the status "${wanted}"` });
}

// What the page holds now: the editor's text, the stored note's text as the
// store answers it (memory first), and the toasts shown so far.
function look(app) {
  return app.evalAsync(`const S = window.QorStorage;
    const id = await S.getActiveNoteId();
    const note = (await S.getNotes()).find((n) => n.id === id);
    return { editor: document.getElementById('note-textarea').value, stored: note && note.content,
      status: document.getElementById('save-text').textContent, toasts: window.__toastsSeen || [] };`);
}

// Typed and saved before the fault, with a setting and a mirrored value.
async function storeBefore(app) {
  await type(app, ' before');
  await status(app, 'Saved');
  await app.evalAsync(`const S = window.QorStorage;
    await S.saveSettings({ theme: 'sepia' });
    await S.saveAlarmSettings({ volume: 23 });
    if (!(await S.whenPersisted())) throw new Error('not stored before the fault');`);
}

// A setting changed while the fault lasts: local storage takes it, and
// nothing but the store's own check says whether it reached the disk.
const changeSettingDuring = (app) => app.evalAsync('await window.QorStorage.saveSettings({ fontSize: 17 });');

async function assertKeptAfterRestart(dirs, typed, fontSize = 14) {
  const app = await startApp({ dirs });
  try {
    await openPage(app);
    const seen = await app.evalAsync(`const S = window.QorStorage; const settings = await S.getSettings();
      return { editor: document.getElementById('note-textarea').value, theme: settings.theme,
        fontSize: settings.fontSize, volume: (await S.getAlarmSettings()).volume };`);
    assert.ok(seen.editor.endsWith(typed), `after the restart the note ends ${JSON.stringify(seen.editor.slice(-40))}`);
    assert.deepEqual({ theme: seen.theme, fontSize: seen.fontSize, volume: seen.volume },
      { theme: 'sepia', fontSize, volume: 23 });
    await type(app, ' later');
    await status(app, 'Saved');
  } finally {
    await app.stop();
  }
}

// While the fault lasts: not "Saved", the warning, the text in the editor
// and in the store's memory.
async function assertRefused(app, typed) {
  await status(app, 'Not saved');
  const seen = await look(app);
  assert.ok(seen.editor.endsWith(typed), 'the editor keeps the text');
  assert.ok(seen.stored.endsWith(typed), 'the store keeps the text in memory');
  assert.ok(seen.toasts.some((text) => text.includes('could not be stored')), `the page warns: ${JSON.stringify(seen.toasts)}`);
  assert.ok(await lastingMessage(app), 'the warning stays');
}

// On a full volume a small write may still fit in pages a refused large one
// left free in the engine's database files, while local storage's commit of
// the same typing finds no room: the page then goes by the room the host
// reports.
// Fresh folders whose data folder is a small volume of its own (the
// origin's quota, 1 GiB, is beyond a test: a small volume fills first), or
// null when the test was skipped. Unmounted and removed after the test.
function smallDataFolder(t) {
  if (!isRoot) { t.skip('needs root to mount a small file system as the data folder'); return null; }
  const dirs = makeDirs();
  const data = dataFolder(dirs);
  fs.mkdirSync(data, { recursive: true });
  try {
    sh('mount', '-t', 'tmpfs', '-o', 'size=24m', 'tmpfs', data);
  } catch (err) {
    dirs.remove();
    t.skip(`cannot mount a small file system as the data folder here: ${String(err.stderr || err.message).trim()}`);
    return null;
  }
  t.after(() => {
    // Lazily: the engine's storage process may hold its files a moment longer.
    sh('umount', '--lazy', data);
    dirs.remove();
  });
  return { dirs, data };
}

test('a full data folder: the page warns, keeps the text, and writes it once there is room again', async (t) => {
  const small = smallDataFolder(t);
  if (!small) return;
  const { dirs, data } = small;
  let app = null;
  t.after(async () => { if (app) await app.stop(); });
  app = await startApp({ dirs });
  await openPage(app);
  await storeBefore(app);

  const filled = await app.evalAsync(`const S = window.QorStorage; const taken = [];
    for (let i = 0; i < 40; i++) {
      const ok = await S.store.set({ ['probe_fill_' + i]: String(i).padEnd(2 * 1024 * 1024, 'x') });
      taken.push(ok);
      if (!ok) break;
    }
    return taken;`);
  assert.equal(filled[filled.length - 1], false, `the volume never filled: ${filled.length} values taken`);

  await type(app, ' during');
  await changeSettingDuring(app);
  // A small write may still fit in pages a refused large one left free in
  // the engine's files: then the save is real, and the restart shows it.
  // Otherwise the page must say so, keep the text and save it once there is
  // room again.
  const first = await app.waitFor(`const s = document.getElementById('save-text').textContent;
    return (s === 'Saved' || s === 'Not saved') && s;`, { timeout: 30000, message: 'the save to end' });
  const room = await app.evalAsync("return (await window.__PENDYX__.invoke('get_data_folder_state')).freeBytes;");
  t.diagnostic(`"${first}" with ${room} bytes free on the full volume`);
  if (first === 'Not saved') await assertRefused(app, ' before during');

  sh('mount', '-o', 'remount,size=64m', data);
  // No more typing: the page tries the save again by itself.
  await status(app, 'Saved');
  assert.equal(await lastingMessage(app), null, 'the warning goes once the text is stored');
  await app.stop();
  app = null;
  await assertKeptAfterRestart(dirs, ' before during', 17);
});

// What another program does to a disk: fills it to the last byte.
function fillUp(file) {
  const chunk = Buffer.alloc(1024 * 1024, 120);
  const fd = fs.openSync(file, 'w');
  try {
    for (let size = chunk.length; size >= 512;) {
      try { fs.writeSync(fd, chunk, 0, size); } catch (err) { if (err.code !== 'ENOSPC') throw err; size >>= 1; }
    }
  } finally {
    fs.closeSync(fd);
  }
}

const lastingMessage = (app) => app.eval(`const m = document.querySelector('#toast-container .toast-item.is-lasting');
  return m && { text: m.textContent, fades: m.getAnimations().some((a) => a.animationName === 'toast-out') };`);

// Real keys at the end of the Raw text.
async function typeAtTheEnd(app, text) {
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.eval("const ta = document.getElementById('note-textarea'); ta.focus(); ta.setSelectionRange(ta.value.length, ta.value.length); return true;");
  await app.xdotool('type', '--delay', '20', text);
}

const QUIT_QUESTION = `const modal = document.getElementById('modal-confirm-delete');
  return modal.classList.contains('open') && [document.getElementById('delete-modal-title').textContent,
    document.getElementById('btn-cancel-delete').textContent, document.getElementById('btn-confirm-delete').textContent];`;

// The program with the tray on a small data folder, ' before' typed and
// saved, then the disk filled; null when the test was skipped. `run.app`
// is the one running.
async function startThenFillDisk(t) {
  const small = smallDataFolder(t);
  if (!small) return null;
  const tray = await startTrayHost();
  t.after(() => tray.stop());
  const run = { ...small, tray, app: await startApp({ dirs: small.dirs }), filler: path.join(small.data, 'filler') };
  t.after(() => run.app.stop());
  await openPage(run.app);
  await type(run.app, ' before');
  await status(run.app, 'Saved');
  fillUp(run.filler);
  return run;
}

test('a full disk: the message stays until the text is saved, Quit from the tray asks first, and after Quit anyway the next start offers the text', async (t) => {
  const run = await startThenFillDisk(t);
  if (!run) return;
  const { dirs, data, tray, filler } = run;
  let { app } = run;
  await typeAtTheEnd(app, ' typedfull1');
  await status(app, 'Not saved');
  const message = await app.waitFor(`const m = document.querySelector('#toast-container .toast-item.is-lasting');
    return m && m.textContent;`, { message: 'the message of the failed save' });
  assert.match(message, /could not be stored/);
  assert.ok(message.includes(data), `the message names the data folder: ${message}`);
  assert.equal((await lastingMessage(app)).fades, false, 'the message does not fade');

  // Quit asks, and the program stays until the user answers.
  await tray.click('Quit Pendyx');
  assert.deepEqual(await app.waitFor(QUIT_QUESTION, { message: 'the question before quitting' }),
    ['Quit Pendyx?', 'Keep trying', 'Quit anyway']);
  assert.equal(app.running(), true);
  await clickOn(app, '#btn-cancel-delete');
  await app.waitFor("return !document.getElementById('modal-confirm-delete').classList.contains('open')");

  // Room again: the page saves by itself, and the message goes.
  fs.rmSync(filler);
  await status(app, 'Saved');
  await app.waitFor("return !document.querySelector('#toast-container .toast-item.is-lasting')", { message: 'the message to go' });
  await tray.click('Quit Pendyx');
  assert.deepEqual(await settleWithin(app.exited, scaled(10000), 'still running'), { code: 0, signal: null });
  await app.stop();

  app = run.app = await startApp({ dirs });
  await openPage(app);
  const seen = await look(app);
  assert.ok(seen.editor.endsWith(' before typedfull1'), `after the restart the note ends ${JSON.stringify(seen.editor.slice(-40))}`);

  // Quit anyway: the text is kept outside the store, and the next start
  // offers it as a note of its own (unless the note itself got stored).
  fillUp(filler);
  await typeAtTheEnd(app, ' typedfull2');
  await status(app, 'Not saved');
  await tray.click('Quit Pendyx');
  await app.waitFor(QUIT_QUESTION, { message: 'the question before quitting' });
  fs.rmSync(filler);
  await clickOn(app, '#btn-confirm-delete');
  assert.deepEqual(await settleWithin(app.exited, scaled(10000), 'still running'), { code: 0, signal: null });
  await app.stop();
  app = run.app = await startApp({ dirs });
  await openPage(app);
  const offered = await app.waitFor(`const open = document.getElementById('modal-confirm-delete').classList.contains('open');
    const editor = document.getElementById('note-textarea').value;
    return (open && document.getElementById('delete-modal-title').textContent) || (editor.endsWith(' typedfull2') && 'in the note');`,
  { message: 'the text typed before Quit anyway' });
  t.diagnostic(`after Quit anyway: ${offered}`);
  if (offered !== 'in the note') {
    assert.equal(offered, 'Text kept from the last time');
    await clickOn(app, '#btn-confirm-delete');
    await app.waitFor("return document.getElementById('note-textarea').value.endsWith(' before typedfull1 typedfull2')",
      { message: 'the restored note' });
    assert.match(await app.eval("return document.getElementById('note-title-input').value"), / \(recovered\)$/);
  }
});

// The host's clean-up of deleted text at quit cannot write on a full disk:
// each start until it can says so, and the quit after room came back does it.
test('a full disk at quit: the next start tells that the storage files were not cleaned, and a quit with room cleans them', async (t) => {
  const run = await startThenFillDisk(t);
  if (!run) return;
  const { dirs, data, tray, filler } = run;
  let { app } = run;
  const quit = async () => {
    await tray.click('Quit Pendyx');
    assert.deepEqual(await settleWithin(app.exited, scaled(15000), 'still running'), { code: 0, signal: null });
    await app.stop();
  };
  await quit();
  assert.match(app.stderr(), /Storage clean-up at quit: localstorage\/[^:]+: left as it was/);

  const NOTICE = 'could not finish cleaning its storage files';
  app = run.app = await startApp({ dirs });
  await openPage(app);
  const uncleaned = await app.evalAsync("return (await window.__PENDYX__.invoke('get_data_folder_state')).storageLeftUncleaned");
  assert.ok(uncleaned.includes('localstorage/pendyx_localhost_0.localstorage'), JSON.stringify(uncleaned));
  // Shown as the page starts, before the test watches toasts: read on screen.
  const told = await app.waitFor(`return Array.from(document.querySelectorAll('#toast-container .toast-item'), (n) => n.textContent)
    .find((text) => text.includes(${JSON.stringify(NOTICE)}))`, { message: 'the notice of the clean-up' });
  assert.ok(uncleaned.every((name) => told.includes(name)), `the notice names the files: ${told}`);
  assert.ok(told.includes(data), `the notice says where: ${told}`);
  fs.rmSync(filler);
  await quit();
  const left = (dir) => fs.readdirSync(dir, { recursive: true }).filter((f) => /(\.localstorage|\.sqlite3)-wal$|storage-cleanup-pending/.test(f));
  assert.deepEqual(left(data), []);

  app = run.app = await startApp({ dirs });
  await openPage(app);
  assert.deepEqual(await app.evalAsync("return (await window.__PENDYX__.invoke('get_data_folder_state')).storageLeftUncleaned"), []);
  assert.deepEqual(await app.eval(`return Array.from(document.querySelectorAll('#toast-container .toast-item'), (n) => n.textContent)
    .filter((text) => text.includes(${JSON.stringify(NOTICE)}))`), []);
  assert.ok((await look(app)).editor.endsWith(' before'));
});

// The engine maps its "-shm" index files; a write to a mapped page of an
// immutable file ends the storage process (SIGBUS), which no read-only
// folder does, so those stay writable. They hold no data.
function setImmutable(folder, on) {
  sh('find', folder, '!', '-name', '*-shm', '-exec', 'chattr', on ? '+i' : '-i', '{}', '+');
}

// A mode without write bits stops new files only: the engine keeps its
// files open and goes on writing. The immutable flag stops those writes,
// for root too, where the file system has it.
function canMakeImmutable(dirs) {
  if (!isRoot) return false;
  const file = path.join(dirs.root, 'immutable-check');
  fs.writeFileSync(file, '');
  try {
    sh('chattr', '+i', file);
    sh('chattr', '-i', file);
    return true;
  } catch {
    return false;
  } finally {
    fs.rmSync(file, { force: true });
  }
}

// Fresh folders where files can be made immutable, or null when the test
// was skipped.
function foldersThatCanRefuseWrites(t) {
  const dirs = makeDirs();
  if (canMakeImmutable(dirs)) return dirs;
  dirs.remove();
  t.skip('needs root and a file system with the immutable flag (chattr) to make files refuse writes');
  return null;
}

test('a data folder that refuses writes: the page warns, keeps the text, and writes it once it takes them again', async (t) => {
  const dirs = foldersThatCanRefuseWrites(t);
  if (!dirs) return;
  const data = dataFolder(dirs);
  let app = null;
  let locked = false;
  t.after(async () => {
    if (app) await app.stop();
    if (locked) setImmutable(data, false);
    dirs.remove();
  });
  app = await startApp({ dirs });
  await openPage(app);
  await storeBefore(app);

  setImmutable(data, true);
  locked = true;
  await type(app, ' during');
  await changeSettingDuring(app);
  await assertRefused(app, ' before during');

  setImmutable(data, false);
  locked = false;
  await status(app, 'Saved');
  assert.equal(await lastingMessage(app), null, 'the warning goes once the text is stored');
  await app.stop();
  app = null;
  await assertKeptAfterRestart(dirs, ' before during', 17);
});

// The engine's storage files and their folders unwritable before a start:
// it cannot open them, answers an empty local storage and fails to open
// its IndexedDB database.
function lockStorageFiles(data, on) {
  if (on) {
    sh('find', data, '(', '-name', '*.localstorage*', '-o', '-name', 'IndexedDB.sqlite3*', ')', '-exec', 'chattr', '+i', '{}', '+');
    sh('find', path.join(data, 'localstorage'), path.join(data, 'databases/indexeddb'), '-type', 'd', '-exec', 'chattr', '+i', '{}', '+');
  } else {
    sh('find', data, '-exec', 'chattr', '-i', '{}', '+');
  }
}

test('storage files the engine cannot open: the page says so and where, takes no typing, and writes nothing over them', async (t) => {
  const dirs = foldersThatCanRefuseWrites(t);
  if (!dirs) return;
  const data = dataFolder(dirs);
  const tray = await startTrayHost();
  t.after(() => tray.stop());
  let app = await startApp({ dirs });
  let locked = false;
  t.after(async () => {
    await app.stop();
    if (locked) lockStorageFiles(data, false);
    dirs.remove();
  });
  await openPage(app);
  await type(app, ' before');
  await storeBefore(app);
  const before = await app.evalAsync('return (await window.QorStorage.getNotes()).map((n) => [n.id, n.content])');
  await app.stop();

  lockStorageFiles(data, true);
  locked = true;
  app = await startApp({ dirs });
  const message = await app.waitFor(`return Array.from(document.querySelectorAll('#toast-container .toast-item.is-lasting'),
    (n) => n.textContent).find((text) => text.includes('cannot read your saved notes') && text.includes(arguments[0]))`.replace('arguments[0]', JSON.stringify(data)),
  { timeout: 30000, message: 'the message that the storage cannot be read' });
  t.diagnostic(message);
  assert.equal(await app.eval("return document.getElementById('save-text').textContent"), 'Storage unavailable');

  // Writable again while the page runs: keys typed now must not land in a
  // note that would be stored over the user's library.
  lockStorageFiles(data, false);
  locked = false;
  await app.eval(`window.__keysSeen = 0; document.addEventListener('keydown', () => { window.__keysSeen++; }, true);
    document.getElementById('note-textarea').focus(); return true;`);
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.xdotool('type', '--delay', '20', 'typed over');
  await app.waitFor('return window.__keysSeen === 10', { message: 'the keys to reach the page' });
  assert.equal(await app.eval("return document.getElementById('note-textarea').value"), '');
  await tray.click('Quit Pendyx');
  assert.deepEqual(await settleWithin(app.exited, scaled(15000), 'still running'), { code: 0, signal: null });
  await app.stop();

  app = await startApp({ dirs });
  await openPage(app);
  assert.deepEqual(await app.evalAsync('return (await window.QorStorage.getNotes()).map((n) => [n.id, n.content])'), before);
  assert.equal((await app.evalAsync('return await window.QorStorage.getSettings()')).theme, 'sepia');
  await type(app, ' later');
  await status(app, 'Saved');
});

// A program on fresh folders, stopped and removed after the test; `run.app`
// is the one running.
async function startFresh(t) {
  const run = { dirs: makeDirs(), app: null };
  t.after(async () => {
    if (run.app) await run.app.stop();
    run.dirs.remove();
  });
  run.app = await startApp({ dirs: run.dirs });
  await openPage(run.app);
  return run;
}

// Deletes the engine's IndexedDB folder under the running program, then
// types: the typing is saved, with no warning. Answers the folder.
async function typeAfterDeletingDatabases(app, dirs) {
  const databases = path.join(dataFolder(dirs), 'databases/indexeddb');
  assert.ok(fs.readdirSync(databases).length > 0, 'the page keeps an IndexedDB database');
  fs.rmSync(databases, { recursive: true, force: true });
  await type(app, ' during');
  await status(app, 'Saved', 60000);
  const seen = await look(app);
  assert.ok(seen.stored.endsWith(' before during'), 'the store holds the typing');
  assert.deepEqual(seen.toasts, []);
  return databases;
}

test('IndexedDB files deleted while the program runs: typing goes on being saved and nothing is lost', async (t) => {
  const run = await startFresh(t);
  await storeBefore(run.app);
  await typeAfterDeletingDatabases(run.app, run.dirs);
  await run.app.stop();
  run.app = null;
  // The mirrored alarm settings come back from local storage.
  await assertKeptAfterRestart(run.dirs, ' before during');
});

// A library past local storage's quota lives in IndexedDB only, and so does
// a custom sound of some megabytes.
async function seedLargeLibraryAndSound(app) {
  await seedLargeLibrary(app);
  const failed = await app.evalAsync(`try { const S = window.QorStorage;
    await S.setActiveNoteId('lib_0');
    await S.saveAlarmSettings({ volume: 23, customSoundName: 'long.wav',
      customSoundData: 'data:audio/wav;base64,' + 'A'.repeat(6 * 1024 * 1024) });
    if (!(await S.whenPersisted())) throw new Error('the library was not stored');
    if (localStorage.getItem(S.STORAGE_KEYS.ALARM_SETTINGS) !== null) throw new Error('the sound fitted in local storage');
    return null; } catch (err) { return String(err) + " " + (err && err.name) + " " + (err && err.message); }`);
  assert.equal(failed, null);
}

function libraryAfterRestart(app) {
  return app.evalAsync(`const S = window.QorStorage;
    const notes = await S.getNotes();
    const alarm = await S.getAlarmSettings();
    return { editor: document.getElementById('note-textarea').value, count: notes.length,
      last: (notes.find((n) => n.id === 'lib_2999') || {}).title, volume: alarm.volume,
      sound: (alarm.customSoundData || '').length };`);
}

test('IndexedDB files deleted under a library that lives there: typing is saved into a new database and nothing is lost', async (t) => {
  const run = await startFresh(t);
  await seedLargeLibraryAndSound(run.app);
  await run.app.stop();
  run.app = await startApp({ dirs: run.dirs });
  await openPage(run.app);
  await run.app.waitFor("return document.getElementById('note-textarea').value.startsWith('# Note 0')", { timeout: 30000 });
  await type(run.app, ' before');
  await status(run.app, 'Saved');
  const databases = await typeAfterDeletingDatabases(run.app, run.dirs);
  await run.app.stop();

  run.app = await startApp({ dirs: run.dirs });
  await openPage(run.app);
  const after = await libraryAfterRestart(run.app);
  assert.ok(after.editor.endsWith(' before during'), `after the restart the note ends ${JSON.stringify(after.editor.slice(-40))}`);
  assert.deepEqual({ count: after.count, last: after.last, volume: after.volume, sound: after.sound },
    { count: 3000, last: 'Library note 2999', volume: 23, sound: 22 + 6 * 1024 * 1024 });
  assert.ok(fs.readdirSync(databases).length > 0, 'the engine keeps a new database file');
  await type(run.app, ' later');
  await status(run.app, 'Saved');
});

// Puts text of `length` characters on the clipboard through a copy in the
// page (a field holding it would take the engine long to lay out).
function copyText(app, length) {
  return app.eval(`const text = 'log-'.repeat(Math.ceil(arguments[0] / 4)).slice(0, arguments[0]);
    const put = (e) => { e.clipboardData.setData('text/plain', text); e.preventDefault(); };
    document.addEventListener('copy', put, { once: true });
    return document.execCommand('copy');`, length);
}

// A paste past the one limit for a note's text is refused whole: the note
// keeps its text, in the editor and in the store. (A key typed past the
// limit is tried on the page in Chromium: here a field of 8 MiB costs the
// engine seconds per key.)
test('a paste that would take a note past the text limit is refused whole, and the note keeps its text', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await openPage(app);
  const start = await look(app);
  assert.equal(await copyText(app, 8488899), true);
  await clickOn(app, '#note-textarea');
  await app.xdotool('key', 'ctrl+End');
  await app.xdotool('key', 'ctrl+v');
  const refused = `The paste was not added: the note would hold ${(start.editor.length + 8488899).toLocaleString('en-US')} characters, more than the 8,388,608 a note can hold.`;
  await app.waitFor(`return window.__toastsSeen.includes(${JSON.stringify(refused)})`, { timeout: 30000 });
  const after = await look(app);
  assert.deepEqual([after.editor, after.stored, after.status], [start.editor, start.stored, 'Saved']);
});
