'use strict';
// Backups by hand and on schedule: when one is due, what is handed to the
// host, what is recorded, how failures show, the section's controls.
// Local times are Tokyo's (no daylight saving), so UTC and local dates differ
// just after local midnight.
process.env.TZ = 'Asia/Tokyo';
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore, plain } = require('../helpers/store-env');
const { EDITOR_UI_SCRIPTS } = require('../helpers/page-env');
const { libraryRecords, asLocal, storedBytes, withoutTime } = require('../helpers/backup-fixture');

const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);
const at = (y, mo, d, h, mi) => new Date(y, mo - 1, d, h, mi).getTime();
const MIN = 60000;

const SECTION = `
  <input type="checkbox" id="toggle-autobackup">
  <div id="autobackup-options-container" class="disabled">
    <select id="select-autobackup-freq">
      <option value="hourly">Hourly</option><option value="4hours">4h</option>
      <option value="daily" selected>Daily</option><option value="weekly">Weekly</option>
    </select>
    <div id="row-autobackup-daily"><input type="text" id="input-autobackup-daily-time"></div>
    <div id="row-autobackup-weekly"><select id="select-autobackup-weekday">
      <option value="0">Sun</option><option value="1" selected>Mon</option><option value="2">Tue</option></select>
      <input type="text" id="input-autobackup-weekly-time"></div>
    <input type="checkbox" id="toggle-autobackup-download">
    <div id="row-autobackup-folder"><input id="input-autobackup-folder" value="Pendyx-Backups">
      <button id="btn-choose-pc-folder">Choose Folder on PC...</button><span id="label-chosen-folder"></span></div>
    <span id="autobackup-status-dot"></span><span id="autobackup-status-text">Auto Backup: Off</span>
    <button id="btn-backup-now">Backup Now</button>
  </div>
  <button id="btn-backup-export">Export JSON Backup</button>
  <input type="file" id="input-backup-file" accept=".json">`;

const PAGE_MARKUP = fs.readFileSync(path.join(__dirname, '../../src/index.html'), 'utf8')
  .replace(/^[\s\S]*?<html[^>]*>/, '').replace(/<\/html>[\s\S]*$/, '').replace(/<script\b[^>]*><\/script>/g, '');

const ELEMENT_IDS = {
  toggle: 'toggle-autobackup', optionsContainer: 'autobackup-options-container', frequency: 'select-autobackup-freq',
  dailyRow: 'row-autobackup-daily', dailyTime: 'input-autobackup-daily-time', weeklyRow: 'row-autobackup-weekly',
  weekday: 'select-autobackup-weekday', weeklyTime: 'input-autobackup-weekly-time', downloadToggle: 'toggle-autobackup-download',
  folderRow: 'row-autobackup-folder', folderInput: 'input-autobackup-folder', chooseFolderButton: 'btn-choose-pc-folder',
  chosenFolderLabel: 'label-chosen-folder', statusDot: 'autobackup-status-dot', statusText: 'autobackup-status-text',
  backupNowButton: 'btn-backup-now', exportButton: 'btn-backup-export', restoreInput: 'input-backup-file',
};

/**
 * A store with the library and the backup operations, a hand-set clock, a
 * fake host (`host.answer(cmd, args)` decides each answer) and the toasts.
 */
function openBackups(options = {}) {
  const env = openStore({
    local: asLocal({ ...libraryRecords(), ...(options.records || {}) }),
    scripts: [...(options.withoutDownloads ? [] : EDITOR_UI_SCRIPTS), 'shared/settings-controller.js',
      ...(options.page ? ['shared/dialog-layer.js', 'shared/modals-controller.js'] : [])],
    beforeScripts(window) {
      // options.page: the page's own markup (the section and the confirm dialog) and its dialogs.
      if (options.page) window.document.documentElement.innerHTML = PAGE_MARKUP;
      else window.document.body.innerHTML = SECTION;
    },
  });
  const { window } = env;
  window.console.warn = () => {};
  window.console.error = () => {};
  const clock = { now: options.now || at(2026, 2, 3, 9, 5) };
  window.Date.now = () => clock.now;
  const toasts = [];
  const calls = [];
  const host = {
    answer: options.answer || ((cmd, args) => (cmd === 'save_backup_to_pc' ? '/home/me/Downloads/' + args.folderName + '/' + args.filename : null)),
  };
  const invoke = async (cmd, args) => { calls.push([cmd, args]); return host.answer(cmd, args); };
  const els = Object.fromEntries(Object.entries(ELEMENT_IDS).map(([k, id]) => [k, window.document.getElementById(id)]));
  const C = window.QorSettingsController;
  C.initBackups(options.noElements ? {} : els, {
    showToast: (m) => toasts.push(m),
    invoke: options.noHost ? null : invoke,
    onBackupRestored: options.onBackupRestored,
  });
  return { ...env, C, clock, toasts, calls, host, els, saves: () => calls.filter((c) => c[0] === 'save_backup_to_pc') };
}

const settle = (env) => new Promise((resolve) => env.window.setTimeout(resolve, 0)).then(() => env.S.whenPersisted());
const until = (check) => new Promise((resolve) => { const poll = () => (check() ? resolve() : setTimeout(poll, 5)); poll(); });

test('when a backup is due', () => {
  const { C } = openBackups();
  const mon20 = at(2026, 2, 2, 20, 0);
  const rows = [
    ['hourly, 59 minutes after the last', { frequency: 'hourly' }, at(2026, 2, 3, 10, 0), at(2026, 2, 3, 9, 1), false],
    ['hourly, 60 minutes after the last', { frequency: 'hourly' }, at(2026, 2, 3, 10, 0), at(2026, 2, 3, 9, 0), true],
    ['every 4 hours, a minute short', { frequency: '4hours' }, at(2026, 2, 3, 13, 0) - MIN, at(2026, 2, 3, 9, 0), false],
    ['every 4 hours, on the hour', { frequency: '4hours' }, at(2026, 2, 3, 13, 0), at(2026, 2, 3, 9, 0), true],
    ['daily, started at 21:30, last yesterday', { frequency: 'daily', time: '20:00' }, at(2026, 2, 3, 21, 30), at(2026, 2, 2, 20, 0), true],
    ['daily, started at 19:00, last yesterday', { frequency: 'daily', time: '20:00' }, at(2026, 2, 3, 19, 0), at(2026, 2, 2, 20, 0), false],
    ['daily, a manual backup at 09:00 today counts', { frequency: 'daily', time: '20:00' }, at(2026, 2, 3, 20, 30), at(2026, 2, 3, 9, 0), false],
    ['daily, never backed up, at the time', { frequency: 'daily' }, at(2026, 2, 3, 20, 0), null, true],
    ['weekly Monday, the following Sunday', { frequency: 'weekly', day: 1, time: '20:00' }, at(2026, 2, 8, 21, 0), mon20, false],
    ['weekly Monday, next Monday before the time', { frequency: 'weekly', day: 1, time: '20:00' }, at(2026, 2, 9, 19, 59), mon20, false],
    ['weekly Monday, next Monday at the time', { frequency: 'weekly', day: 1, time: '20:00' }, at(2026, 2, 9, 20, 0), mon20, true],
    ['weekly, missed on its day waits for the next one', { frequency: 'weekly', day: 1 }, at(2026, 2, 10, 9, 0), mon20, false],
    ['weekly, the day as text', { frequency: 'weekly', day: '2', time: '08:00' }, at(2026, 2, 3, 9, 0), null, true],
    ['a time that does not parse, daily', { frequency: 'daily', time: '8pm' }, at(2026, 2, 3, 23, 0), null, false],
    ['a time that does not parse, weekly', { frequency: 'weekly', day: 2, time: '25:00' }, at(2026, 2, 3, 23, 0), null, false],
    ['switched off', { enabled: false, frequency: 'hourly' }, at(2026, 2, 3, 23, 0), null, false],
    ['an unknown frequency', { frequency: 'off' }, at(2026, 2, 3, 23, 0), null, false],
    ['hourly, last backup a day in the future', { frequency: 'hourly' }, at(2026, 2, 3, 10, 0), at(2026, 2, 4, 10, 0), true],
    ['weekly, last backup in the future', { frequency: 'weekly', day: 1 }, at(2026, 2, 9, 20, 0), at(2026, 3, 2, 20, 0), true],
  ];
  for (const [name, config, now, last, due] of rows) {
    assert.equal(C.isBackupDue({ enabled: true, ...config, lastBackupTime: last }, now), due, name);
  }
  assert.equal(C.isBackupDue(null, Date.now()), false);
});

test('names and summaries of backups', () => {
  const { C } = openBackups();
  // 00:30 in Tokyo on 3 February is still 2 February in UTC.
  const justAfterMidnight = new Date(Date.UTC(2026, 1, 2, 15, 30));
  assert.equal(justAfterMidnight.getHours(), 0, 'the local time zone is Tokyo');
  assert.equal(C.manualBackupName(justAfterMidnight), 'pendyx-backup-2026-02-02.json');
  assert.equal(C.backupFileName(justAfterMidnight), 'pendyx-backup-2026-02-03_00-30.json');
  assert.equal(C.backupFileName(new Date(at(2026, 2, 3, 9, 5))), 'pendyx-backup-2026-02-03_09-05.json');
  same([0, 1, 2].map((n) => C.backupSummary(n, 3 - n)), ['0 notes, 3 tasks', '1 note, 2 tasks', '2 notes, 1 task']);
});

test('a backup hands the document to the host, then records it', async () => {
  const rows = [
    ['the typed folder', { backupFolder: 'Mine' }, { folderPath: null, folderName: 'Mine' }, 'Backup saved directly to Downloads/Mine!'],
    ['a picked folder', { customFolderPath: '/mnt/usb/keep', customFolderName: 'keep', backupFolder: 'keep' }, { folderPath: '/mnt/usb/keep', folderName: 'keep' }, 'Backup saved directly to PC folder: keep!'],
    ['nothing set', { backupFolder: '' }, { folderPath: null, folderName: 'Pendyx-Backups' }, 'Backup saved directly to Downloads/Pendyx-Backups!'],
  ];
  for (const [name, folder, expected, toast] of rows) {
    const env = openBackups();
    await env.S.saveAutoBackupConfig({ autoDownload: true, ...folder });
    assert.equal(await env.C.executeDesktopBackup(true), true, name);
    const [[cmd, args]] = env.saves();
    same([cmd, args.folderPath, args.folderName, args.filename], ['save_backup_to_pc', expected.folderPath, expected.folderName, 'pendyx-backup-2026-02-03_09-05.json'], name);
    same(withoutTime(args.content), withoutTime(await env.S.exportBackupJSON()), name + ': the backup file');
    const latest = (await env.S.storageGet('qornote_latest_auto_backup')).qornote_latest_auto_backup;
    same(latest, { timestamp: env.clock.now, summary: '3 notes, 2 tasks' }, name + ': the time and summary, no copy');
    const config = await env.S.getAutoBackupConfig();
    same([config.lastBackupTime, config.lastBackupSummary], [env.clock.now, '3 notes, 2 tasks'], name);
    same(env.toasts, [toast], name);
  }
  // By hand with no file to write (saving to disk off, or no host), or a
  // host that names no file: no success is claimed and nothing is recorded.
  const noFile = [
    ['saving to disk off', { config: { autoDownload: false } }, 'No backup file was written: "Save backup files to disk" is off', 0],
    ['no host', { noHost: true, config: { autoDownload: true } }, 'No backup file was written: saving files needs the desktop program', 0],
    ['a host that answers no path', { answer: () => null, config: { autoDownload: true } },
      'Backup failed: the program did not say where the backup file was written', 1],
  ];
  for (const [name, options, toast, saves] of noFile) {
    const env = openBackups(options);
    await env.S.saveAutoBackupConfig({ enabled: true, ...options.config });
    env.els.backupNowButton.click();
    await until(() => env.toasts.length > 0 && !env.els.backupNowButton.disabled);
    same([env.saves().length, env.toasts], [saves, [toast]], name);
    assert.equal((await env.S.getAutoBackupConfig()).lastBackupTime, null, name);
    assert.equal((await env.S.storageGet('qornote_latest_auto_backup')).qornote_latest_auto_backup, undefined, name);
  }
  // Scheduled with saving to disk off: recorded in the store only.
  const env = openBackups();
  await env.S.saveAutoBackupConfig({ autoDownload: false });
  assert.equal(await env.C.executeDesktopBackup(false), true);
  same([env.saves().length, env.toasts], [0, []]);
  assert.equal((await env.S.getAutoBackupConfig()).lastBackupTime, env.clock.now);
});

test('a scheduled backup that fails records nothing, is shown, and is tried again', async () => {
  const env = openBackups({ answer: () => { throw new Error('No space left on device'); } });
  const yesterday = at(2026, 2, 2, 8, 0);
  await env.S.saveAutoBackupConfig({ enabled: true, frequency: 'hourly', autoDownload: true, lastBackupTime: yesterday });
  await settle(env);
  const before = await storedBytes(env);
  await env.C.checkDesktopAutoBackup();
  await env.C.checkDesktopAutoBackup();
  assert.equal(env.saves().length, 2, 'due again at the next check');
  assert.equal(await storedBytes(env), before, 'nothing recorded');
  same(env.toasts, ['Automatic backup failed: No space left on device'], 'one toast per run of failures');
  assert.match(env.els.statusText.textContent, /^Active \(Hourly\) • Last: .* • Last backup failed: No space left on device$/);

  env.host.answer = (cmd, args) => '/x/' + args.filename;
  env.clock.now += MIN;
  await env.C.checkDesktopAutoBackup();
  assert.equal((await env.S.getAutoBackupConfig()).lastBackupTime, env.clock.now);
  assert.doesNotMatch(env.els.statusText.textContent, /failed/);
  assert.equal(env.toasts.length, 1, 'a scheduled backup that works shows no toast');
  await env.C.checkDesktopAutoBackup();
  assert.equal(env.saves().length, 3, 'not due again a minute later');
});

test('"Backup Now" shows the failure and gives the button back', async () => {
  const env = openBackups({ answer: () => Promise.reject(new Error('folderName "a:b" is not allowed')) });
  await env.S.saveAutoBackupConfig({ enabled: true, autoDownload: true });
  const button = env.els.backupNowButton;
  button.click();
  same([button.disabled, button.textContent], [true, 'Backing up...']);
  await until(() => !button.disabled);
  same([button.disabled, button.textContent], [false, 'Backup Now']);
  same(env.toasts, ['Backup failed: folderName "a:b" is not allowed']);
  assert.equal((await env.S.getAutoBackupConfig()).lastBackupTime, null);
});

const fire = (el, type) => el.dispatchEvent(new el.ownerDocument.defaultView.Event(type));

test('the section shows the stored settings and saves what the controls change', async () => {
  const env = openBackups();
  const { els, S, C } = env;
  await S.saveAutoBackupConfig({ enabled: false, frequency: 'weekly', day: 2, time: '07:15', autoDownload: false, backupFolder: 'Mine', lastBackupTime: at(2026, 2, 2, 8, 0) });
  await C.loadAutoBackupSettings();
  same([els.toggle.checked, els.optionsContainer.classList.contains('disabled'), els.optionsContainer.hasAttribute('inert'), els.frequency.value, els.weekday.value, els.dailyTime.value, els.weeklyTime.value],
    [false, true, true, 'weekly', '2', '7:15 AM', '7:15 AM']);
  same([els.downloadToggle.checked, els.folderRow.style.display, els.dailyRow.style.display, els.weeklyRow.style.display], [false, 'none', 'none', '']);
  assert.match(els.statusText.textContent, /^Auto Backup: Off • Last: 08:00\b/);
  same([els.chosenFolderLabel.textContent, els.chosenFolderLabel.title], ['Downloads/Mine', 'Downloads/Mine']);

  els.toggle.checked = true;
  fire(els.toggle, 'change');
  await settle(env);
  const on = await S.getAutoBackupConfig();
  same([on.enabled, on.frequency, on.autoDownload], [true, 'weekly', true], 'switching on saves saving to disk too');
  same([els.downloadToggle.checked, els.folderRow.style.display, els.optionsContainer.classList.contains('disabled'), els.optionsContainer.hasAttribute('inert')],
    [true, '', false, false]);
  assert.match(els.statusText.textContent, /^Active \(Weekly on Tue at 7:15 AM\)/);
  assert.ok(els.statusDot.classList.contains('active'));

  // The time is read as people type it and shown as every time in the app is.
  // A text that names no time saves nothing and is marked.
  for (const [typed, daily, weekly, stored, invalid] of [
    ['645p', '6:45 PM', '6:45 PM', '18:45', null],
    ['06:05', '6:05 AM', '6:05 AM', '06:05', null],
    ['soon', 'soon', '6:05 AM', '06:05', 'true'],
  ]) {
    els.dailyTime.value = typed;
    fire(els.dailyTime, 'change');
    await settle(env);
    same([els.dailyTime.value, els.weeklyTime.value, (await S.getAutoBackupConfig()).time, els.dailyTime.getAttribute('aria-invalid')],
      [daily, weekly, stored, invalid], typed);
  }
  assert.match(els.statusText.textContent, /^Active \(Weekly on Tue at 6:05 AM\)/);

  // A picked folder, then a typed name: the typed name drops the picked one.
  env.host.answer = () => '  C:\\Users\\me\\Backups\\  ';
  els.chooseFolderButton.click();
  await settle(env);
  const picked = await S.getAutoBackupConfig();
  same([picked.customFolderPath, picked.customFolderName, els.folderInput.value], ['C:\\Users\\me\\Backups\\', 'Backups', 'Backups']);
  same([els.chosenFolderLabel.textContent, els.chosenFolderLabel.title], ['PC: Backups', 'Local PC Folder: C:\\Users\\me\\Backups\\']);
  els.folderInput.value = 'D:\\stuff\\..\\Keep';
  fire(els.folderInput, 'change');
  await settle(env);
  const typed = await S.getAutoBackupConfig();
  same([typed.backupFolder, typed.customFolderName, typed.customFolderPath, els.folderInput.value], ['stuff/Keep', '', '', 'stuff/Keep']);
  same(els.chosenFolderLabel.textContent, 'Downloads/stuff/Keep');

  env.host.answer = () => null;
  els.chooseFolderButton.click();
  await settle(env);
  same((await S.getAutoBackupConfig()).backupFolder, 'stuff/Keep', 'a cancelled picker changes nothing');
  env.host.answer = () => { throw new Error('portal gone'); };
  els.chooseFolderButton.click();
  await settle(env);
  same(env.toasts, ['Auto backup enabled', 'PC backup folder connected: Backups', 'Folder selection cancelled']);
});

test('a restore by hand: the copy first, then the toast naming it; failures as messages', async () => {
  let refreshed = 0;
  const env = openBackups({ onBackupRestored: () => { refreshed += 1; } });
  const { C, S, window } = env;
  await S.saveAutoBackupConfig({ backupFolder: 'Safe' });
  const before = withoutTime(await S.exportBackupJSON());
  const file = (text) => new window.File([text], 'backup.json', { type: 'application/json' });
  const callbacks = { showToast: (m) => env.toasts.push(m), onSuccess: () => { refreshed += 1; } };

  await C.restoreJsonBackup(file(JSON.stringify({ notes: [{ id: 'n1', title: 'Restored', content: 'r' }] })), S, callbacks);
  const [[, copy]] = env.saves();
  same([copy.folderName, copy.filename, copy.keepExisting], ['Safe', 'pendyx-before-restore-2026-02-03_09-05-00.json', true],
    'a copy never replaces a file of its name');
  same(withoutTime(copy.content), before, 'the copy holds the data from before');
  same(env.toasts, ['Backup restored successfully. The data from before the restore was saved to /home/me/Downloads/Safe/pendyx-before-restore-2026-02-03_09-05-00.json']);
  same([refreshed, (await S.getNotes())[0].title], [1, 'Restored']);

  env.toasts.length = 0;
  const unchanged = await storedBytes(env);
  await C.restoreJsonBackup(file('{"tasks": [{"id": 1, "text": null}]}'), S, callbacks);
  same(env.toasts, ['Restore failed: Invalid Pendyx backup format: task 1 (id "1"): "text" is not text']);
  assert.equal(await storedBytes(env), unchanged);
  same(env.saves().length, 1, 'no copy for a file that is refused');

  env.toasts.length = 0;
  env.host.answer = (cmd, args) => '/x/' + args.filename;
  await C.restoreJsonBackup(file('{"notes": []}'), S, { ...callbacks, onSuccess: () => { throw new Error('no view'); } });
  same(env.toasts, ['Backup restored successfully. The data from before the restore was saved to /x/pendyx-before-restore-2026-02-03_09-05-00.json',
    'The backup was restored, but the page could not be refreshed: reopen Pendyx to see it']);
  await C.restoreJsonBackup(null, S, callbacks);
  assert.equal(env.toasts.length, 2, 'no file: nothing happens');

  env.toasts.length = 0;
  const long = { id: 'big', title: 'Log', content: 'y'.repeat(S.MAX_TEXT_LENGTH + 1) };
  await C.restoreJsonBackup(file(JSON.stringify({ notes: [long, { id: 'n3', title: 'Three', content: '3' }] })), S, callbacks);
  same(env.toasts, ['Backup restored successfully. The data from before the restore was saved to /x/pendyx-before-restore-2026-02-03_09-05-00.json'
    + '. 1 note was left out: longer than the 8,388,608 characters a note can hold']);
  same([await S.getNoteById('big'), (await S.getNoteById('n3')).title], [null, 'Three']);
});

test('a copy the backup folder refuses goes to the default folder; when none takes it, the user decides', async () => {
  const COPY = 'pendyx-before-restore-2026-02-03_09-05-00.json';
  const picked = { customFolderPath: '/media/usb/gone', customFolderName: 'gone', backupFolder: 'gone' };
  const rows = [
    // [name, backup settings, refused (save arguments → true), the user's answer, folders tried, toast]
    ['a picked folder that is gone; saving to disk switched off', { ...picked, autoDownload: false }, (a) => a.folderPath !== null, null,
      [['/media/usb/gone', 'gone'], [null, 'Pendyx-Backups']],
      'Backup restored successfully. The data from before the restore was saved to /home/me/Downloads/Pendyx-Backups/' + COPY],
    ['a named folder and the default one refuse, and the user cancels', { backupFolder: 'Safe' }, () => true, '#btn-cancel-delete',
      [[null, 'Safe'], [null, 'Pendyx-Backups']], 'Restore cancelled: nothing was changed'],
    ['the default folder refuses, and the user closes the dialog', {}, () => true, '#btn-close-delete-modal',
      [[null, 'Pendyx-Backups']], 'Restore cancelled: nothing was changed'],
    ['both refuse, and the user restores anyway', picked, () => true, '#btn-confirm-delete',
      [['/media/usb/gone', 'gone'], [null, 'Pendyx-Backups']], 'Backup restored successfully, without a copy of the data from before'],
  ];
  for (const [name, config, refused, answer, tried, toast] of rows) {
    const env = openBackups({ page: true });
    const { C, S, window } = env;
    const doc = window.document;
    await S.saveAutoBackupConfig(config);
    env.host.answer = (cmd, args) => {
      if (refused(args)) throw new Error(args.folderPath ? 'Not a directory (os error 20)' : 'Read-only file system (os error 30)');
      return '/home/me/Downloads/' + args.folderName + '/' + args.filename;
    };
    const before = await storedBytes(env);
    const restoring = C.restoreJsonBackup(new window.File([JSON.stringify({ notes: [{ id: 'n1', title: 'Restored', content: 'r' }] })], 'b.json'), S,
      { showToast: (m) => env.toasts.push(m) });
    const dialog = doc.getElementById('modal-confirm-delete');
    if (answer) {
      while (!dialog.classList.contains('open')) await new Promise((resolve) => window.setTimeout(resolve, 5));
      same([doc.getElementById('delete-modal-title').textContent, doc.getElementById('btn-confirm-delete').textContent],
        ['Restore Without a Copy?', 'Restore Anyway'], name);
      assert.match(doc.getElementById('delete-modal-subtext').textContent, /Read-only file system \(os error 30\)$/, name + ': says why');
      doc.querySelector(answer).click();
    }
    await restoring;
    same(env.saves().map(([, a]) => [a.folderPath, a.folderName]), tried, name);
    same(env.saves().map(([, a]) => a.filename), tried.map(() => COPY), name);
    same(env.toasts, [toast], name);
    assert.equal(dialog.classList.contains('open'), false, name);
    const notes = await S.getNotes();
    if (/cancel/.test(toast)) assert.equal(await storedBytes(env), before, name + ': nothing changed');
    else assert.equal(notes[0].title, 'Restored', name + ': restored');
  }
});

test('the manual download: a JSON file under the UTC date, then the toast', async () => {
  const env = openBackups({ now: Date.UTC(2026, 1, 2, 15, 30) });
  const { window, C, S } = env;
  let blob = null;
  const revoked = [];
  window.URL.createObjectURL = (b) => { blob = b; return 'blob:backup'; };
  window.URL.revokeObjectURL = (u) => revoked.push(u);
  const clicked = [];
  // The link is clicked detached from the page, as WebKitGTK needs.
  window.HTMLAnchorElement.prototype.click = function () { clicked.push([this.download, this.getAttribute('href')]); };
  await C.exportJsonBackup(S, (m) => env.toasts.push(m));
  same(clicked, [['pendyx-backup-2026-02-02.json', 'blob:backup']]);
  same([blob.type, revoked, env.toasts], ['application/json;charset=utf-8', ['blob:backup'], ['Backup JSON exported']]);
  const text = await new Promise((resolve) => { const r = new window.FileReader(); r.onload = () => resolve(r.result); r.readAsText(blob); });
  same(withoutTime(text), withoutTime(await S.exportBackupJSON()));
  await C.exportJsonBackup({}, (m) => env.toasts.push(m));
  assert.equal(env.toasts.length, 1, 'a store without the export does nothing');

  const bare = openBackups({ withoutDownloads: true });
  await bare.C.exportJsonBackup(bare.S, (m) => bare.toasts.push(m));
  same(bare.toasts, ['Backup export failed: downloads are not available']);
});
