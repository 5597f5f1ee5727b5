'use strict';
// The Master Vault's lock screen and dialogs in the real page, with the real
// store and Chromium's Web Crypto.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, withFakeClock, pauseClock, toastShown } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const BODY = 'the secret line 4471';

// The lock item lives in the toolbar's note-more menu.
async function clickLockItem(page) {
  await page.click('#btn-note-more');
  await page.click('#btn-toggle-lock-note');
}

async function openDiary(page) {
  await waitForNote(page);
  await page.evaluate(async (body) => {
    const note = await window.QorStorage.saveNote({ title: 'Diary', content: body });
    await window.QorStorage.setActiveNoteId(note.id);
    await window.QorNotesController.renderNotesList();
  }, BODY);
  await page.click('#notes-list .note-item-card:has-text("Diary") .note-card-preview');
  await waitForNote(page, 'Diary');
}

// A vault set up without the dialogs, with the Diary locked and nothing unlocked.
async function lockedDiary(page) {
  await openDiary(page);
  await page.evaluate(async () => {
    const S = window.QorStorage;
    await S.setMasterVault('pass1234', '', window.QorVaultEngine.generateRecoveryKey());
    const diary = (await S.getNotes()).find((n) => n.title === 'Diary');
    await S.lockNoteById(diary.id);
    window.QorVaultEngine.lockAllNotesNow();
  });
}

const isOpen = (page, id) => page.evaluate((i) => document.getElementById(i).classList.contains('open'), id);
const isShown = (page, sel) => page.evaluate((s) => !document.querySelector(s).classList.contains('hidden'), sel);
const textOf = (page, sel) => page.evaluate((s) => document.querySelector(s).textContent, sel);

async function waitLockScreen(page, shown) {
  await page.waitForFunction((want) => {
    const screen = document.getElementById('editor-lock-screen');
    return screen && screen.classList.contains('hidden') === !want;
  }, shown);
}

// Everything the page has stored, in every tier, as one text.
async function storedText(page) {
  return page.evaluate(async () => {
    const parts = [JSON.stringify(Object.assign({}, localStorage)), JSON.stringify(Object.assign({}, sessionStorage))];
    for (const info of await indexedDB.databases()) {
      const db = await new Promise((resolve, reject) => {
        const r = indexedDB.open(info.name);
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      for (const name of db.objectStoreNames) {
        const all = await new Promise((resolve, reject) => {
          const r = db.transaction(name).objectStore(name).getAll();
          r.onsuccess = () => resolve(r.result);
          r.onerror = () => reject(r.error);
        });
        parts.push(JSON.stringify(all));
      }
      db.close();
    }
    return parts.join('\n');
  });
}

test('a note locked before any vault: set-up, lock screen, unlock by password and by recovery key, change, removal', async () => {
  const consoleLines = [];
  const { page, errors } = await session.open({ realStorage: true });
  page.on('console', (m) => consoleLines.push(m.text()));
  await openDiary(page);

  // No vault yet: the lock item asks for a new password.
  await clickLockItem(page);
  await page.waitForFunction(() => document.getElementById('modal-vault-setup').classList.contains('open'));
  assert.equal(await textOf(page, '#vault-setup-modal-title'), 'Set Password to Lock Note');
  await page.fill('#input-vault-password', 'abc');
  await page.fill('#input-vault-confirm-password', 'abc');
  await page.click('#btn-save-vault-setup');
  await page.waitForFunction(() => document.getElementById('vault-setup-error').textContent === 'Password must be at least 4 characters / digits.');
  assert.equal(await page.evaluate(() => window.QorStorage.isVaultConfigured()), false, 'a short password stores nothing');

  await page.fill('#input-vault-password', 'pass1234');
  await page.fill('#input-vault-confirm-password', 'pass1234');
  await page.fill('#input-vault-hint', '<b>my cat</b>');
  await page.click('#btn-save-vault-setup');
  await page.waitForFunction(() => document.getElementById('modal-vault-recovery-display').classList.contains('open'));
  const key = (await textOf(page, '#display-recovery-key-text')).trim();
  assert.match(key, /^PDYX(-[2-9A-HJ-NP-Z]{4}){4}$/);
  // Nothing is stored before the user holds the key; the key takes the set-up dialog's place.
  assert.equal(await isOpen(page, 'modal-vault-setup'), false);
  assert.equal(await page.evaluate(() => window.QorStorage.isVaultConfigured()), false);
  // The key file goes through the page's one download helper; without it the user is told to copy the key.
  const download = await page.evaluate(() => {
    const names = [];
    const toasts = [];
    const lastToast = () => [...document.querySelectorAll('.toast-item')].map((t) => t.textContent).pop();
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () { names.push(this.download); };
    const ui = window.QorEditorUIController;
    const helper = ui.downloadText;
    try {
      delete ui.downloadText;
      document.getElementById('btn-download-recovery-key').click();
      toasts.push(lastToast());
      ui.downloadText = helper;
      document.getElementById('btn-download-recovery-key').click();
      toasts.push(lastToast());
    } finally {
      ui.downloadText = helper;
      HTMLAnchorElement.prototype.click = click;
    }
    return { names, toasts };
  });
  assert.equal(download.names.length, 1);
  assert.match(download.names[0], /^pendyx-recovery-key-\d+\.txt$/);
  assert.deepEqual(download.toasts, ['Download failed. Please copy the key instead.', 'Recovery key downloaded 💾']);
  // The key leaves the page when its dialog closes; then the vault is set up and the note locked.
  await page.click('#btn-ack-recovery-key');
  assert.equal((await textOf(page, '#display-recovery-key-text')).trim(), 'PDYX-XXXX-XXXX-XXXX-XXXX');
  await toastShown(page, 'Note locked with Master Password 🔒');
  assert.equal(await isOpen(page, 'modal-vault-setup'), false);
  assert.deepEqual(await page.evaluate(() => ['input-vault-password', 'input-vault-confirm-password', 'input-vault-hint']
    .map((id) => document.getElementById(id).value)), ['', '', ''], 'set-up fields emptied on close');

  // The lock screen covers the editor; the card shows the title only.
  await waitLockScreen(page, true);
  assert.equal(await isShown(page, '#edit-pane'), false);
  assert.equal(await page.inputValue('#note-textarea'), '');
  await page.waitForFunction(() => !!document.querySelector('#notes-list .note-item-card .note-lock-badge'));
  const card = await textOf(page, '#notes-list .note-item-card:has(.note-lock-badge)');
  assert.ok(card.includes('Diary') && !card.includes(BODY), card);
  // The hint is text.
  await page.waitForFunction(() => document.getElementById('vault-hint-display').textContent === 'Hint: <b>my cat</b>');
  assert.equal(await page.evaluate(() => document.querySelector('#vault-hint-display b')), null);

  // Wrong password, then the right one.
  await page.evaluate(() => { window.keyBefore = window.QorVaultEngine.getActiveMasterKey(); });
  await page.fill('#vault-unlock-input', 'wrong-one');
  await page.click('#btn-vault-unlock');
  await page.waitForFunction(() => document.getElementById('lock-error-msg').textContent === 'Incorrect password. Please try again.');
  assert.equal(await page.evaluate(() => window.QorVaultEngine.getActiveMasterKey() === window.keyBefore), true, 'a wrong password leaves the key');
  assert.equal(await page.evaluate(() => document.activeElement.id + ':' + document.activeElement.selectionEnd), 'vault-unlock-input:9', 'the wrong text is selected');
  await page.fill('#vault-unlock-input', 'pass1234');
  await page.press('#vault-unlock-input', 'Enter');
  await toastShown(page, 'Note unlocked ✓');
  await waitLockScreen(page, false);
  assert.equal(await page.inputValue('#note-textarea'), BODY);
  assert.equal(await page.inputValue('#vault-unlock-input'), '');
  assert.equal(await isShown(page, '#btn-lock-now-raw'), true);
  assert.equal(await textOf(page, '#lbl-toggle-lock-note'), 'Remove Password Lock');

  // Lock Now, then open it with the recovery key typed loosely.
  await page.click('#btn-lock-now-raw');
  await toastShown(page, 'Note locked 🔒');
  await waitLockScreen(page, true);
  await page.click('#btn-open-recovery-prompt');
  await page.fill('#input-recovery-key-val', 'pdyx-0000-0000-0000-0000');
  await page.click('#btn-submit-recovery-input');
  await page.waitForFunction(() => document.getElementById('vault-recovery-error').textContent === 'Invalid Recovery Key. Decryption failed.');
  assert.equal(await isOpen(page, 'modal-vault-recovery-input'), true, 'a wrong key keeps the dialog open');
  await page.fill('#input-recovery-key-val', key.toLowerCase().replace(/-/g, ''));
  await page.click('#btn-submit-recovery-input');
  await toastShown(page, 'Master Vault unlocked via Emergency Recovery Key ✓');
  await page.waitForFunction(() => document.getElementById('vault-setup-modal-title').textContent === 'Set New Master Password'
    && document.getElementById('modal-vault-setup').classList.contains('open'));
  assert.equal(await page.inputValue('#input-recovery-key-val'), '');
  await page.click('#btn-cancel-vault-setup');

  // Change the password: a wrong current one stays in the dialog.
  await page.evaluate(() => window.QorVaultUI.initVaultUI().openVaultSetupModal('change'));
  await page.fill('#input-vault-current-password', 'not-it');
  await page.fill('#input-vault-password', 'newpass99');
  await page.fill('#input-vault-confirm-password', 'newpass99');
  await page.click('#btn-save-vault-setup');
  await page.waitForFunction(() => document.getElementById('vault-setup-error').textContent === 'Current master password is incorrect.');
  assert.equal(await isOpen(page, 'modal-vault-setup'), true);
  await page.fill('#input-vault-current-password', 'pass1234');
  await page.click('#btn-save-vault-setup');
  // A key closed away without being confirmed changes nothing.
  await page.waitForFunction(() => document.getElementById('modal-vault-recovery-display').classList.contains('open'));
  const unheld = (await textOf(page, '#display-recovery-key-text')).trim();
  await page.click('#btn-close-recovery-display');
  await page.waitForFunction(() => document.getElementById('vault-setup-error').textContent === 'The new recovery key was not confirmed as saved, so nothing was changed.');
  assert.equal(await page.evaluate(() => window.QorStorage.verifyMasterVault('pass1234')), true);
  await page.fill('#input-vault-current-password', 'pass1234');
  await page.click('#btn-save-vault-setup');
  await page.waitForFunction(() => document.getElementById('modal-vault-recovery-display').classList.contains('open'));
  const newKey = (await textOf(page, '#display-recovery-key-text')).trim();
  assert.notEqual(newKey, key);
  assert.notEqual(newKey, unheld);
  await page.click('#btn-ack-recovery-key');
  await toastShown(page, 'Master Password changed & notes re-encrypted ✓');

  // Reopened after a reload, only the new password opens it.
  await page.reload();
  await waitForNote(page, 'Diary');
  await waitLockScreen(page, true);
  await page.fill('#vault-unlock-input', 'pass1234');
  await page.click('#btn-vault-unlock');
  await page.waitForFunction(() => document.getElementById('lock-error-msg').textContent === 'Incorrect password. Please try again.');
  await page.fill('#vault-unlock-input', 'newpass99');
  await page.click('#btn-vault-unlock');
  await waitLockScreen(page, false);
  assert.equal(await page.inputValue('#note-textarea'), BODY);

  // Removal: a wrong password stays in its dialog; the right one makes the note plain.
  await page.evaluate(() => window.QorVaultUI.initVaultUI().openVaultRemoveModal());
  await page.fill('#input-vault-remove-password', 'nope');
  await page.click('#btn-submit-vault-remove');
  await page.waitForFunction(() => document.getElementById('vault-remove-error').textContent === 'Current master password is incorrect.');
  await page.fill('#input-vault-remove-password', 'newpass99');
  await page.click('#btn-submit-vault-remove');
  await toastShown(page, 'Master Vault removed: 1 locked note(s) converted to regular notes.');
  assert.equal(await page.inputValue('#input-vault-remove-password'), '');
  const plain = await page.evaluate(async () => {
    const n = (await window.QorStorage.getNotes()).find((x) => x.title === 'Diary');
    return { isLocked: n.isLocked, content: n.content, lockMetadata: n.lockMetadata };
  });
  assert.deepEqual(plain, { isLocked: false, content: BODY, lockMetadata: null });
  await waitLockScreen(page, false);

  // Passwords and keys never reached a store tier or the console.
  const stored = await storedText(page);
  const secrets = ['pass1234', 'newpass99', key, newKey, unheld, key.replace(/-/g, '')];
  for (const secret of secrets) {
    assert.ok(!stored.includes(secret), 'not stored: ' + secret);
    assert.ok(!consoleLines.some((l) => l.includes(secret)), 'not logged: ' + secret);
  }
  assert.deepEqual(errors, []);
});

test('a workflow that fails shows its message in the dialog, which stays open with nothing shown as done', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await openDiary(page);
  await page.evaluate(() => {
    window.QorStorage.setMasterVault = () => Promise.reject(new Error('The vault change could not be stored; nothing was changed.'));
    window.QorVaultUI.initVaultUI().openVaultSetupModal('setup');
  });
  await page.fill('#input-vault-password', 'pass1234');
  await page.fill('#input-vault-confirm-password', 'pass1234');
  await page.click('#btn-save-vault-setup');
  await page.waitForFunction(() => document.getElementById('vault-setup-error').textContent !== '');
  assert.equal(await page.textContent('#vault-setup-error'), 'The vault change could not be stored; nothing was changed.');
  assert.equal(await isOpen(page, 'modal-vault-setup'), true);
  assert.equal(await isOpen(page, 'modal-vault-recovery-display'), false, 'no key shown for a vault that was not stored');
  assert.equal(await page.inputValue('#input-vault-password'), 'pass1234', 'the fields stay for a retry');
  // Closing by the backdrop empties them.
  await page.mouse.click(5, 300);
  await page.waitForFunction(() => !document.getElementById('modal-vault-setup').classList.contains('open'));
  assert.equal(await page.inputValue('#input-vault-password'), '');
  assert.deepEqual(errors, []);
});

test('the dialog focuses its first field unless a field was chosen before that', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await openDiary(page);
  // A timer set after the dialog's own focus timer, with a longer delay,
  // runs after it.
  const focusAfter = (chooseField) => page.evaluate(async (id) => {
    window.QorVaultUI.initVaultUI().openVaultSetupModal('change');
    if (id) document.getElementById(id).focus();
    await new Promise((resolve) => setTimeout(resolve, 300));
    return document.activeElement.id;
  }, chooseField);
  // With no field chosen, the first one takes the focus, however late a busy
  // machine draws its frames: with every transition held at its start, the
  // dialog is there to take it.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Animation.enable');
  await cdp.send('Animation.setPlaybackRate', { playbackRate: 0 });
  await page.evaluate(() => window.QorVaultUI.initVaultUI().openVaultSetupModal('change'));
  await page.waitForFunction(() => document.activeElement.id === 'input-vault-current-password');
  await cdp.send('Animation.setPlaybackRate', { playbackRate: 1 });
  await cdp.detach();
  assert.equal(await focusAfter('input-vault-password'), 'input-vault-password');
  // Opened by a click on the Preferences switch, which takes the focus once
  // its click is done: the dialog's first field still gets it.
  await page.evaluate(() => window.QorVaultUI.initVaultUI().closeVaultSetupModal());
  await page.click('#btn-open-settings');
  await page.locator('#setting-vault-enabled').scrollIntoViewIfNeeded();
  await page.click('#setting-vault-enabled + .switch-slider');
  await page.waitForFunction(() => document.getElementById('modal-vault-setup').classList.contains('open'));
  await page.waitForFunction(() => document.activeElement.id === 'input-vault-password');
  assert.deepEqual(errors, []);
});

test('auto-lock after the chosen minute without activity shows the lock screen again', async (t) => {
  t.after(() => page.clock.resume());
  const { page, errors } = await session.open(Object.assign({ realStorage: true }, withFakeClock));
  await openDiary(page);
  await page.evaluate(async () => {
    const S = window.QorStorage;
    await S.setMasterVault('pass1234', '', window.QorVaultEngine.generateRecoveryKey());
    await S.saveSettings({ vaultAutoLockTimeout: '1min' });
    const diary = (await S.getNotes()).find((n) => n.title === 'Diary');
    await S.lockNoteById(diary.id);
    window.QorVaultEngine.lockAllNotesNow();
  });
  await page.reload();
  await waitForNote(page, 'Diary');
  await waitLockScreen(page, true);
  await page.fill('#vault-unlock-input', 'pass1234');
  await page.click('#btn-vault-unlock');
  await waitLockScreen(page, false);
  // The toast may come and go within one run of the fake clock: record what is shown.
  await page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => window.__toasts.push(n.textContent))))
      .observe(document.getElementById('toast-container'), { childList: true, subtree: true });
  });
  await pauseClock(page);
  await page.clock.runFor(30000);
  assert.equal(await page.evaluate(() => window.QorVaultEngine.isNoteUnlocked(window.QorStorage && document.querySelector('.note-item-card.active').dataset.noteId)), true, 'still open after 30 s');
  await page.clock.runFor(32000);
  await waitLockScreen(page, true);
  await page.waitForFunction(() => window.__toasts.some((t) => t.includes('Vault auto-locked due to inactivity 🔒')));
  assert.equal(await page.inputValue('#note-textarea'), '');
  assert.deepEqual(errors, []);
});

test('the preferences switch: on opens the set-up, off stays on until the removal succeeds', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  await page.evaluate(() => { window.QorStorage.getAutoBackupConfig = window.QorStorage.getAutoBackupConfig || (async () => ({})); });
  await page.click('#btn-open-settings');
  await page.waitForFunction(() => document.getElementById('modal-settings').classList.contains('open'));
  assert.equal(await isShown(page, '#vault-settings-controls'), false);
  await page.evaluate(() => document.getElementById('setting-vault-enabled').click());
  await page.waitForFunction(() => document.getElementById('modal-vault-setup').classList.contains('open'));
  assert.equal(await textOf(page, '#vault-setup-modal-title'), 'Set Master Vault Password');
  assert.equal(await page.evaluate(() => document.getElementById('setting-vault-enabled').checked), false);
  await page.fill('#input-vault-password', 'pass1234');
  await page.fill('#input-vault-confirm-password', 'pass1234');
  await page.click('#btn-save-vault-setup');
  await page.waitForFunction(() => document.getElementById('modal-vault-recovery-display').classList.contains('open'));
  await page.click('#btn-ack-recovery-key');
  await toastShown(page, 'Master Vault password established ✓');
  await page.waitForFunction(() => document.getElementById('setting-vault-enabled').checked
    && !document.getElementById('vault-settings-controls').classList.contains('hidden'));

  await page.evaluate(() => document.getElementById('setting-vault-enabled').click());
  await page.waitForFunction(() => document.getElementById('modal-vault-remove-confirm').classList.contains('open'));
  assert.equal(await page.evaluate(() => document.getElementById('setting-vault-enabled').checked), true, 'still on');
  await page.click('#btn-cancel-vault-remove');
  assert.equal(await page.evaluate(() => document.getElementById('setting-vault-enabled').checked), true);
  await page.click('#btn-remove-vault-password');
  await page.fill('#input-vault-remove-password', 'pass1234');
  await page.click('#btn-submit-vault-remove');
  await toastShown(page, 'Master Vault removed: Master Vault protection removed.');
  await page.waitForFunction(() => !document.getElementById('setting-vault-enabled').checked
    && document.getElementById('vault-settings-controls').classList.contains('hidden'));
  assert.deepEqual(errors, []);
});

test('a wrong password on the lock screen derives the key once; every field that shakes is drawn shaking', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await lockedDiary(page);
  await page.evaluate(() => {
    const subtle = SubtleCrypto.prototype;
    const derive = subtle.deriveBits;
    window.__derivations = 0;
    subtle.deriveBits = function (...args) { window.__derivations += 1; return derive.apply(this, args); };
  });
  await page.click('#notes-list .note-item-card:has-text("Diary") .note-card-preview');
  await waitLockScreen(page, true);
  const derivations = () => page.evaluate(() => window.__derivations);
  await page.fill('#vault-unlock-input', 'wrong-one');
  await page.click('#btn-vault-unlock');
  await page.waitForFunction(() => document.getElementById('lock-error-msg').textContent === 'Incorrect password. Please try again.');
  assert.equal(await derivations(), 1, 'a wrong password costs one derivation');
  await page.fill('#vault-unlock-input', 'pass1234');
  await page.click('#btn-vault-unlock');
  await waitLockScreen(page, false);
  assert.equal(await derivations(), 2, 'the right one costs one more');

  // The shake as drawn: its animation and the danger border, on each field
  // that shakes, read the moment the class comes (it goes 400 ms later).
  await page.evaluate(() => {
    window.__shakes = {};
    new MutationObserver((records) => records.forEach((r) => {
      if (!r.target.classList.contains('shake-error') || window.__shakes[r.target.id]) return;
      const style = getComputedStyle(r.target);
      window.__shakes[r.target.id] = style.animationName + ' ' + style.borderTopColor;
    })).observe(document.body, { attributes: true, attributeFilter: ['class'], subtree: true });
  });
  const drawnShake = (id) => page.waitForFunction((i) => window.__shakes[i], id).then((h) => h.jsonValue());
  const danger = await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.style.color = 'var(--danger)';
    document.body.appendChild(probe);
    const color = getComputedStyle(probe).color;
    probe.remove();
    return color;
  });
  await page.click('#btn-lock-now-raw');
  await waitLockScreen(page, true);
  await page.fill('#vault-unlock-input', 'wrong-again');
  await page.press('#vault-unlock-input', 'Enter');
  const shakes = { 'vault-unlock-input': await drawnShake('vault-unlock-input') };
  await page.click('#btn-open-recovery-prompt');
  await page.fill('#input-recovery-key-val', 'PDYX-2222-2222-2222-2222');
  await page.click('#btn-submit-recovery-input');
  shakes['input-recovery-key-val'] = await drawnShake('input-recovery-key-val');
  await page.click('#btn-cancel-recovery-input');
  await page.evaluate(() => window.QorVaultUI.initVaultUI().openVaultRemoveModal());
  await page.fill('#input-vault-remove-password', 'not-the-password');
  await page.click('#btn-submit-vault-remove');
  shakes['input-vault-remove-password'] = await drawnShake('input-vault-remove-password');
  const drawn = 'shake-error ' + danger;
  assert.deepEqual(shakes, { 'vault-unlock-input': drawn, 'input-recovery-key-val': drawn, 'input-vault-remove-password': drawn });
  assert.deepEqual(errors, []);
});

test('a change asked for while the open note\'s last save reached no tier is refused; once it is stored, the change goes through with it', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await lockedDiary(page);
  await page.evaluate(async () => {
    const S = window.QorStorage;
    const diary = (await S.getNotes()).find((n) => n.title === 'Diary');
    await window.QorVaultEngine.unlockNote(diary, 'pass1234', await S.getSettings());
    await window.QorNotesController.renderNotesList();
    // No tier takes the notes while this is on (local storage full, the database refusing).
    window.__refuse = true;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      if (window.__refuse && k === 'qornote_notes') throw new DOMException('full', 'QuotaExceededError');
      return setItem.call(this, k, v);
    };
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (v, k) {
      if (window.__refuse && k === 'qornote_notes') throw new DOMException('full', 'QuotaExceededError');
      return put.call(this, v, k);
    };
  });
  await page.click('#notes-list .note-item-card:has-text("Diary") .note-card-preview');
  await page.waitForFunction((b) => document.getElementById('note-textarea').value === b, BODY);
  await page.click('#note-textarea');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' and more');
  await page.waitForFunction(() => document.getElementById('save-text').textContent !== 'Saving...'
    && document.getElementById('save-text').textContent !== 'Saved');

  const change = async () => {
    await page.evaluate(() => window.QorVaultUI.initVaultUI().openVaultSetupModal('change'));
    await page.fill('#input-vault-current-password', 'pass1234');
    await page.fill('#input-vault-password', 'newpass99');
    await page.fill('#input-vault-confirm-password', 'newpass99');
    await page.click('#btn-save-vault-setup');
  };
  await change();
  await page.waitForFunction(() => document.getElementById('vault-setup-error').textContent !== '');
  assert.equal(await page.textContent('#vault-setup-error'), 'Your latest changes are not stored on disk yet, so nothing was changed. Make room on the disk and try again.');
  assert.equal(await isOpen(page, 'modal-vault-recovery-display'), false, 'no key shown for a change that was not made');
  assert.equal(await page.evaluate(() => window.QorStorage.verifyMasterVault('pass1234')), true);

  await page.evaluate(() => { window.__refuse = false; });
  await page.click('#btn-cancel-vault-setup');
  await change();
  await page.waitForFunction(() => document.getElementById('modal-vault-recovery-display').classList.contains('open'));
  await page.click('#btn-ack-recovery-key');
  await toastShown(page, 'Master Password changed & notes re-encrypted ✓');
  await page.reload();
  await waitForNote(page, 'Diary');
  await waitLockScreen(page, true);
  await page.fill('#vault-unlock-input', 'newpass99');
  await page.click('#btn-vault-unlock');
  await waitLockScreen(page, false);
  assert.equal(await page.inputValue('#note-textarea'), BODY + ' and more');
  // The refused save is reported as it happens.
  assert.ok(errors.length > 0 && errors.every((e) => /failed: Error: The note is kept in memory only: storage did not take it/.test(e)), JSON.stringify(errors));
});
