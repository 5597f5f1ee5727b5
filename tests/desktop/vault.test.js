'use strict';
// The Master Vault in the real program (WebKitGTK): stored vaults open, and
// a locked note's body survives a restart sealed, never in the clear on disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, filesContaining } = require('../helpers/desktop');
const { inPage, expected } = require('../helpers/vault-fixture');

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
  await app.waitFor('return !document.getElementById("editor-lock-screen").classList.contains("hidden")');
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
