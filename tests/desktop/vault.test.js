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
