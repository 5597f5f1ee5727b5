'use strict';
// The page's automatic-backup timers with the real store: a check 4 s after
// start-up, then one every minute; a failing backup is shown once and tried
// again at each check.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, pauseClock, CLOCK_START } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const CONFIG = { enabled: true, frequency: 'hourly', autoDownload: true, backupFolder: 'Pendyx-Backups', lastBackupTime: null };

async function openWithSchedule(hostAnswers) {
  return session.open({
    realStorage: true,
    hostAnswers,
    init: async (page) => {
      await page.addInitScript((config) => {
        if (!localStorage.getItem('qornote_auto_backup_config')) localStorage.setItem('qornote_auto_backup_config', JSON.stringify(config));
      }, CONFIG);
      await page.clock.install({ time: CLOCK_START });
      // Time stands still from here, before the page starts.
      await pauseClock(page);
    },
  });
}

const saves = (page) => page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === 'save_backup_to_pc').map((c) => c.args));
const toasts = (page) => page.$$eval('#toast-container .toast-item', (items) => items.map((i) => i.textContent));

test('the first check comes 4 s after start-up and makes the backup that is due', async () => {
  const { page, errors } = await openWithSchedule({ save_backup_to_pc: '/home/user/Downloads/Pendyx-Backups/b.json' });
  await page.waitForFunction(() => document.getElementById('note-title-input'));
  await page.clock.runFor(3800);
  assert.equal((await saves(page)).length, 0, 'nothing before 4 s');
  await page.clock.runFor(400);
  await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === 'save_backup_to_pc'));
  const [args] = await saves(page);
  assert.deepEqual([args.folderPath, args.folderName], [null, 'Pendyx-Backups']);
  assert.match(args.filename, /^pendyx-backup-\d{4}-\d\d-\d\d_\d\d-\d\d\.json$/);
  assert.equal(JSON.parse(args.content).appName, 'Pendyx');
  await page.waitForFunction(() => window.QorStorage.getAutoBackupConfig().then((c) => c.lastBackupTime > 0));
  await page.clock.runFor(60000);
  assert.equal((await saves(page)).length, 1, 'an hourly backup is not due again a minute later');
  assert.deepEqual(errors, []);
});

test('a scheduled backup that fails is shown once and tried again every minute', async () => {
  const { page } = await openWithSchedule({ save_backup_to_pc: { error: 'No space left on device' } });
  await page.waitForFunction(() => document.getElementById('note-title-input'));
  await page.clock.runFor(4200);
  await page.waitForFunction(() => document.querySelector('#toast-container .toast-item'));
  assert.deepEqual(await toasts(page), ['Automatic backup failed: No space left on device']);
  await page.clock.runFor(60000);
  await page.waitForFunction(() => window.__hostCalls.filter((c) => c.cmd === 'save_backup_to_pc').length === 2);
  const config = await page.evaluate(() => window.QorStorage.getAutoBackupConfig());
  assert.equal(config.lastBackupTime, null, 'nothing recorded');
  assert.deepEqual(await toasts(page), [], 'no second toast for the same run of failures');
});
