'use strict';
// The store's vault workflows with the real engine over Node's Web Crypto:
// results, error texts that change nothing, and stops between writes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openVaultStore } = require('../helpers/vault-env');
const { fixture } = require('../helpers/vault-fixture');
const { failDatabasePuts, refuseKey, plain } = require('../helpers/store-env');

const RECOVERY_KEY = 'PDYX-ABCD-EFGH-JKLM-NPQR';
const NEW_RECOVERY_KEY = 'PDYX-2345-6789-WXYZ-QRST';
const JOURNAL = 'qornote_vault_journal';

function quiet(env) {
  env.window.console.warn = () => {};
  return env;
}

// A vault with one locked note per body, the last one moved to the trash.
async function lockedLibrary(env, { password = 'old-pass', bodies = ['first body #alpha', 'second body', 'trashed body'] } = {}) {
  const { S } = env;
  await S.setMasterVault(password, ' my hint ', RECOVERY_KEY);
  const ids = [];
  for (const [i, body] of bodies.entries()) {
    const note = await S.saveNote({ title: 'Note ' + i, content: body });
    await S.lockNoteById(note.id);
    ids.push(note.id);
  }
  await S.trashNote(ids[ids.length - 1]);
  await S.saveNote({ title: 'Plain', content: 'plain body' });
  await S.whenPersisted();
  return ids;
}

// Every locked note of notes and trash opened with password and nothing cached.
async function openAll(env, password) {
  const { S, V } = env;
  V.lockAllNotesNow();
  const settings = await S.getSettings();
  const locked = (await S.getNotes()).concat(await S.storageGet('qornote_trash').then((r) => r.qornote_trash || []))
    .filter((n) => n.isLocked);
  const opened = await V.openVault(password, settings);
  const out = {};
  for (const note of locked.sort((a, b) => a.title.localeCompare(b.title))) {
    out[note.title] = opened
      ? await V.decryptText(note.lockMetadata.cipherText, note.lockMetadata.iv, opened.key).catch(() => FAILED)
      : FAILED;
  }
  return out;
}

const FAILED = 'does not open';
const LOCKED_BODIES = { 'Note 0': 'first body #alpha', 'Note 1': 'second body', 'Note 2': 'trashed body' };

async function failsAndKeeps(env, run, message) {
  await env.S.whenPersisted();
  const before = env.local();
  await assert.rejects(run(), typeof message === 'string' ? { message } : message);
  await env.S.whenPersisted();
  assert.deepEqual(env.local(), before, 'nothing stored changed');
}

test('changing the password re-encrypts every locked note, trash included, with the open note\'s latest edits', async (t) => {
  const env = openVaultStore();
  t.after(() => env.page.close());
  const { S, V } = env;
  const ids = await lockedLibrary(env);
  const settingsBefore = await S.getSettings();
  // The open note is unlocked and edited; the edit is only in the cache.
  const note = await S.getNoteById(ids[0]);
  await V.unlockNote(note, 'old-pass', settingsBefore);
  V.setDecryptedContent(ids[0], 'edited body');

  const result = await S.changeMasterPassword('old-pass', 'new-pass', undefined, NEW_RECOVERY_KEY);
  assert.equal(result.success, true);
  assert.equal(result.reEncryptedCount, 3);
  const settings = await S.getSettings();
  assert.equal(settings.vaultSalt, result.newSalt);
  assert.notEqual(settings.vaultSalt, settingsBefore.vaultSalt);
  assert.equal(settings.vaultHint, '', 'an omitted hint clears the old one');
  assert.equal(V.isNoteUnlocked(ids[0]), true, 'the open note stays open');

  const restarted = env.restart();
  t.after(() => restarted.page.close());
  assert.equal(await restarted.S.verifyMasterVault('old-pass'), false);
  assert.deepEqual(plain(await openAll(restarted, 'new-pass')), { ...LOCKED_BODIES, 'Note 0': 'edited body' });
  // The new recovery key opens the new key; the old one opens nothing.
  const stored = await restarted.S.getSettings();
  await assert.rejects(restarted.S.recoverMasterVaultWithKey(RECOVERY_KEY), { message: 'Invalid Recovery Key. Decryption failed.' });
  const key = await restarted.V.unwrapMasterKeyWithRecoveryKey(stored.vaultRecoveryEnvelope, NEW_RECOVERY_KEY);
  const second = (await restarted.S.getNotes()).find((n) => n.title === 'Note 1');
  assert.equal(await restarted.V.decryptText(second.lockMetadata.cipherText, second.lockMetadata.iv, key), 'second body');
  // A trashed locked note restored after the change still opens.
  const back = await restarted.S.restoreNote(ids[2]);
  assert.equal((await restarted.V.unlockNote(back, 'new-pass', stored)).plaintext, 'trashed body');
});

test('changing without a new recovery key drops the old envelope, which would open nothing', async (t) => {
  const env = openVaultStore();
  t.after(() => env.page.close());
  await lockedLibrary(env, { bodies: ['only'] });
  await env.S.changeMasterPassword('old-pass', 'new-pass', 'h');
  const settings = await env.S.getSettings();
  assert.equal(settings.vaultRecoveryEnvelope, null);
  assert.equal(settings.vaultHint, 'h');
  await assert.rejects(env.S.recoverMasterVaultWithKey(RECOVERY_KEY), { message: 'No recovery key envelope registered for this vault.' });
});

test('every refused workflow gives its text and stores nothing', async (t) => {
  const env = quiet(openVaultStore());
  t.after(() => env.page.close());
  const { S, V } = env;
  const ids = await lockedLibrary(env);
  V.lockAllNotesNow();
  const rows = [
    [() => S.changeMasterPassword('', 'new-pass'), 'Current master password is required.'],
    [() => S.changeMasterPassword('old-pass', 'abc'), 'New password must be at least 4 characters.'],
    [() => S.changeMasterPassword('wrong', 'new-pass'), 'Current master password is incorrect.'],
    [() => S.removeMasterVault(''), 'Current master password is required.'],
    [() => S.removeMasterVault('wrong'), 'Current master password is incorrect.'],
    [() => S.setNewPasswordAfterRecovery('abc'), 'New password must be at least 4 characters or digits.'],
    [() => S.setNewPasswordAfterRecovery('new-pass'), 'Active session key missing. Please unlock with recovery key first.'],
    [() => S.recoverMasterVaultWithKey(''), 'Recovery key is required.'],
    [() => S.recoverMasterVaultWithKey('PDYX-AAAA-AAAA-AAAA-AAAA'), 'Invalid Recovery Key. Decryption failed.'],
    [() => S.lockNoteById(ids[1]), 'Master vault is locked; enter password first'],
    [() => S.removeNoteLockById(ids[1]), 'Master vault is locked; enter password first'],
    [() => S.setMasterVault(''), 'Password is required'],
  ];
  for (const [run, message] of rows) await failsAndKeeps(env, run, message);
  assert.equal(V.getActiveMasterKey(), null, 'no refused workflow opened the vault');
  assert.equal(await S.lockNoteById('no-such-note'), null);

  // A failed wrap shows no key and changes nothing, at set-up and on change.
  const wrap = V.createVaultSecrets;
  V.createVaultSecrets = async () => { throw new Error('wrap failed'); };
  await failsAndKeeps(env, () => S.changeMasterPassword('old-pass', 'new-pass', '', NEW_RECOVERY_KEY), 'The new password could not be set up; nothing was changed.');
  await failsAndKeeps(env, () => S.setMasterVault('pass', '', NEW_RECOVERY_KEY), 'The Master Vault could not be set up; nothing was changed.');
  V.createVaultSecrets = wrap;

  // Without a vault, or without the engine.
  const fresh = openVaultStore();
  t.after(() => fresh.page.close());
  const plainNote = await fresh.S.saveNote({ title: 'p', content: 'body' });
  await failsAndKeeps(fresh, () => fresh.S.changeMasterPassword('a', 'abcd'), 'Master vault is not currently configured.');
  await failsAndKeeps(fresh, () => fresh.S.removeMasterVault('a'), 'Master vault is not currently enabled.');
  await failsAndKeeps(fresh, () => fresh.S.lockNoteById(plainNote.id), 'Master vault is not enabled');
  await failsAndKeeps(fresh, () => fresh.S.recoverMasterVaultWithKey(RECOVERY_KEY), 'No recovery key envelope registered for this vault.');
  const bare = openVaultStore();
  t.after(() => bare.page.close());
  delete bare.window.QorVaultEngine;
  await assert.rejects(bare.S.setMasterVault('pass'), { message: 'VaultEngine is not available' });
  assert.equal(await bare.S.verifyMasterVault('pass'), false);
});

test('a locked note that does not decrypt stops change and removal before anything is written, and is named', async (t) => {
  const env = quiet(openVaultStore());
  t.after(() => env.page.close());
  const { S, V } = env;
  await lockedLibrary(env);
  V.lockAllNotesNow();
  // A note brought in from another vault's backup.
  const stranger = await S.saveNote({ title: 'From elsewhere', isLocked: true, content: '', lockMetadata: fixture.current.note });
  assert.equal(stranger.isLocked, true);
  const named = /The locked note "From elsewhere" could not be decrypted; nothing was changed\./;
  await failsAndKeeps(env, () => S.changeMasterPassword('old-pass', 'new-pass'), named);
  await failsAndKeeps(env, () => S.removeMasterVault('old-pass'), named);
  assert.deepEqual(plain(await openAll(env, 'old-pass')), { ...LOCKED_BODIES, 'From elsewhere': FAILED });
});

test('removing the vault turns every locked note, trash included, into a plain note with its body', async (t) => {
  const env = openVaultStore();
  t.after(() => env.page.close());
  const { S, V } = env;
  const ids = await lockedLibrary(env);
  let notices = 0;
  V.onAutoLock(() => { notices += 1; });
  const result = await S.removeMasterVault('old-pass');
  assert.deepEqual(plain(result), { success: true, unlockedCount: 3 });
  assert.equal(V.getActiveMasterKey(), null);
  assert.equal(notices, 1);
  const restarted = env.restart();
  t.after(() => restarted.page.close());
  const settings = await restarted.S.getSettings();
  assert.deepEqual([settings.vaultEnabled, settings.vaultSalt, settings.vaultCheckHash, settings.vaultHint, settings.vaultRecoveryEnvelope], [false, null, null, '', null]);
  const notes = await restarted.S.getNotes();
  const trash = (await restarted.S.storageGet('qornote_trash')).qornote_trash;
  const byId = new Map(notes.concat(trash).map((n) => [n.id, n]));
  assert.deepEqual(ids.map((id) => [byId.get(id).isLocked, byId.get(id).lockMetadata, byId.get(id).content, byId.get(id).title]), [
    [false, null, 'first body #alpha', 'Note 0'], [false, null, 'second body', 'Note 1'], [false, null, 'trashed body', 'Note 2'],
  ]);
});

// A library the user emptied: no guide notes are seeded into it.
const EMPTIED_LIBRARY = { local: { qornote_notes: '[]' } };

test('a reset erases every locked note, trash included, and leaves "Welcome to Pendyx" active when nothing else is left', async (t) => {
  const env = openVaultStore(EMPTIED_LIBRARY);
  t.after(() => env.page.close());
  const { S } = env;
  await S.setMasterVault('pass', '', RECOVERY_KEY);
  const a = await S.saveNote({ title: 'a', content: 'a body' });
  await S.lockNoteById(a.id);
  const b = await S.saveNote({ title: 'b', content: 'b body' });
  await S.lockNoteById(b.id);
  await S.trashNote(b.id);
  const result = await S.resetMasterVault();
  assert.deepEqual(plain(result), { success: true, erasedCount: 2 });
  const restarted = env.restart();
  t.after(() => restarted.page.close());
  const notes = await restarted.S.getNotes();
  assert.deepEqual(plain(notes.map((n) => [n.title, n.content])), [['Welcome to Pendyx', '']]);
  assert.equal(await restarted.S.getActiveNoteId(), notes[0].id);
  assert.deepEqual(plain((await restarted.S.storageGet('qornote_trash')).qornote_trash), []);
  assert.equal(await restarted.S.isVaultConfigured(), false);

  // Keeping the locked notes clears only the vault.
  const kept = openVaultStore();
  t.after(() => kept.page.close());
  await lockedLibrary(kept);
  const before = (await kept.S.getNotes()).length;
  assert.deepEqual(plain(await kept.S.resetMasterVault({ eraseLockedNotes: false })), { success: true, erasedCount: 0 });
  assert.equal((await kept.S.getNotes()).length, before);
  assert.equal(await kept.S.isVaultConfigured(), false);
});

test('recovery with a key typed in lower case opens the vault, adds the active recovery note, and a new password follows', async (t) => {
  const env = openVaultStore();
  t.after(() => env.page.close());
  const { S, V } = env;
  await lockedLibrary(env);
  V.lockAllNotesNow();
  const oldSalt = (await S.getSettings()).vaultSalt;
  const recovered = await S.recoverMasterVaultWithKey(RECOVERY_KEY.toLowerCase().replace(/-/g, ' '));
  assert.equal(recovered.success, true);
  assert.equal(V.getActiveMasterKey(), recovered.key);
  const active = await S.getNoteById(await S.getActiveNoteId());
  assert.equal(active.title, '🔑 Master Vault Recovered (Emergency Key Used)');
  assert.match(active.content, /^# Master Vault Emergency Recovery\n\nYour Master Vault was successfully unlocked using your \*\*20-Character Emergency Recovery Key\*\* on .+\.\n\n> \[!IMPORTANT\]\n> For optimal security, please open \*\*Settings → Privacy & Note Lock → Change Master Password\*\* now/);
  assert.equal((await S.getSettings()).vaultSalt, oldSalt, 'recovery alone changes no vault field');

  const result = await S.setNewPasswordAfterRecovery('fresh-pass', ' new hint ', NEW_RECOVERY_KEY);
  assert.equal(result.reEncryptedCount, 3);
  const settings = await S.getSettings();
  assert.notEqual(settings.vaultSalt, oldSalt);
  assert.equal(settings.vaultHint, 'new hint');
  assert.deepEqual(plain(await openAll(env, 'fresh-pass')), LOCKED_BODIES);
});

test('an old-format vault opens with its password and its verifier is upgraded once, in one write', async (t) => {
  const stored = { ...fixture.legacy.settings };
  const note = { id: 'old-note', title: 'Old', content: '', isLocked: true, lockMetadata: fixture.legacy.note, tags: ['kept'] };
  const env = openVaultStore({ local: { qornote_settings: JSON.stringify(stored), qornote_notes: JSON.stringify([note]) } });
  t.after(() => env.page.close());
  const { S, V } = env;
  let settingsWrites = 0;
  const setItem = env.window.Storage.prototype.setItem;
  env.window.Storage.prototype.setItem = function (key, value) {
    if (key === 'qornote_settings') settingsWrites += 1;
    return setItem.call(this, key, value);
  };
  assert.equal(await S.verifyMasterVault('wrong'), false);
  await S.whenPersisted();
  assert.equal(settingsWrites, 0, 'a wrong password upgrades nothing');
  assert.equal(await S.verifyMasterVault(fixture.legacy.password), true);
  await S.whenPersisted();
  assert.equal(settingsWrites, 1);
  const upgraded = await S.getSettings();
  assert.equal(upgraded.vaultKdf, V.VAULT_KDF);
  assert.equal(upgraded.vaultKdfIterations, 100000, 'the key stays the one the notes are sealed with');
  assert.equal(upgraded.vaultSalt, stored.vaultSalt);
  assert.notEqual(upgraded.vaultCheckHash, stored.vaultCheckHash);
  assert.equal(await S.verifyMasterVault(fixture.legacy.password), true);
  const unlocked = await V.unlockNote(await S.getNoteById('old-note'), fixture.legacy.password, upgraded);
  await S.whenPersisted();
  assert.equal(settingsWrites, 1, 'upgraded once');
  assert.equal(unlocked.plaintext, fixture.body);

  // The lock screen's unlock upgrades too.
  const other = openVaultStore({ local: { qornote_settings: JSON.stringify(stored), qornote_notes: JSON.stringify([note]) } });
  t.after(() => other.page.close());
  const result = await other.V.unlockNote(note, fixture.legacy.password, await other.S.getSettings());
  assert.equal(result.plaintext, fixture.body);
  await other.S.whenPersisted();
  assert.equal((await other.S.getSettings()).vaultKdf, other.V.VAULT_KDF);
});

test('locking and unlocking one note: the body never reaches a tier in the clear, title and tags never come from it', async (t) => {
  const env = openVaultStore();
  t.after(() => env.page.close());
  const { S, V } = env;
  await S.setMasterVault('pass', '', RECOVERY_KEY);
  const note = await S.saveNote({ title: 'Diary', content: 'dear diary #private' });
  const locked = await S.lockNoteById(note.id);
  assert.equal(locked.isLocked, true);
  assert.equal(locked.content, '');
  assert.equal(V.isNoteUnlocked(note.id), false, 'shows as locked at once');
  assert.equal(await V.decryptText(locked.lockMetadata.cipherText, locked.lockMetadata.iv, V.getActiveMasterKey()), 'dear diary #private');

  // Edits of the unlocked note are saved sealed; title and tags stay the stored ones.
  // Handed the salt alone, the engine finds the vault's iteration count.
  V.lockAllNotesNow();
  assert.equal((await V.unlockNote(locked, 'pass', (await S.getSettings()).vaultSalt)).plaintext, 'dear diary #private');
  V.setDecryptedContent(note.id, 'Secret first line\nmore #newtag');
  const saved = await S.saveNote({ id: note.id, title: '', content: 'Secret first line\nmore #newtag' });
  assert.equal(saved.title, 'Diary');
  assert.deepEqual(plain(saved.tags), plain(locked.tags));
  await S.whenPersisted();
  const everything = JSON.stringify(env.local());
  assert.equal(everything.includes('Secret first line'), false);
  assert.equal(everything.includes('newtag'), false);
  assert.equal(everything.includes('dear diary'), false);

  // Emptying the open note's body is a save too; a note not unlocked keeps its body.
  V.setDecryptedContent(note.id, '');
  const emptied = await S.saveNote({ id: note.id, content: '' });
  assert.equal(await V.decryptText(emptied.lockMetadata.cipherText, emptied.lockMetadata.iv, V.getActiveMasterKey()), '');
  V.setDecryptedContent(note.id, 'Secret first line\nmore #newtag');
  const resealed = await S.saveNote({ id: note.id, content: 'Secret first line\nmore #newtag' });
  V.lockNoteNow(note.id);
  const untouched = await S.saveNote({ id: note.id, content: '' });
  assert.deepEqual(plain(untouched.lockMetadata), plain(resealed.lockMetadata));

  const opened = await S.removeNoteLockById(note.id);
  assert.deepEqual([opened.isLocked, opened.lockMetadata, opened.content, opened.title], [false, null, 'Secret first line\nmore #newtag', 'Diary']);
  assert.equal(V.isNoteUnlocked(note.id), false);
});

test('a change whose journal no tier takes fails with nothing changed', async (t) => {
  const env = quiet(openVaultStore({ storageQuota: 200000 }));
  t.after(() => { failDatabasePuts(null); env.page.close(); });
  const { S } = env;
  await lockedLibrary(env);
  refuseKey(env, JOURNAL);
  await failsAndKeeps(env, () => S.changeMasterPassword('old-pass', 'new-pass'), 'The vault change could not be stored; nothing was changed.');
  assert.deepEqual(plain(await openAll(env, 'old-pass')), LOCKED_BODIES);
  assert.equal((await S.storageGet(JOURNAL))[JOURNAL], undefined);
});

test('an auto-save that lands during a change is kept, sealed under the new key', async (t) => {
  const env = openVaultStore();
  t.after(() => env.page.close());
  const { S, V } = env;
  const ids = await lockedLibrary(env);
  await V.unlockNote(await S.getNoteById(ids[0]), 'old-pass', await S.getSettings());
  const change = S.changeMasterPassword('old-pass', 'new-pass');
  // The editor's save: cache first, then the store.
  V.setDecryptedContent(ids[0], 'typed during the change');
  const save = S.saveNote({ id: ids[0], content: 'typed during the change' });
  await Promise.all([change, save]);
  assert.equal((await save).contentNotSaved, undefined);
  const restarted = env.restart();
  t.after(() => restarted.page.close());
  assert.deepEqual(plain(await openAll(restarted, 'new-pass')), { ...LOCKED_BODIES, 'Note 0': 'typed during the change' });
});

// Ways a settings record is lost: a write cut short, broken JSON, a value
// of another shape.
const SETTINGS_DAMAGE = [
  ['cut short by 15 characters', (text) => text.slice(0, -15)],
  ['broken JSON', () => '{"theme": "forest", broken'],
  ['a list', () => '[1]'],
];
const VAULT_LOST = /^2 locked notes were sealed by a Master Vault whose record could not be read, so a new password would never open them\. To open them, restore a backup/;

// What the vault answers after a restart: the locked notes by password,
// the recovery key, the hint, and whether a second vault may be set up.
async function vaultAfter(env) {
  const { S, V } = env;
  const bodies = await openAll(env, 'old-pass');
  const settings = await S.getSettings();
  const byKey = await V.unwrapMasterKeyWithRecoveryKey(settings.vaultRecoveryEnvelope, RECOVERY_KEY).then(() => true, (err) => err.message);
  return { configured: await S.isVaultConfigured(), bodies, byKey, hint: settings.vaultHint, problem: await S.vaultSetupProblem() };
}

const WHOLE = { configured: true, bodies: LOCKED_BODIES, byKey: true, hint: 'my hint', problem: null };

test('a damaged settings record leaves the vault whole: its own record holds it, older stores are moved there', async (t) => {
  for (const [name, damage] of SETTINGS_DAMAGE) {
    for (const older of [false, true]) {
      const where = name + (older ? ', a store of an earlier version' : '');
      const env = quiet(openVaultStore());
      await lockedLibrary(env);
      let start = env;
      if (older) {
        // An earlier version kept the vault in the settings only: the first
        // start gives it a record of its own.
        env.window.localStorage.removeItem('qornote_vault');
        start = quiet(env.restart());
        await start.S.getSettings();
        await start.S.whenPersisted();
        env.page.close();
      }
      assert.equal(JSON.parse(start.local().qornote_vault).vaultSalt, (await start.S.getSettings()).vaultSalt, where);
      start.window.localStorage.setItem('qornote_settings', damage(start.local().qornote_settings));
      const after = quiet(start.restart());
      start.page.close();
      assert.deepEqual(plain(await vaultAfter(after)), WHOLE, where);
      // A settings save after the damage keeps the vault in both records.
      await after.S.saveSettings({ theme: 'sepia' });
      await after.S.whenPersisted();
      const again = quiet(after.restart());
      after.page.close();
      assert.deepEqual(plain(await vaultAfter(again)), WHOLE, where + ', after a save and a restart');
      assert.equal(JSON.parse(again.local().qornote_settings).vaultSalt, JSON.parse(again.local().qornote_vault).vaultSalt, where);
      again.page.close();
    }
  }
});

test('a vault known only from a damaged settings record is recovered from the kept-aside copy and given its own record', async (t) => {
  const env = quiet(openVaultStore());
  await lockedLibrary(env);
  await env.S.getFolders();
  // An earlier version's store, its settings cut short past the vault members.
  env.window.localStorage.removeItem('qornote_vault');
  env.window.localStorage.setItem('qornote_settings', env.local().qornote_settings.slice(0, -15));
  const after = quiet(env.restart());
  env.page.close();
  t.after(() => after.page.close());
  assert.deepEqual(plain(await vaultAfter(after)), WHOLE);
  await after.S.whenPersisted();
  assert.ok(after.local().qornote_vault, 'the vault has its own record now');
  const again = quiet(after.restart());
  t.after(() => again.page.close());
  assert.deepEqual(plain(await vaultAfter(again)), WHOLE);
});

test('with the vault record lost and locked notes left, no new vault is set up and the user is told how to recover', async (t) => {
  const env = quiet(openVaultStore());
  await lockedLibrary(env, { bodies: ['first body', 'trashed body'] });
  env.window.localStorage.removeItem('qornote_vault');
  env.window.localStorage.setItem('qornote_settings', '{"theme": "forest", broken');
  const after = quiet(env.restart());
  env.page.close();
  t.after(() => after.page.close());
  const { S } = after;
  assert.equal(await S.isVaultConfigured(), false);
  assert.match(await S.vaultSetupProblem(), VAULT_LOST);
  await failsAndKeeps(after, () => S.setMasterVault('new-pass', '', NEW_RECOVERY_KEY), { message: VAULT_LOST });
  await failsAndKeeps(after, () => S.recoverMasterVaultWithKey(RECOVERY_KEY), { message: VAULT_LOST });
  // Once they are gone, a new vault may be set up.
  for (const note of (await S.getNotes()).filter((n) => n.isLocked)) await S.trashNote(note.id);
  await S.emptyTrash();
  assert.equal(await S.vaultSetupProblem(), null);
  await S.setMasterVault('new-pass', '', NEW_RECOVERY_KEY);
  assert.equal(await S.isVaultConfigured(), true);
});

test('a backup carries the vault: restored into an empty store, it gets its own record and survives damaged settings', async (t) => {
  const env = quiet(openVaultStore());
  await lockedLibrary(env);
  const file = await env.S.exportBackupJSON();
  env.page.close();
  const other = quiet(openVaultStore());
  const result = await other.S.importBackupJSON(file);
  assert.equal(result.success, true, result.error);
  await other.S.whenPersisted();
  assert.ok(other.local().qornote_vault, 'the restore wrote the vault record');
  other.window.localStorage.setItem('qornote_settings', '{"theme": "forest", broken');
  const after = quiet(other.restart());
  other.page.close();
  t.after(() => after.page.close());
  // The restore brings back the live notes only; the trash stays as it was here.
  const { bodies, configured } = await vaultAfter(after);
  assert.deepEqual(plain({ bodies, configured }), { bodies: { 'Note 0': LOCKED_BODIES['Note 0'], 'Note 1': LOCKED_BODIES['Note 1'] }, configured: true });
});
