// QorVaultEngine: the Master Vault's cryptography (Web Crypto only) and its
// in-memory state: the master key and the unlocked bodies, never written
// anywhere. The workflows that change the stored vault live in QorStorage.
(function () {
  'use strict';

  const QorVaultEngine = {};

  // ---- Formats ----

  // Vaults without a `vaultKdf` field: SHA-256 verifier, 100,000 rounds.
  const PBKDF2_ITERATIONS = 100000;
  // New vaults: the verifier comes from the key's own derivation, so
  // testing a guess costs as much as deriving the key.
  const VAULT_KDF = 'pbkdf2-sha256-hmac';
  const VERIFIER_LABEL = 'pendyx-vault-verifier';
  const VAULT_KDF_ITERATIONS = 600000;
  const SALT_LENGTH_BYTES = 16;
  const IV_LENGTH_BYTES = 12;
  const KEY_LENGTH_BYTES = 32;
  // Envelopes without a salt of their own were wrapped under this one; it
  // must never change, or they no longer open.
  const RECOVERY_SALT = 'pendyx-master-vault-recovery-salt-v1';
  const RECOVERY_ALPHABET = '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';
  const RECOVERY_PREFIX = 'PDYX';
  const MIN_PASSWORD_LENGTH = 4;

  const NO_CRYPTO = 'WebCrypto subtle is not available in this environment';
  const BAD_ENVELOPE = 'Invalid recovery envelope';
  const BAD_RECOVERY_KEY = 'Invalid Recovery Key. Decryption failed.';
  const BAD_UNLOCK = 'Incorrect password or corrupted note ciphertext.';

  // Looked up at call time, so the module loads where Web Crypto is absent.
  function webCrypto() {
    const c = globalThis.crypto;
    if (!c || !c.subtle || typeof c.getRandomValues !== 'function') throw new Error(NO_CRYPTO);
    return c;
  }

  function subtle() {
    return webCrypto().subtle;
  }

  function randomBytes(n) {
    return webCrypto().getRandomValues(new Uint8Array(n));
  }

  function utf8(text) {
    return new TextEncoder().encode(text === undefined || text === null ? '' : String(text));
  }

  function bytesOf(data) {
    if (data instanceof Uint8Array) return data;
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    return new Uint8Array(data);
  }

  function bufferToBase64(buffer) {
    const bytes = bytesOf(buffer);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function base64ToBuffer(text) {
    const binary = atob(String(text));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  }

  // Byte views, not bare buffers: Web Crypto accepts views from any realm.
  function base64Bytes(text) {
    return new Uint8Array(base64ToBuffer(text));
  }

  function toHex(bytes) {
    let out = '';
    bytes.forEach((b) => { out += (b < 16 ? '0' : '') + b.toString(16); });
    return out;
  }

  // Compares two texts in time that does not depend on where they differ.
  function sameText(a, b) {
    if (typeof a !== 'string' || typeof b !== 'string' || a.length !== b.length) return false;
    let diff = 0;
    for (let i = 0; i < a.length; i += 1) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
    return diff === 0;
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // ---- Keys ----

  function generateSalt() {
    return bufferToBase64(randomBytes(SALT_LENGTH_BYTES));
  }

  // The old verifier: SHA-256 of the password followed by the raw salt.
  async function computeCheckHash(password, salt) {
    const pw = utf8(password);
    const raw = base64Bytes(salt);
    const joined = new Uint8Array(pw.length + raw.length);
    joined.set(pw, 0);
    joined.set(raw, pw.length);
    return toHex(bytesOf(await subtle().digest('SHA-256', joined)));
  }

  async function pbkdf2Bits(secret, saltBytes, iterations, bytes) {
    const base = await subtle().importKey('raw', secret, 'PBKDF2', false, ['deriveBits']);
    const bits = await subtle().deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: saltBytes, iterations }, base, bytes * 8);
    return new Uint8Array(bits);
  }

  // The in-memory key cannot be exported; raw bytes exist only while a
  // recovery envelope is being wrapped.
  function importAesKey(raw) {
    return subtle().importKey('raw', raw, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
  }

  function iterationsOf(value) {
    const n = Number(value);
    return Number.isInteger(n) && n > 0 ? n : PBKDF2_ITERATIONS;
  }

  // One PBKDF2 run gives the AES key (the same key old vaults derive) and,
  // through an HMAC under that key, the verifier: testing a guess against
  // it costs the whole derivation. With keepRaw the key bytes come back
  // too; the caller wipes them.
  async function deriveVaultSecrets(password, salt, iterations, keepRaw) {
    const raw = await pbkdf2Bits(utf8(password), base64Bytes(salt), iterationsOf(iterations), KEY_LENGTH_BYTES);
    try {
      const mac = await subtle().importKey('raw', raw, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
      const checkHash = toHex(new Uint8Array(await subtle().sign('HMAC', mac, utf8(VERIFIER_LABEL))));
      const key = await importAesKey(raw);
      return keepRaw ? { key, checkHash, raw } : { key, checkHash };
    } finally {
      if (!keepRaw) raw.fill(0);
    }
  }

  async function deriveKey(password, salt, iterations) {
    const bits = await pbkdf2Bits(utf8(password), base64Bytes(salt), iterationsOf(iterations), KEY_LENGTH_BYTES);
    try { return await importAesKey(bits); } finally { bits.fill(0); }
  }

  function isVaultConfigured(settings) {
    return isPlainObject(settings) && Boolean(settings.vaultEnabled && settings.vaultSalt && settings.vaultCheckHash);
  }

  // The stored fields of a new vault (or a new password): a fresh salt, the
  // verifier, and when a recovery key is given its envelope. A failed wrap
  // fails the whole call, so no key is shown that opens nothing.
  async function createVaultSecrets(password, recoveryKey) {
    const salt = generateSalt();
    const made = await deriveVaultSecrets(password, salt, VAULT_KDF_ITERATIONS, true);
    const fields = { vaultSalt: salt, vaultCheckHash: made.checkHash, vaultKdf: VAULT_KDF, vaultKdfIterations: VAULT_KDF_ITERATIONS };
    try {
      if (recoveryKey) fields.vaultRecoveryEnvelope = await wrapMasterKeyWithRecoveryKey(made.raw, recoveryKey);
    } finally {
      made.raw.fill(0);
    }
    return { key: made.key, fields };
  }

  // Checks the password against settings; answers null when the vault is
  // not configured there or the password is wrong, else the master key
  // and, for an old-format record, the fields that upgrade its verifier.
  async function openVault(password, settings) {
    if (!isVaultConfigured(settings)) return null;
    const salt = settings.vaultSalt;
    if (settings.vaultKdf === VAULT_KDF) {
      const made = await deriveVaultSecrets(password, salt, settings.vaultKdfIterations);
      return sameText(made.checkHash, settings.vaultCheckHash) ? { key: made.key, upgrade: null } : null;
    }
    if (!sameText(await computeCheckHash(password, salt), settings.vaultCheckHash)) return null;
    const iterations = iterationsOf(settings.vaultKdfIterations);
    const made = await deriveVaultSecrets(password, salt, iterations);
    return {
      key: made.key,
      upgrade: { vaultSalt: salt, vaultCheckHash: made.checkHash, vaultKdf: VAULT_KDF, vaultKdfIterations: iterations },
    };
  }

  async function verifyMasterPassword(password, settings) {
    return Boolean(await openVault(password, settings));
  }

  // ---- Bodies ----

  async function encryptText(text, key) {
    const iv = randomBytes(IV_LENGTH_BYTES);
    const sealed = await subtle().encrypt({ name: 'AES-GCM', iv }, key, utf8(text));
    return { iv: bufferToBase64(iv), cipherText: bufferToBase64(sealed) };
  }

  async function decryptText(cipherText, iv, key) {
    const plain = await subtle().decrypt({ name: 'AES-GCM', iv: base64Bytes(iv) }, key, base64Bytes(cipherText));
    return new TextDecoder().decode(plain);
  }

  // ---- Emergency Recovery Key ----

  function generateRecoveryKey() {
    const bytes = randomBytes(16);
    const groups = [];
    for (let g = 0; g < 4; g += 1) {
      let group = '';
      for (let i = 0; i < 4; i += 1) group += RECOVERY_ALPHABET[bytes[g * 4 + i] % 32];
      groups.push(group);
    }
    return RECOVERY_PREFIX + '-' + groups.join('-');
  }

  function normaliseRecoveryKey(text) {
    return String(text === undefined || text === null ? '' : text).toUpperCase().replace(/[^A-Z0-9]/g, '');
  }

  async function recoveryWrapKey(recoveryKey, envelope) {
    const own = envelope && typeof envelope.salt === 'string' && envelope.salt;
    const salt = own ? base64Bytes(own) : utf8(RECOVERY_SALT);
    const iterations = own ? iterationsOf(envelope.iterations) : PBKDF2_ITERATIONS;
    const bits = await pbkdf2Bits(utf8(normaliseRecoveryKey(recoveryKey)), salt, iterations, KEY_LENGTH_BYTES);
    try { return await importAesKey(bits); } finally { bits.fill(0); }
  }

  async function rawKeyBytes(masterKey) {
    if (masterKey instanceof ArrayBuffer || ArrayBuffer.isView(masterKey)) return { bytes: bytesOf(masterKey), own: false };
    return { bytes: new Uint8Array(await subtle().exportKey('raw', masterKey)), own: true };
  }

  // masterKey: the key's 32 raw bytes, or an extractable key.
  async function wrapMasterKeyWithRecoveryKey(masterKey, recoveryKey) {
    const envelope = { salt: generateSalt(), iterations: VAULT_KDF_ITERATIONS };
    const wrapKey = await recoveryWrapKey(recoveryKey, envelope);
    const raw = await rawKeyBytes(masterKey);
    try {
      const iv = randomBytes(IV_LENGTH_BYTES);
      const sealed = await subtle().encrypt({ name: 'AES-GCM', iv }, wrapKey, raw.bytes);
      return Object.assign({ iv: bufferToBase64(iv), cipherText: bufferToBase64(sealed) }, envelope);
    } finally {
      if (raw.own) raw.bytes.fill(0);
    }
  }

  async function unwrapMasterKeyWithRecoveryKey(envelope, recoveryKey) {
    if (!isPlainObject(envelope) || !envelope.iv || !envelope.cipherText) throw new Error(BAD_ENVELOPE);
    subtle();
    let raw = null;
    try {
      const wrapKey = await recoveryWrapKey(recoveryKey, envelope);
      raw = new Uint8Array(await subtle().decrypt({ name: 'AES-GCM', iv: base64Bytes(envelope.iv) }, wrapKey, base64Bytes(envelope.cipherText)));
      if (raw.length !== KEY_LENGTH_BYTES) throw new Error('wrong key length');
      return await importAesKey(raw);
    } catch (err) {
      throw new Error(BAD_RECOVERY_KEY);
    } finally {
      if (raw) raw.fill(0);
    }
  }

  // ---- Unlocked notes ----

  const unlocked = new Map(); // note id as text -> { content, title, decryptedAt }
  let masterKey = null;

  function idKey(id) {
    return id === undefined || id === null ? null : String(id);
  }

  function isVaultOpen() {
    return unlocked.size > 0 || masterKey !== null;
  }

  // The settings record that describes the vault of this salt, when the
  // page's settings can be read: it holds the iteration count.
  async function settingsForSalt(salt) {
    const storage = globalThis.QorStorage;
    const read = settingsFn || (storage && typeof storage.getSettings === 'function' ? storage.getSettings : null);
    if (!read) return null;
    const settings = await read();
    return isPlainObject(settings) && settings.vaultSalt === salt ? settings : null;
  }

  // salt: the vault salt in base64, or the settings record itself, which
  // checks the password and derives the key in one run (and upgrades an
  // old-format verifier through the store). A salt without an iteration
  // count is looked up in the settings, since new vaults store theirs.
  // A failure says wrongPassword: true when the verifier refused the
  // password, so no caller derives the key again to tell.
  async function unlockNote(note, password, salt, iterations) {
    if (!note || !note.isLocked || !note.lockMetadata) {
      return { success: true, plaintext: (note && note.content) || '' };
    }
    try {
      let key;
      const record = isPlainObject(salt) ? salt : (iterations === undefined ? await settingsForSalt(salt) : null);
      if (record) {
        const opened = await openVault(password, record);
        if (!opened) return { success: false, error: BAD_UNLOCK, wrongPassword: isVaultConfigured(record) };
        key = opened.key;
        if (opened.upgrade) upgradeStoredVerifier(opened.upgrade);
      } else {
        key = await deriveKey(password, salt, iterations);
      }
      const plaintext = await decryptText(note.lockMetadata.cipherText, note.lockMetadata.iv, key);
      unlocked.set(String(note.id), { content: plaintext, title: note.title || '', decryptedAt: Date.now() });
      masterKey = key;
      return { success: true, plaintext };
    } catch (err) {
      return { success: false, error: BAD_UNLOCK };
    }
  }

  function upgradeStoredVerifier(fields) {
    const storage = globalThis.QorStorage;
    if (!storage || typeof storage.upgradeVaultVerifier !== 'function') return;
    Promise.resolve(storage.upgradeVaultVerifier(fields))
      .catch((err) => console.warn('Upgrading the vault verifier failed:', err));
  }

  function isNoteUnlocked(id) {
    const k = idKey(id);
    return k !== null && unlocked.has(k);
  }

  function getDecryptedContent(id) {
    const entry = unlocked.get(idKey(id));
    return entry ? entry.content : null;
  }

  function setDecryptedContent(id, body) {
    const k = idKey(id);
    if (k === null) return;
    const content = body === undefined || body === null ? '' : String(body);
    const entry = unlocked.get(k);
    if (entry) entry.content = content;
    else unlocked.set(k, { content, title: '', decryptedAt: Date.now() });
  }

  function lockNoteNow(id) {
    const k = idKey(id);
    if (k !== null) unlocked.delete(k);
  }

  const autoLockCallbacks = [];

  function onAutoLock(fn) {
    if (typeof fn === 'function') autoLockCallbacks.push(fn);
  }

  function lockAllNotesNow() {
    unlocked.clear();
    masterKey = null;
    autoLockCallbacks.slice().forEach((fn) => {
      try { fn(); } catch (err) { console.error('Error in onAutoLock callback:', err); }
    });
  }

  function getActiveMasterKey() {
    return masterKey;
  }

  function setActiveMasterKey(key) {
    masterKey = key || null;
  }

  // ---- Auto-lock ----

  const AUTO_LOCK_CHOICES = Object.freeze([
    Object.freeze({ value: 'immediate', limitMs: null, label: 'Immediately (on switch or close)' }),
    Object.freeze({ value: '1min', limitMs: 60000, label: 'After 1 minute of inactivity' }),
    Object.freeze({ value: '5min', limitMs: 300000, label: 'After 5 minutes of inactivity' }),
    Object.freeze({ value: '15min', limitMs: 900000, label: 'After 15 minutes of inactivity' }),
    Object.freeze({ value: 'never', limitMs: null, label: 'Never (until closed or locked)' }),
  ]);
  const OTHER_CHOICE_LIMIT_MS = 300000;
  const MONITOR_INTERVAL_MS = 2000;
  const ACTIVITY_EVENTS = ['mousemove', 'keydown', 'click', 'scroll', 'touchstart'];

  let lastActivity = Date.now();
  let settingsFn = null;
  let monitor = null;
  let listenersBound = false;

  function inactivityLimit(value) {
    const choice = AUTO_LOCK_CHOICES.find((c) => c.value === value);
    return choice ? choice.limitMs : OTHER_CHOICE_LIMIT_MS;
  }

  function checkInactivityTimeout(value) {
    if (!value) return false;
    const limit = inactivityLimit(value);
    if (limit === null) return false;
    if (Date.now() - lastActivity < limit || !isVaultOpen()) return false;
    lockAllNotesNow();
    return true;
  }

  function checkAndLock() {
    if (!settingsFn) return Promise.resolve();
    const read = settingsFn;
    return Promise.resolve()
      .then(() => read())
      .then((s) => { checkInactivityTimeout((s && s.vaultAutoLockTimeout) || 'immediate'); })
      .catch(() => undefined);
  }

  // The first activity after a long pause locks before it counts.
  function recordActivity() {
    if (settingsFn && isVaultOpen()) {
      return checkAndLock().then(() => { lastActivity = Date.now(); });
    }
    lastActivity = Date.now();
    return Promise.resolve();
  }

  function bindActivityListeners() {
    if (listenersBound || typeof window === 'undefined') return;
    listenersBound = true;
    ACTIVITY_EVENTS.forEach((name) => window.addEventListener(name, recordActivity, { passive: true }));
    window.addEventListener('focus', checkAndLock);
    if (typeof document !== 'undefined') {
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'visible') checkAndLock();
      });
    }
  }

  function startAutoLockMonitor(getSettingsFn) {
    settingsFn = typeof getSettingsFn === 'function' ? getSettingsFn : null;
    if (monitor !== null) clearInterval(monitor);
    bindActivityListeners();
    monitor = setInterval(checkAndLock, MONITOR_INTERVAL_MS);
  }

  // ---- Publication ----

  Object.assign(QorVaultEngine, {
    PBKDF2_ITERATIONS,
    VAULT_KDF,
    VAULT_KDF_ITERATIONS,
    SALT_LENGTH_BYTES,
    IV_LENGTH_BYTES,
    AUTO_LOCK_CHOICES,
    MIN_PASSWORD_LENGTH,
    bufferToBase64,
    base64ToBuffer,
    generateSalt,
    computeCheckHash,
    deriveKey,
    createVaultSecrets,
    openVault,
    verifyMasterPassword,
    encryptText,
    decryptText,
    generateRecoveryKey,
    normaliseRecoveryKey,
    wrapMasterKeyWithRecoveryKey,
    unwrapMasterKeyWithRecoveryKey,
    unlockNote,
    isNoteUnlocked,
    getDecryptedContent,
    setDecryptedContent,
    lockNoteNow,
    lockAllNotesNow,
    getActiveMasterKey,
    setActiveMasterKey,
    onAutoLock,
    recordActivity,
    startAutoLockMonitor,
    checkInactivityTimeout,
    isVaultConfigured,
  });

  window.QorVaultEngine = QorVaultEngine;
})();
