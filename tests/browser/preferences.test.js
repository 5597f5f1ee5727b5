'use strict';
// The preferences dialog with the real store: every control stores its
// setting and shows it again after a reload; a change that is not stored
// says so and shows the stored value.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, toastShown, waitForPage } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

async function openPreferences(page) {
  await page.click('#btn-open-settings');
  await page.waitForFunction(() => document.getElementById('modal-settings').classList.contains('open'));
}

const clickEl = (page, sel) => page.evaluate((s) => document.querySelector(s).click(), sel);
const isActive = (sel) => `document.querySelector(${JSON.stringify(sel)}).classList.contains('active')`;
const isChecked = (sel, on) => `document.querySelector(${JSON.stringify(sel)}).checked === ${on}`;

// control (how it is changed) → stored setting → what shows after a reload.
const ROWS = [
  { act: (p) => clickEl(p, '.theme-option-card[data-theme="sepia"]'), key: 'theme', value: 'sepia',
    shown: `${isActive('.theme-option-card[data-theme="sepia"]')} && document.body.getAttribute('data-theme') === 'sepia'` },
  { act: (p) => clickEl(p, '.accent-swatch-btn[data-accent="emerald"]'), key: 'accentColor', value: 'emerald',
    shown: isActive('.accent-swatch-btn[data-accent="emerald"]') },
  { act: (p) => clickEl(p, '.font-option-btn[data-font="mono"]'), key: 'fontFamily', value: 'mono',
    shown: isActive('.font-option-btn[data-font="mono"]') },
  { act: (p) => clickEl(p, '.font-size-btn[data-size="16"]'), key: 'fontSize', value: 16,
    shown: isActive('.font-size-btn[data-size="16"]') },
  { act: (p) => clickEl(p, '#btn-tag-mode-scroll'), key: 'tagDisplayMode', value: 'scroll',
    shown: isActive('#btn-tag-mode-scroll') },
  { act: (p) => clickEl(p, '#toggle-setting-typewriter'), key: 'typewriterMode', value: true,
    shown: `${isChecked('#toggle-setting-typewriter', true)} && document.getElementById('note-textarea').classList.contains('typewriter-mode')` },
  { act: (p) => clickEl(p, '#toggle-setting-focus-dimming'), key: 'focusDimming', value: true,
    shown: isChecked('#toggle-setting-focus-dimming', true) },
  { act: (p) => clickEl(p, '#setting-trash-autopurge'), key: 'trashAutoPurge', value: false,
    shown: isChecked('#setting-trash-autopurge', false) },
  { act: (p) => p.selectOption('#setting-trash-purge-days', '30'), key: 'trashPurgeDays', value: 30,
    shown: `document.getElementById('setting-trash-purge-days').value === '30'` },
  { act: (p) => p.selectOption('#setting-vault-autolock', '15min'), key: 'vaultAutoLockTimeout', value: '15min',
    shown: `document.getElementById('setting-vault-autolock').value === '15min'`, toast: 'Auto-lock timeout updated ✓' },
  { act: (p) => clickEl(p, '#toggle-autobackup'), backup: 'enabled', value: true,
    shown: `${isChecked('#toggle-autobackup', true)} && !document.getElementById('autobackup-options-container').classList.contains('disabled')` },
  { act: (p) => p.selectOption('#select-autobackup-freq', 'weekly'), backup: 'frequency', value: 'weekly',
    shown: `document.getElementById('select-autobackup-freq').value === 'weekly' && document.getElementById('row-autobackup-weekly').style.display !== 'none'` },
];

test('every preference control round-trips through a reload', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  // The vault's controls show only with a vault.
  await page.evaluate(() => window.QorStorage.setMasterVault('pass1234', 'my hint', window.QorVaultEngine.generateRecoveryKey()));
  await openPreferences(page);
  await page.waitForFunction(() => !document.getElementById('vault-settings-controls').classList.contains('hidden')
    && document.getElementById('vault-hint-preview').textContent === 'Hint: my hint'
    && document.getElementById('setting-vault-enabled').checked);
  assert.equal(await page.$$eval('#setting-vault-autolock option', (o) => o.length), 5);

  for (const row of ROWS) {
    await row.act(page);
    const label = row.key || row.backup;
    await waitForPage(page, async ({ key, backup, value }) => {
      const S = window.QorStorage;
      const stored = key ? (await S.getSettings())[key] : (await S.getAutoBackupConfig())[backup];
      return stored === value;
    }, { key: row.key, backup: row.backup, value: row.value }).catch((err) => { throw new Error(label + ': ' + err.message); });
    if (row.toast) await toastShown(page, row.toast);
  }
  await page.click('#btn-save-settings-close');
  assert.equal(await page.evaluate(() => document.getElementById('modal-settings').classList.contains('open')), false);

  await page.reload();
  await waitForNote(page);
  await openPreferences(page);
  for (const row of ROWS) {
    assert.equal(await page.evaluate(row.shown), true, 'shown after a reload: ' + (row.key || row.backup));
  }

  // The export button downloads a backup; a click on the backdrop closes.
  await page.evaluate(() => {
    window.downloads = [];
    HTMLAnchorElement.prototype.click = function () { window.downloads.push(this.download); };
  });
  await page.click('#btn-backup-export');
  await page.waitForFunction(() => window.downloads.length === 1);
  assert.match(await page.evaluate(() => window.downloads[0]), /^pendyx-backup-.*\.json$/);
  await page.mouse.click(5, 300);
  await page.waitForFunction(() => !document.getElementById('modal-settings').classList.contains('open'));
  assert.deepEqual(errors, []);
});

test('a preference that is not stored says so and shows the stored value again', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  await openPreferences(page);
  await page.evaluate(() => {
    window.QorStorage.saveSettings = () => Promise.reject(new Error('The store is full'));
  });
  await clickEl(page, '.theme-option-card[data-theme="obsidian"]');
  await toastShown(page, 'Preference not saved: The store is full');
  await page.waitForFunction(() => document.body.getAttribute('data-theme') === 'paper'
    && document.querySelector('.theme-option-card[data-theme="paper"]').classList.contains('active')
    && !document.querySelector('.theme-option-card[data-theme="obsidian"]').classList.contains('active'));

  await clickEl(page, '#toggle-setting-typewriter');
  await page.waitForFunction(() => !document.getElementById('toggle-setting-typewriter').checked
    && !document.getElementById('note-textarea').classList.contains('typewriter-mode'));
  await clickEl(page, '.font-size-btn[data-size="16"]');
  await page.waitForFunction(() => document.querySelector('.font-size-btn[data-size="14"]').classList.contains('active'));
  assert.deepEqual(errors.filter((e) => !/Saving a preference failed/.test(e)), []);
});

test('a restore whose copy no folder takes asks first, above the dialog, and brings the file in clean', async () => {
  const { page, errors } = await session.open({ realStorage: true, hostAnswers: { save_backup_to_pc: { error: 'Read-only file system (os error 30)' } } });
  await waitForNote(page);
  await page.evaluate(async () => {
    await window.QorStorage.saveNote({ id: 'mine', title: 'Mine', content: '# Mine\nbefore the restore' });
    await window.QorStorage.whenPersisted();
  });
  await page.reload();
  await waitForNote(page, 'Mine');
  const toasts = () => page.$$eval('#toast-container .toast-item', (items) => items.map((i) => i.textContent));
  // Written as text: a "__proto__" member, and a General that is renamed and nested.
  const text = `{"notes": [{"id": "mine", "title": "Mine", "content": "# Mine\\nfrom the backup", "tags": [],
      "__proto__": {"pinned": true, "tags": 5, "isLocked": true}}],
    "folders": [{"id": "general", "name": "Hacked", "parentId": "folder-work", "createdAt": 0}]}`;
  const restore = () => page.setInputFiles('#input-backup-file', { name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(text) });
  const asked = () => page.waitForFunction(() => document.getElementById('modal-confirm-delete').classList.contains('open'));
  const stored = () => page.evaluate(async () => (await window.QorStorage.getNoteById('mine')).content);

  await openPreferences(page);
  await restore();
  await asked();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#delete-modal-title, #btn-confirm-delete, #delete-modal-subtext')]
    .map((e) => e.textContent)), ['Restore Without a Copy?', 'Read-only file system (os error 30)', 'Restore Anyway']);
  const onTop = await page.evaluate(async () => {
    await Promise.all(document.getAnimations().map((a) => a.finished));
    const b = document.getElementById('btn-confirm-delete').getBoundingClientRect();
    return document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2).id;
  });
  assert.equal(onTop, 'btn-confirm-delete', 'the question stands above the preferences dialog');
  await page.click('#btn-cancel-delete');
  await toastShown(page, 'Restore cancelled: nothing was changed');
  assert.equal(await stored(), '# Mine\nbefore the restore');

  await restore();
  await asked();
  await page.click('#btn-confirm-delete');
  await toastShown(page, 'Backup restored successfully, without a copy of the data from before');
  await page.waitForFunction(() => document.getElementById('note-textarea').value === '# Mine\nfrom the backup');
  assert.equal(await stored(), '# Mine\nfrom the backup');
  assert.equal(await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === 'save_backup_to_pc').length), 2, 'one try per restore: the default folder');
  const mine = await page.evaluate(async () => {
    const n = await window.QorStorage.getNoteById('mine');
    const general = (await window.QorStorage.getFolders()).find((f) => f.id === 'general');
    return [n.pinned, n.isLocked, n.tags, general.name, general.parentId];
  });
  assert.deepEqual(mine, [undefined, false, [], 'General', null]);
  assert.ok(!(await toasts()).some((t) => /failed/i.test(t)));
  assert.deepEqual(errors, []);
});
