'use strict';
// QorVaultEngine over Node's Web Crypto: stored formats, bodies, recovery
// keys, the unlocked cache and the auto-lock monitor under a fake clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { withWebCrypto } = require('../helpers/vault-env');
const { fixture, openFixture, expected } = require('../helpers/vault-fixture');

const BAD_RECOVERY = 'Invalid Recovery Key. Decryption failed.';
const BAD_UNLOCK = 'Incorrect password or corrupted note ciphertext.';

// A page with the engine alone; its clock and intervals move only by hand.
function openEngine(t, { crypto = true } = {}) {
  const clock = { now: Date.UTC(2026, 0, 2, 9, 0, 0), intervals: new Map(), nextId: 1 };
  const page = createPage(['shared/dialog-layer.js', 'shared/vault-engine.js'], {
    beforeScripts(window) {
      if (crypto) withWebCrypto(window);
      else window.TextEncoder = TextEncoder;
      window.Date.now = () => clock.now;
      window.setInterval = (fn, ms) => { clock.intervals.set(clock.nextId, { fn, ms, due: clock.now + ms }); return clock.nextId++; };
      window.clearInterval = (id) => clock.intervals.delete(id);
    },
  });
  t.after(() => page.close());
  // Moves the clock, running each interval as often as it falls due.
  clock.advance = async (ms) => {
    const end = clock.now + ms;
    for (;;) {
      const due = [...clock.intervals.values()].filter((i) => i.due <= end).sort((a, b) => a.due - b.due)[0];
      if (!due) break;
      clock.now = due.due;
      due.due += due.ms;
      due.fn();
      await new Promise((resolve) => setImmediate(resolve));
    }
    clock.now = end;
  };
  return { window: page.window, V: page.window.QorVaultEngine, clock };
}

// Page-realm values as plain ones, for deepEqual.
const plain = (value) => JSON.parse(JSON.stringify(value));

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('vaults stored by earlier builds keep opening: old and current format, by password and by recovery key', async (t) => {
  const { V } = openEngine(t);
  assert.deepEqual(plain(await openFixture(V, fixture)), expected);
});

test('bodies: a fresh IV each time, the empty body is the bare tag, and a wrong key or an altered byte is refused', async (t) => {
  const { V } = openEngine(t);
  const salt = V.generateSalt();
  assert.equal(salt.length, 24);
  const key = await V.deriveKey('pass', salt);
  const other = await V.deriveKey('pas5', salt);

  const empty = await V.encryptText(undefined, key);
  assert.equal(empty.cipherText.length, 24, '16-byte tag only');
  assert.equal(empty.iv.length, 16);
  assert.equal(await V.decryptText(empty.cipherText, empty.iv, key), '');

  const a = await V.encryptText('same body', key);
  const b = await V.encryptText('same body', key);
  assert.notEqual(a.iv, b.iv);
  assert.notEqual(a.cipherText, b.cipherText);
  await assert.rejects(V.decryptText(a.cipherText, a.iv, other));
  const bytes = new Uint8Array(V.base64ToBuffer(a.cipherText));
  bytes[0] ^= 1;
  await assert.rejects(V.decryptText(V.bufferToBase64(bytes), a.iv, key));
});

test('the verifier of a new vault costs a full derivation, and no key the engine hands out can be exported', async (t) => {
  const { V } = openEngine(t);
  const made = await V.createVaultSecrets('pass', fixture.recoveryKey);
  const settings = Object.assign({ vaultEnabled: true }, made.fields);
  assert.equal(settings.vaultKdf, V.VAULT_KDF);
  assert.equal(settings.vaultKdfIterations, 600000);
  assert.match(settings.vaultCheckHash, /^[0-9a-f]{64}$/);
  assert.notEqual(settings.vaultCheckHash, await V.computeCheckHash('pass', settings.vaultSalt), 'not the fast SHA-256 form');
  assert.notEqual(settings.vaultRecoveryEnvelope.salt, undefined, 'the envelope has a salt of its own');

  assert.equal(await V.verifyMasterPassword('pass', settings), true);
  assert.equal(await V.verifyMasterPassword('Pass', settings), false);
  assert.equal(await V.verifyMasterPassword('pass', Object.assign({}, settings, { vaultEnabled: false })), false);
  const opened = await V.openVault('pass', settings);
  assert.equal(opened.upgrade, null);
  const unwrapped = await V.unwrapMasterKeyWithRecoveryKey(settings.vaultRecoveryEnvelope, fixture.recoveryKey);
  const sealed = await V.encryptText('x', made.key);
  assert.equal(await V.decryptText(sealed.cipherText, sealed.iv, opened.key), 'x');
  assert.equal(await V.decryptText(sealed.cipherText, sealed.iv, unwrapped), 'x');
  for (const key of [made.key, opened.key, unwrapped, await V.deriveKey('pass', settings.vaultSalt)]) {
    assert.equal(key.extractable, false);
  }

  // The verifier is fixed by password and salt, and changes with the salt.
  const salt = settings.vaultSalt;
  assert.equal(await V.computeCheckHash('pass', salt), await V.computeCheckHash('pass', salt));
  assert.notEqual(await V.computeCheckHash('pass', salt), await V.computeCheckHash('pass', V.generateSalt()));
});

test('recovery keys: the form, and how a typed key is read', async (t) => {
  const { V } = openEngine(t);
  for (let i = 0; i < 1000; i += 1) {
    assert.match(V.generateRecoveryKey(), /^PDYX(-[2-9A-HJ-NP-Z]{4}){4}$/);
  }
  const key = await V.deriveKey('pass', V.generateSalt());
  const raw = new Uint8Array(32).fill(7);
  const envelope = await V.wrapMasterKeyWithRecoveryKey(raw, 'PDYX-ABCD-EFGH-JKLM-NPQR');
  assert.equal(envelope.cipherText.length, 64);
  const rows = [
    ['PDYX-ABCD-EFGH-JKLM-NPQR', true],
    ['pdyx-abcd-efgh-jklm-npqr', true],
    ['PDYXABCDEFGHJKLMNPQR', true],
    ['  pdyx abcd efgh jklm npqr ', true],
    ['ABCD-EFGH-JKLM-NPQR', false],
    ['PDYX-ABCD-EFGH-JKLM-NPQS', false],
  ];
  for (const [typed, opens] of rows) {
    const result = await V.unwrapMasterKeyWithRecoveryKey(envelope, typed).then(() => 'opened', (err) => err.message);
    assert.equal(result, opens ? 'opened' : BAD_RECOVERY, typed);
  }
  for (const bad of [null, {}, { iv: envelope.iv }, { cipherText: envelope.cipherText }]) {
    await assert.rejects(V.unwrapMasterKeyWithRecoveryKey(bad, 'PDYX-ABCD-EFGH-JKLM-NPQR'), { message: 'Invalid recovery envelope' });
  }
  // A wrapped key that is not 32 bytes is no master key.
  const short = await V.wrapMasterKeyWithRecoveryKey(new Uint8Array(16), 'PDYX-ABCD-EFGH-JKLM-NPQR');
  await assert.rejects(V.unwrapMasterKeyWithRecoveryKey(short, 'PDYX-ABCD-EFGH-JKLM-NPQR'), { message: BAD_RECOVERY });
  // A non-extractable key cannot be wrapped: raw bytes are handed in instead.
  await assert.rejects(V.wrapMasterKeyWithRecoveryKey(key, 'PDYX-ABCD-EFGH-JKLM-NPQR'));
});

test('without Web Crypto every operation fails with one message and nothing is drawn from a weaker source', async (t) => {
  const { V } = openEngine(t, { crypto: false });
  const message = 'WebCrypto subtle is not available in this environment';
  assert.throws(() => V.generateSalt(), { message });
  assert.throws(() => V.generateRecoveryKey(), { message });
  await assert.rejects(V.encryptText('x', null), { message });
  await assert.rejects(V.deriveKey('x', 'AAAAAAAAAAAAAAAAAAAAAA=='), { message });
  await assert.rejects(V.unwrapMasterKeyWithRecoveryKey({ iv: 'a', cipherText: 'b' }, 'k'), { message });
  const locked = { id: 1, isLocked: true, lockMetadata: fixture.legacy.note };
  assert.deepEqual(plain(await V.unlockNote(locked, 'x', fixture.legacy.settings)), { success: false, error: BAD_UNLOCK });
});

test('unlocking a note: a wrong password caches nothing and keeps the key; the right one caches the body and sets the key', async (t) => {
  const { V } = openEngine(t);
  const note = { id: 7, title: 'Old', isLocked: true, content: '', lockMetadata: fixture.legacy.note };
  const bytes = new Uint8Array(V.base64ToBuffer(fixture.legacy.note.cipherText));
  bytes[bytes.length - 1] ^= 0x80;
  const tampered = { iv: fixture.legacy.note.iv, cipherText: V.bufferToBase64(bytes) };
  const before = {};
  V.setActiveMasterKey(before);
  // Handed the settings, the verifier tells a wrong password from a damaged note.
  const wrongPassword = { success: false, error: BAD_UNLOCK, wrongPassword: true };
  for (const [attempt, expected] of [
    [() => V.unlockNote(note, 'wrong', fixture.legacy.settings.vaultSalt), { success: false, error: BAD_UNLOCK }],
    [() => V.unlockNote(note, 'wrong', fixture.legacy.settings), wrongPassword],
    [() => V.unlockNote(note, 'wrong', fixture.current.settings), wrongPassword],
    [() => V.unlockNote(Object.assign({}, note, { lockMetadata: fixture.current.note }), fixture.legacy.password, fixture.legacy.settings.vaultSalt), { success: false, error: BAD_UNLOCK }],
    [() => V.unlockNote(Object.assign({}, note, { lockMetadata: tampered }), fixture.legacy.password, fixture.legacy.settings), { success: false, error: BAD_UNLOCK }],
  ]) {
    assert.deepEqual(plain(await attempt()), expected);
    assert.equal(V.isNoteUnlocked(7), false);
    assert.equal(V.getActiveMasterKey(), before);
  }
  const opened = await V.unlockNote(note, fixture.legacy.password, fixture.legacy.settings.vaultSalt);
  assert.deepEqual(plain(opened), { success: true, plaintext: fixture.body });
  assert.equal(V.isNoteUnlocked('7'), true, 'ids compare as text');
  assert.equal(V.getDecryptedContent(7), fixture.body);
  assert.notEqual(V.getActiveMasterKey(), before);

  assert.deepEqual(plain(await V.unlockNote({ id: 8, content: 'plain' }, 'x', 'y')), { success: true, plaintext: 'plain' });
  assert.equal(V.isNoteUnlocked(8), false);

  V.setDecryptedContent(9, 'typed');
  assert.equal(V.isNoteUnlocked(9), true);
  V.setDecryptedContent(9);
  assert.equal(V.getDecryptedContent(9), '');
  V.setDecryptedContent(null, 'ignored');
  assert.equal(V.isNoteUnlocked(null), false);

  const key = V.getActiveMasterKey();
  V.lockNoteNow(7);
  assert.equal(V.isNoteUnlocked(7), false);
  assert.equal(V.getActiveMasterKey(), key, 'locking one note keeps the key');
});

test('locking everything runs every callback in order, a throwing one logged and the rest still run', (t) => {
  const { window, V } = openEngine(t);
  const calls = [];
  const logged = [];
  window.console.error = (...args) => logged.push(args[0]);
  V.onAutoLock(() => calls.push('a'));
  V.onAutoLock(() => { calls.push('b'); throw new Error('boom'); });
  V.onAutoLock('not a function');
  V.onAutoLock(() => calls.push('c'));
  V.setDecryptedContent(1, 'x');
  V.setActiveMasterKey({});
  V.lockAllNotesNow();
  assert.deepEqual(calls, ['a', 'b', 'c']);
  assert.deepEqual(logged, ['Error in onAutoLock callback:']);
  assert.equal(V.isNoteUnlocked(1), false);
  assert.equal(V.getActiveMasterKey(), null);
});

test('the monitor locks after each choice\'s idle time, on its next 2-second tick', async (t) => {
  const rows = [
    { choice: '1min', before: 58000, lockBy: 62000 },
    { choice: '5min', before: 298000, lockBy: 302000 },
    { choice: '15min', before: 898000, lockBy: 902000 },
    { choice: 'bogus', before: 298000, lockBy: 302000 },
    { choice: undefined, before: 3600000, lockBy: null },
    { choice: 'immediate', before: 3600000, lockBy: null },
    { choice: 'never', before: 3600000, lockBy: null },
  ];
  for (const row of rows) {
    const { V, clock } = openEngine(t);
    let locks = 0;
    V.onAutoLock(() => { locks += 1; });
    V.startAutoLockMonitor(async () => ({ vaultAutoLockTimeout: row.choice }));
    V.setDecryptedContent(1, 'open');
    await clock.advance(row.before);
    assert.equal(V.isNoteUnlocked(1), true, `${row.choice}: still open at ${row.before} ms`);
    if (row.lockBy === null) continue;
    await clock.advance(row.lockBy - row.before);
    assert.equal(V.isNoteUnlocked(1), false, `${row.choice}: locked by ${row.lockBy} ms`);
    await clock.advance(60000);
    assert.equal(locks, 1, `${row.choice}: callbacks run once`);
  }
});

test('after a long pause the first activity, focus or return to the page locks before it counts', async (t) => {
  const triggers = [
    ['mousemove', (w) => w.dispatchEvent(new w.Event('mousemove'))],
    ['focus', (w) => w.dispatchEvent(new w.Event('focus'))],
    ['visible', (w) => {
      Object.defineProperty(w.document, 'visibilityState', { value: 'visible', configurable: true });
      w.document.dispatchEvent(new w.Event('visibilitychange'));
    }],
  ];
  for (const [name, fire] of triggers) {
    const { window, V, clock } = openEngine(t);
    V.startAutoLockMonitor(async () => ({ vaultAutoLockTimeout: '1min' }));
    V.setDecryptedContent(1, 'open');
    // Time passes with no interval tick (a suspended page), then the user is back.
    clock.intervals.clear();
    clock.now += 120000;
    fire(window);
    await settle();
    assert.equal(V.isNoteUnlocked(1), false, name);
  }

  // Activity within the limit keeps the vault open and restarts the count.
  const { window, V, clock } = openEngine(t);
  V.startAutoLockMonitor(async () => ({ vaultAutoLockTimeout: '1min' }));
  V.setDecryptedContent(1, 'open');
  await clock.advance(50000);
  window.dispatchEvent(new window.Event('keydown'));
  await settle();
  await clock.advance(50000);
  assert.equal(V.isNoteUnlocked(1), true);
  await clock.advance(12000);
  assert.equal(V.isNoteUnlocked(1), false);
});

test('a monitor whose settings cannot be read keeps trying and never locks on the failure', async (t) => {
  const { V, clock } = openEngine(t);
  let fail = true;
  V.startAutoLockMonitor(async () => { if (fail) throw new Error('unreadable'); return { vaultAutoLockTimeout: '1min' }; });
  V.setDecryptedContent(1, 'open');
  await clock.advance(120000);
  assert.equal(V.isNoteUnlocked(1), true);
  fail = false;
  await clock.advance(2000);
  assert.equal(V.isNoteUnlocked(1), false);
});
