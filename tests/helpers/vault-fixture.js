'use strict';
// Vaults stored once (old format and current format) that every build and
// every engine must keep opening. openFixture runs inside a page: pass it
// the page's QorVaultEngine; `inPage` is its source for page.evaluate and
// WebDriver.
const fixture = require('../fixtures/vault-fixture.json');

async function openFixture(V, f) {
  const out = {};
  const read = async (label, fn) => {
    try { out[label] = await fn(); } catch (err) { out[label] = 'error: ' + err.message; }
  };
  const legacyNote = { id: 'n1', title: 'Old', isLocked: true, content: '', lockMetadata: f.legacy.note };
  const currentNote = { id: 'n2', title: 'New', isLocked: true, content: '', lockMetadata: f.current.note };
  await read('legacyVerifies', () => V.verifyMasterPassword(f.legacy.password, f.legacy.settings));
  await read('legacyRejects', () => V.verifyMasterPassword(f.legacy.password + ' ', f.legacy.settings));
  await read('legacyCheckHash', () => V.computeCheckHash(f.legacy.password, f.legacy.settings.vaultSalt));
  await read('legacyBySalt', async () => (await V.unlockNote(legacyNote, f.legacy.password, f.legacy.settings.vaultSalt)).plaintext);
  await read('legacyEmpty', async () => {
    const key = await V.deriveKey(f.legacy.password, f.legacy.settings.vaultSalt);
    return V.decryptText(f.legacy.empty.cipherText, f.legacy.empty.iv, key);
  });
  await read('legacyUpgrade', async () => {
    const opened = await V.openVault(f.legacy.password, f.legacy.settings);
    return { kdf: opened.upgrade.vaultKdf, iterations: opened.upgrade.vaultKdfIterations, body: await V.decryptText(f.legacy.note.cipherText, f.legacy.note.iv, opened.key) };
  });
  await read('legacyRecovery', async () => {
    const key = await V.unwrapMasterKeyWithRecoveryKey(f.legacy.settings.vaultRecoveryEnvelope, f.recoveryKey.toLowerCase().replace(/-/g, ''));
    return V.decryptText(f.legacy.note.cipherText, f.legacy.note.iv, key);
  });
  await read('currentBySettings', async () => (await V.unlockNote(currentNote, f.current.password, f.current.settings)).plaintext);
  await read('currentRejects', () => V.verifyMasterPassword(f.legacy.password, f.current.settings));
  await read('currentRecovery', async () => {
    const key = await V.unwrapMasterKeyWithRecoveryKey(f.current.settings.vaultRecoveryEnvelope, ' ' + f.recoveryKey.replace(/-/g, ' '));
    return V.decryptText(f.current.note.cipherText, f.current.note.iv, key);
  });
  return out;
}

const expected = {
  legacyVerifies: true,
  legacyRejects: false,
  legacyCheckHash: fixture.legacy.settings.vaultCheckHash,
  legacyBySalt: fixture.body,
  legacyEmpty: '',
  legacyUpgrade: { kdf: 'pbkdf2-sha256-hmac', iterations: 100000, body: fixture.body },
  legacyRecovery: fixture.body,
  currentBySettings: fixture.body,
  currentRejects: false,
  currentRecovery: fixture.body,
};

/** Source that resolves to openFixture's answer in a page with the engine. */
const inPage = `return (${openFixture.toString()})(window.QorVaultEngine, ${JSON.stringify(fixture)});`;

module.exports = { fixture, openFixture, expected, inPage };
