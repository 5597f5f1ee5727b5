'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  openStore, controlledIndexedDB, writeDatabase, readDatabase, slowStore, plain,
} = require('../helpers/store-env');

const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);

const DEFAULTS = {
  theme: 'paper', fontFamily: 'sans', fontSize: 14, autoSaveDelay: 400, editorMode: 'edit',
  activeView: 'notes', noteSortOrder: 'date-desc', taskSortOrder: 'manual', taskFilterChoice: 'all',
  tagDisplayMode: 'wrap', sidebarCollapsed: false, sidebarWidth: 260, trashAutoPurge: true,
  trashPurgeDays: 7, accentColor: 'default', typewriterMode: false, focusDimming: false,
  noteViewMode: 'list', collapsedFolderIds: [], vaultEnabled: false, vaultSalt: null,
  vaultCheckHash: null, vaultHint: '', vaultAutoLockTimeout: 'immediate', desktopLayoutMode: 'default',
};

test('an empty store reads the 25 defaults, and the answer is a copy', async () => {
  const { S } = openStore();
  const settings = await S.getSettings();
  same(settings, DEFAULTS);
  settings.collapsedFolderIds.push('x');
  settings.theme = 'changed';
  same(await S.getSettings(), DEFAULTS);
});

test('a stored record merges over the defaults member by member', async () => {
  const stored = { theme: 'nordic', vaultHint: null, collapsedFolderIds: ['f1'], taskScope: 'today' };
  const { S } = openStore({ local: { qornote_settings: JSON.stringify(stored) } });
  same(await S.getSettings(), { ...DEFAULTS, ...stored });
  const saved = await S.saveSettings({ collapsedFolderIds: ['f2', 'f3'] });
  same(saved.collapsedFolderIds, ['f2', 'f3']);
});

test('a burst of saves over a slow store keeps every change, in call order', async () => {
  const env = openStore();
  const { S } = env;
  slowStore(S);
  const fields = ['theme', 'fontFamily', 'editorMode', 'activeView', 'noteSortOrder', 'taskSortOrder',
    'taskFilterChoice', 'tagDisplayMode', 'accentColor', 'desktopLayoutMode'];
  const calls = fields.map((field, i) => S.saveSettings({ [field]: 'v' + i }));
  assert.equal((await S.getSettings()).desktopLayoutMode, 'v9', 'a read right after sees the change');
  const answers = await Promise.all(calls);
  answers.forEach((answer, i) => {
    fields.forEach((field, j) => {
      if (j <= i) assert.equal(answer[field], 'v' + j, `answer ${i} holds change ${j}`);
    });
  });
  const stored = JSON.parse(env.local().qornote_settings);
  fields.forEach((field, i) => assert.equal(stored[field], 'v' + i));
});

test('the settings queue goes on after a write that fails', async () => {
  const env = openStore();
  const { S } = env;
  const original = S.store.set;
  let failNext = true;
  S.store.set = (items) => {
    if (failNext) { failNext = false; return Promise.reject(new Error('disk gone')); }
    return original(items);
  };
  const warnings = [];
  env.window.console.warn = (...args) => warnings.push(args[0]);
  await assert.rejects(S.saveSettings({ theme: 'sepia' }), /disk gone/, 'a change not stored is no success');
  assert.ok(warnings.includes('saveSettings error:'));
  assert.equal((await S.getSettings()).theme, 'sepia', 'the change stays in the copy');
  await S.saveSettings({ fontSize: 16 });
  const stored = JSON.parse(env.local().qornote_settings);
  assert.equal(stored.theme, 'sepia');
  assert.equal(stored.fontSize, 16);
});

test('settings that cannot be read are not written over', async () => {
  const db = controlledIndexedDB();
  await writeDatabase(db.real, 'qornote_settings', { theme: 'forest', vaultSalt: 'c2FsdA==' });
  db.failOpens = Infinity;
  const env = openStore({ indexedDB: db.factory });
  env.window.console.warn = () => {};
  same(await env.S.getSettings(), DEFAULTS);
  await assert.rejects(env.S.saveSettings({ fontSize: 16 }), { name: 'StorageUnavailableError' });
  await assert.rejects(env.S.saveAlarmSettings({ volume: 5 }), { name: 'StorageUnavailableError' });
  assert.equal(env.local().qornote_settings, undefined);
  db.failOpens = 0;
  const after = env.restart();
  assert.equal((await after.S.getSettings()).vaultSalt, 'c2FsdA==');
});

test('alarm and backup records: defaults, merges and concurrent saves', async () => {
  const env = openStore({ local: { qornote_auto_backup_config: JSON.stringify({ autoDownload: null, day: 3 }) } });
  const { S } = env;
  slowStore(S);
  const config = await S.getAutoBackupConfig();
  assert.equal(config.autoDownload, false);
  assert.equal(config.day, 3);
  assert.equal(config.backupFolder, 'Pendyx-Backups');

  await Promise.all([
    S.saveAlarmSettings({ volume: 10 }),
    S.saveAlarmSettings({ playMode: 'loop' }),
    S.saveAutoBackupConfig({ enabled: true }),
    S.recordAutoBackup('{"version":1}', '1 note, 0 tasks'),
  ]);
  const alarm = await S.getAlarmSettings();
  assert.equal(alarm.volume, 10);
  assert.equal(alarm.playMode, 'loop');
  assert.equal(alarm.soundPreset, 'chime');

  const after = env.restart();
  const saved = await after.S.getAutoBackupConfig();
  const latest = JSON.parse(after.local().qornote_latest_auto_backup);
  assert.equal(saved.enabled, true, 'a backup finishing meanwhile does not revert the control');
  assert.equal(saved.lastBackupTime, latest.timestamp);
  assert.equal(saved.lastBackupSummary, '1 note, 0 tasks');
  assert.deepEqual(Object.keys(latest).sort(), ['summary', 'timestamp'], 'no copy of the document');
  assert.equal((await readDatabase(after.indexedDB, 'qornote_alarm_settings')).playMode, 'loop');
});

// Older versions kept the whole document, notes in the clear, with the
// latest backup: the next start drops it and keeps the time and summary.
test('a latest backup record holding the document loses it at the next start', async () => {
  const old = { timestamp: 1700000000000, summary: '2 notes, 1 task', data: '{"notes":[{"content":"locked since"}]}' };
  const env = openStore({ local: { qornote_latest_auto_backup: JSON.stringify(old) } });
  await env.S.whenPersisted();
  assert.deepEqual(JSON.parse(env.local().qornote_latest_auto_backup), { timestamp: old.timestamp, summary: old.summary });
  assert.doesNotMatch(JSON.stringify(env.local()), /locked since/);
});
