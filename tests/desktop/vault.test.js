'use strict';
// The Master Vault in the real program (WebKitGTK): stored vaults open, and
// a locked note's body survives a restart sealed, never in the clear on disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, filesContaining, clickOn, kill } = require('../helpers/desktop');
const { inPage, expected } = require('../helpers/vault-fixture');
const { rewriteStoredText } = require('../helpers/data-folder');

const lockScreenShown = 'return !document.getElementById("editor-lock-screen").classList.contains("hidden")';
const lockedCard = '#notes-list .note-item-card:has(.note-lock-badge) .note-card-preview';

// A vault under password with one locked note per body, everything locked.
function lockedLibrary(app, password, bodies) {
  return app.evalAsync(`
    const S = window.QorStorage;
    await S.setMasterVault(args[0], 'pet name', window.QorVaultEngine.generateRecoveryKey());
    for (const [i, body] of args[1].entries()) {
      const note = await S.saveNote({ title: 'Locked ' + i, content: body });
      await S.lockNoteById(note.id);
    }
    window.QorVaultEngine.lockAllNotesNow();
    await window.QorNotesController.renderNotesList();
    if (!(await S.whenPersisted())) throw new Error('not stored');`, password, bodies);
}

const toastShown = (text) => `return [...document.querySelectorAll('.toast-item')].some((el) => el.textContent === ${JSON.stringify(text)})`;

test('stored vaults open in the real program, old and current format', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  assert.deepEqual(await app.evalAsync(inPage), expected);
});

test('a locked note typed into, re-keyed and reopened after a restart; its body never on disk in the clear', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const secret = 'zebra-quartz-7731 secret line';
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  const id = await app.evalAsync(`
    const S = window.QorStorage;
    const V = window.QorVaultEngine;
    await S.setMasterVault('first-pass', 'hint', V.generateRecoveryKey());
    const note = await S.saveNote({ title: 'Diary', content: '' });
    await S.lockNoteById(note.id);
    // What the editor does while the note is unlocked: cache, then save.
    V.setDecryptedContent(note.id, args[0]);
    const saved = await S.saveNote({ id: note.id, title: 'Diary', content: args[0] });
    if (saved.contentNotSaved) throw new Error('not sealed');
    await S.changeMasterPassword('first-pass', 'second-pass', '', V.generateRecoveryKey());
    await S.whenPersisted();
    return note.id;`, secret);
  await app.stop();
  assert.deepEqual(filesContaining(dirs.root, secret), []);

  app = await startApp({ dirs });
  const read = await app.evalAsync(`
    const S = window.QorStorage;
    const V = window.QorVaultEngine;
    const note = await S.getNoteById(args[0]);
    const settings = await S.getSettings();
    const wrong = await V.unlockNote(note, 'first-pass', settings);
    const right = await V.unlockNote(note, 'second-pass', settings);
    return { title: note.title, content: note.content, wrong: wrong.error, body: right.plaintext };`, id);
  assert.deepEqual(read, { title: 'Diary', content: '', wrong: 'Incorrect password or corrupted note ciphertext.', body: secret });
});

test('a note locked through the dialogs stays locked across a restart and opens with its password', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const body = 'locked through the dialogs 5512';
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await app.evalAsync(`
    const note = await window.QorStorage.saveNote({ title: 'Diary', content: args[0] });
    await window.QorNotesController.renderNotesList();
    document.querySelector('.note-item-card[data-note-id="' + note.id + '"] .note-card-preview').click();
`, body);
  await app.waitFor('return document.getElementById("note-title-input").value === "Diary"');
  await app.eval('document.getElementById("btn-toggle-lock-note").click()');
  await app.waitFor('return document.getElementById("modal-vault-setup").classList.contains("open")');
  await app.eval(`
    document.getElementById('input-vault-password').value = 'desk-pass-1';
    document.getElementById('input-vault-confirm-password').value = 'desk-pass-1';
    document.getElementById('btn-save-vault-setup').click();`);
  await app.waitFor('return document.getElementById("modal-vault-recovery-display").classList.contains("open")', { timeout: 30000 });
  await app.eval('document.getElementById("btn-ack-recovery-key").click()');
  await app.waitFor('return !document.getElementById("editor-lock-screen").classList.contains("hidden")', { timeout: 30000 });
  await app.evalAsync('await window.QorStorage.whenPersisted()');
  await app.stop();
  // Written in clear before it was locked, and gone from every file once
  // the program has quit.
  assert.deepEqual(filesContaining(dirs.root, body), []);
  assert.deepEqual(filesContaining(dirs.root, 'desk-pass-1'), []);

  app = await startApp({ dirs });
  await app.waitFor('return document.getElementById("note-title-input").value === "Diary"');
  await app.waitFor('return !document.getElementById("editor-lock-screen").classList.contains("hidden")');
  assert.equal(await app.eval('return document.getElementById("note-textarea").value'), '');
  await app.eval(`
    document.getElementById('vault-unlock-input').value = 'desk-pass-1';
    document.getElementById('btn-vault-unlock').click();`);
  await app.waitFor('return document.getElementById("note-textarea").value !== ""', { timeout: 30000 });
  assert.equal(await app.eval('return document.getElementById("note-textarea").value'), body);
  assert.equal(await app.eval('return document.getElementById("editor-lock-screen").classList.contains("hidden")'), true);
});

test('the Preferences switch opens the set-up with its first field taking the keys typed at once', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await app.eval('document.getElementById("btn-open-settings").click()');
  await app.waitFor('return document.getElementById("modal-settings").classList.contains("open")');
  await app.eval('document.getElementById("setting-vault-enabled").scrollIntoView({ block: "center" })');
  // The switch takes the focus once its click is done, after the dialog
  // opened: the password typed straight away still lands in the dialog.
  // Typed straight after the click, before the dialog has put the focus
  // into its field: none of the keys may be lost.
  await clickOn(app, '#setting-vault-enabled + .switch-slider');
  await app.xdotool('type', '--delay', '30', 'switch-pass-9');
  await app.waitFor('return document.getElementById("modal-vault-setup").classList.contains("open")');
  await app.waitFor('return document.getElementById("input-vault-password").value.endsWith("9")');
  assert.equal(await app.eval('return document.getElementById("input-vault-password").value'), 'switch-pass-9');
  await clickOn(app, '#input-vault-confirm-password');
  await app.xdotool('type', '--delay', '30', 'switch-pass-9');
  await app.xdotool('key', 'Return');
  await app.waitFor('return document.getElementById("modal-vault-recovery-display").classList.contains("open")', { timeout: 30000 });
  assert.equal(await app.eval('return document.getElementById("setting-vault-enabled").checked'), false, 'on once the key is held');
});

test('with auto-lock "Immediately", importing a file leaves the unlocked note locked: clicking it asks for the password', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  const body = 'diary kept behind the lock 6120';
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await app.evalAsync(`
    const S = window.QorStorage;
    await S.setMasterVault('desk-pass-2', '', window.QorVaultEngine.generateRecoveryKey());
    const note = await S.saveNote({ title: 'Diary', content: args[0] });
    await S.lockNoteById(note.id);
    window.QorVaultEngine.lockAllNotesNow();
    await window.QorNotesController.renderNotesList();`, body);
  const diary = lockedCard;
  await clickOn(app, diary);
  await app.waitFor(lockScreenShown);
  await clickOn(app, '#vault-unlock-input');
  await app.xdotool('type', '--delay', '30', 'desk-pass-2');
  await app.xdotool('key', 'Return');
  await app.waitFor('return document.getElementById("note-textarea").value === ' + JSON.stringify(body), { timeout: 30000 });

  // ⋯ → Import Notes, and the file the chooser would hand over.
  await clickOn(app, '#btn-note-more');
  await app.waitFor('return !document.getElementById("note-more-menu").classList.contains("hidden")');
  await clickOn(app, '#btn-import-note');
  await app.waitFor('return document.getElementById("modal-import-notes").classList.contains("open")');
  await app.eval(`
    const input = document.getElementById('input-import-notes');
    const files = new DataTransfer();
    files.items.add(new File(['imported text'], 'imported note.md', { type: 'text/markdown' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change'));`);
  await app.waitFor('return document.getElementById("note-title-input").value === "imported note"');
  assert.equal(await app.eval('return document.getElementById("btn-lock-now-raw").classList.contains("hidden")'), true, 'no Lock Now on a plain note');

  await clickOn(app, diary);
  await app.waitFor('return document.getElementById("note-title-input").value === "Diary"');
  await app.waitFor(lockScreenShown);
  assert.equal(await app.eval('return document.getElementById("note-textarea").value'), '');
  // The password is asked: its field takes the typing.
  await app.waitFor('return document.activeElement && document.activeElement.id === "vault-unlock-input"');
});

test('a password changed in Settings opens every locked note after a restart, the trashed ones too; the old one opens none', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  const bodies = Array.from({ length: 6 }, (_, i) => 'sealed line ' + i + ' 4471');
  await app.evalAsync(`
    const S = window.QorStorage;
    await S.setMasterVault('old-desk-pass', '', window.QorVaultEngine.generateRecoveryKey());
    for (const [i, body] of args[0].entries()) {
      const note = await S.saveNote({ title: 'Locked ' + i, content: body });
      await S.lockNoteById(note.id);
      if (i < 2) await S.trashNote(note.id);
    }
    window.QorVaultEngine.lockAllNotesNow();
    await S.whenPersisted();`, bodies);

  // Settings → Change Password, typed as the user types it.
  await app.eval('document.getElementById("btn-open-settings").click()');
  await app.waitFor('return !document.getElementById("vault-settings-controls").classList.contains("hidden")');
  await app.eval('document.getElementById("btn-change-vault-password").scrollIntoView({ block: "center" })');
  await clickOn(app, '#btn-change-vault-password');
  await app.waitFor('return document.getElementById("modal-vault-setup").classList.contains("open")');
  for (const [field, text] of [['#input-vault-current-password', 'old-desk-pass'], ['#input-vault-password', 'new-desk-pass'],
    ['#input-vault-confirm-password', 'new-desk-pass']]) {
    await clickOn(app, field);
    await app.xdotool('type', '--delay', '30', text);
  }
  await clickOn(app, '#btn-save-vault-setup');
  await app.waitFor('return document.getElementById("modal-vault-recovery-display").classList.contains("open")', { timeout: 30000 });
  const recoveryKey = await app.eval('return document.getElementById("display-recovery-key-text").textContent');
  await clickOn(app, '#btn-ack-recovery-key');
  await app.waitFor('return /Master Password changed/.test(document.getElementById("toast-container").textContent)', { timeout: 60000 });
  await app.evalAsync('await window.QorStorage.whenPersisted()');
  await app.stop();

  app = await startApp({ dirs });
  const opened = await app.evalAsync(`
    const S = window.QorStorage;
    const V = window.QorVaultEngine;
    const settings = await S.getSettings();
    const trash = (await S.storageGet('qornote_trash')).qornote_trash || [];
    const locked = (await S.getNotes()).concat(trash).filter((n) => /^Locked /.test(n.title));
    const bodies = async (password) => {
      const out = [];
      for (const note of locked) out.push((await V.unlockNote(note, password, settings)).plaintext || null);
      return out;
    };
    const byKey = (await V.unwrapMasterKeyWithRecoveryKey(settings.vaultRecoveryEnvelope, args[0]).then(() => true, () => false));
    return { locked: locked.filter((n) => n.isLocked).length, inTrash: trash.length, old: await bodies('old-desk-pass'), now: await bodies('new-desk-pass'), byKey };`, recoveryKey);
  assert.equal(opened.locked, 6);
  assert.equal(opened.inTrash, 2);
  assert.deepEqual(opened.old, Array(6).fill(null));
  assert.deepEqual([...opened.now].sort(), [...bodies].sort());
  assert.equal(opened.byKey, true, 'the recovery key shown opens the vault');
});

test('settings cut short on disk leave the vault whole; a vault lost with them is not set up anew over its locked notes', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const bodies = ['first sealed 8801', 'second sealed 8802', 'third sealed 8803'];
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await lockedLibrary(app, 'desk-pass-3', bodies);
  await app.stop();
  // A torn write: the settings record loses its last 15 characters.
  await rewriteStoredText(dirs, 'qornote_settings', (text) => text.slice(0, -15));

  app = await startApp({ dirs });
  await app.waitFor('return document.querySelectorAll("' + lockedCard + '").length === 3');
  await clickOn(app, lockedCard);
  await app.waitFor(lockScreenShown);
  assert.equal(await app.eval('return document.getElementById("vault-hint-display").textContent'), 'Hint: pet name');
  await clickOn(app, '#vault-unlock-input');
  await app.xdotool('type', '--delay', '30', 'desk-pass-3');
  await app.xdotool('key', 'Return');
  await app.waitFor(`return ${JSON.stringify(bodies)}.includes(document.getElementById("note-textarea").value)`, { timeout: 30000 });
  await app.eval('document.getElementById("btn-open-settings").click()');
  await app.waitFor('return !document.getElementById("vault-settings-controls").classList.contains("hidden")');
  assert.equal(await app.eval('return document.getElementById("setting-vault-enabled").checked'), true, 'Preferences show the vault on');
  await app.stop();

  // An earlier version's store: no vault record, and the settings broken.
  await rewriteStoredText(dirs, 'qornote_vault', () => null);
  await rewriteStoredText(dirs, 'qornote_settings', () => '{"theme": "forest", broken');
  app = await startApp({ dirs });
  const lost = /^3 locked notes were sealed by a Master Vault whose record could not be read, so a new password would never open them\. To open them, restore a backup made while they were locked/;
  await app.waitFor('return document.querySelectorAll("' + lockedCard + '").length === 3');
  await clickOn(app, lockedCard);
  await app.waitFor(lockScreenShown);
  await app.waitFor('return !document.getElementById("lock-error-msg").classList.contains("hidden")');
  assert.match(await app.eval('return document.getElementById("lock-error-msg").textContent'), lost, 'the lock screen says what is wrong');
  await app.eval('document.getElementById("btn-open-settings").click()');
  await app.waitFor('return !document.getElementById("vault-problem").classList.contains("hidden")');
  assert.match(await app.eval('return document.getElementById("vault-problem").textContent'), lost);
  await app.eval('document.getElementById("setting-vault-enabled").scrollIntoView({ block: "center" })');
  await clickOn(app, '#setting-vault-enabled + .switch-slider');
  await app.waitFor(`return [...document.querySelectorAll('.toast-item')].some((el) => /^3 locked notes were sealed/.test(el.textContent))`);
  assert.deepEqual(await app.eval(`return [document.getElementById("modal-vault-setup").classList.contains("open"),
    document.getElementById("setting-vault-enabled").checked]`), [false, false], 'no new vault is offered');
});

test('killed while the new recovery key is shown, the next start says the password change was not completed and the old one opens', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await app.waitFor('return document.getElementById("note-title-input").value !== ""');
  await lockedLibrary(app, 'kill-old-pass', ['kept under the old key 5523']);
  await app.eval(`document.getElementById('btn-open-settings').click();`);
  await app.waitFor('return !document.getElementById("vault-settings-controls").classList.contains("hidden")');
  await app.eval(`
    document.getElementById('btn-change-vault-password').click();
    document.getElementById('input-vault-current-password').value = 'kill-old-pass';
    document.getElementById('input-vault-password').value = 'kill-new-pass';
    document.getElementById('input-vault-confirm-password').value = 'kill-new-pass';
    document.getElementById('btn-save-vault-setup').click();`);
  await app.waitFor('return document.getElementById("modal-vault-recovery-display").classList.contains("open")', { timeout: 30000 });
  await kill(app);

  app = await startApp({ dirs });
  await app.waitFor(toastShown('Pendyx closed while the master password was being changed. The change was not completed: your old password is still in force.'));
  const opened = await app.evalAsync(`
    const S = window.QorStorage;
    const V = window.QorVaultEngine;
    const note = (await S.getNotes()).find((n) => n.title === 'Locked 0');
    const settings = await S.getSettings();
    return [(await V.unlockNote(note, 'kill-new-pass', settings)).success, (await V.unlockNote(note, 'kill-old-pass', settings)).plaintext];`);
  assert.deepEqual(opened, [false, 'kept under the old key 5523']);
});
