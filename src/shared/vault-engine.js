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

  // ---- Vault user interface ----
  // The lock screen, the Lock Now buttons, the note-more lock item, the
  // preferences section and the five vault dialogs. Passwords and recovery
  // keys live only in their fields and for one submit: every dialog empties
  // its fields when it opens and when it closes, however it closes.

  const UI_IDS = {
    editPane: 'edit-pane',
    previewPane: 'preview-pane',
    lockScreen: 'editor-lock-screen',
    unlockInput: 'vault-unlock-input',
    btnToggleUnlockPwd: 'btn-toggle-unlock-pwd',
    lockErrorMsg: 'lock-error-msg',
    btnVaultUnlock: 'btn-vault-unlock',
    vaultHintDisplay: 'vault-hint-display',
    btnOpenRecoveryPrompt: 'btn-open-recovery-prompt',
    btnLockNowRaw: 'btn-lock-now-raw',
    btnLockNowPreview: 'btn-lock-now-preview',
    btnToggleLockNote: 'btn-toggle-lock-note',
    lblToggleLockNote: 'lbl-toggle-lock-note',
    settingVaultEnabled: 'setting-vault-enabled',
    vaultSettingsControls: 'vault-settings-controls',
    settingVaultAutolock: 'setting-vault-autolock',
    btnChangeVaultPassword: 'btn-change-vault-password',
    btnRemoveVaultPassword: 'btn-remove-vault-password',
    vaultHintPreview: 'vault-hint-preview',
    vaultProblem: 'vault-problem',
    modalVaultSetup: 'modal-vault-setup',
    vaultSetupModalTitle: 'vault-setup-modal-title',
    btnCloseVaultSetup: 'btn-close-vault-setup',
    formVaultSetup: 'form-vault-setup',
    vaultSetupDesc: 'vault-setup-desc',
    groupVaultCurrentPassword: 'group-vault-current-password',
    inputVaultCurrentPassword: 'input-vault-current-password',
    btnToggleSetupPwdCurrent: 'btn-toggle-setup-pwd-current',
    btnVaultChangeUseRecovery: 'btn-vault-change-use-recovery',
    lblVaultSetupPwd1: 'lbl-vault-setup-pwd1',
    inputVaultPassword: 'input-vault-password',
    btnToggleSetupPwd1: 'btn-toggle-setup-pwd1',
    groupVaultConfirmPassword: 'group-vault-confirm-password',
    inputVaultConfirmPassword: 'input-vault-confirm-password',
    btnToggleSetupPwd2: 'btn-toggle-setup-pwd2',
    groupVaultHint: 'group-vault-hint',
    inputVaultHint: 'input-vault-hint',
    vaultSetupWarning: 'vault-setup-warning',
    vaultChangeExtraActions: 'vault-change-extra-actions',
    btnVaultForgotPwd: 'btn-vault-forgot-pwd',
    vaultSetupError: 'vault-setup-error',
    btnCancelVaultSetup: 'btn-cancel-vault-setup',
    btnSaveVaultSetup: 'btn-save-vault-setup',
    modalVaultRemoveConfirm: 'modal-vault-remove-confirm',
    btnCloseVaultRemove: 'btn-close-vault-remove',
    formVaultRemove: 'form-vault-remove',
    inputVaultRemovePassword: 'input-vault-remove-password',
    btnToggleRemovePwd: 'btn-toggle-remove-pwd',
    vaultRemoveError: 'vault-remove-error',
    btnCancelVaultRemove: 'btn-cancel-vault-remove',
    modalVaultResetConfirm: 'modal-vault-reset-confirm',
    btnCancelVaultReset: 'btn-cancel-vault-reset',
    btnConfirmVaultReset: 'btn-confirm-vault-reset',
    modalVaultRecoveryDisplay: 'modal-vault-recovery-display',
    btnCloseRecoveryDisplay: 'btn-close-recovery-display',
    displayRecoveryKeyText: 'display-recovery-key-text',
    btnCopyRecoveryKey: 'btn-copy-recovery-key',
    btnDownloadRecoveryKey: 'btn-download-recovery-key',
    btnAckRecoveryKey: 'btn-ack-recovery-key',
    modalVaultRecoveryInput: 'modal-vault-recovery-input',
    btnCloseRecoveryInput: 'btn-close-recovery-input',
    formVaultRecoveryInput: 'form-vault-recovery-input',
    inputRecoveryKeyVal: 'input-recovery-key-val',
    vaultRecoveryError: 'vault-recovery-error',
    btnCancelRecoveryInput: 'btn-cancel-recovery-input',
  };

  const SETUP_MODES = {
    setup: {
      title: 'Set Master Vault Password',
      desc: 'Create a Master PIN (4–6 digits) or password to protect your private notes.',
      label: 'Master Password / PIN', current: false, confirm: true, forgot: false, submit: 'Save Password',
    },
    'setup-and-lock': {
      title: 'Set Password to Lock Note',
      desc: 'Create a Master PIN (4–6 digits) or password to protect your private notes.',
      label: 'Master Password / PIN', current: false, confirm: true, forgot: false, submit: 'Save Password',
    },
    'verify-to-lock': {
      title: 'Enter Master Password to Lock',
      desc: 'Enter your Master Password or PIN to lock this note.',
      label: 'Master Password / PIN', current: false, confirm: false, forgot: false, submit: 'Lock Note',
    },
    change: {
      title: 'Change Master Password',
      desc: 'Enter your current password and choose a new master password.',
      label: 'New Master Password / PIN', current: true, confirm: true, forgot: true, submit: 'Save Password',
    },
    'post-recovery': {
      title: 'Set New Master Password',
      desc: 'Your vault was unlocked with an Emergency Recovery Key. Create a new password or PIN to secure your notes.',
      label: 'New Master Password / PIN', current: false, confirm: true, forgot: false, submit: 'Set New Password',
    },
  };

  const KEY_PLACEHOLDER = 'PDYX-XXXX-XXXX-XXXX-XXXX';
  const FOCUS_DELAY_MS = 60;
  const SHAKE_MS = 400;
  const COPIED_MS = 2000;
  const POST_RECOVERY_DELAY_MS = 600;
  const MIN_PASSWORD_LENGTH = 4;
  const COPY_LABEL = ['ui-icon-clipboard', 'Copy Key'];
  const COPIED_LABEL = ['ui-icon-tick', 'Copied'];
  const TOAST_LOCKED = 'Note locked with Master Password 🔒';

  const ui = {
    elements: {},
    callbacks: {},
    handle: null,
    pendingLockNoteId: null,
    setupMode: 'setup',
    busy: false,
    // While a new key waits to be confirmed: { resolve, downloaded }.
    keyConfirmation: null,
  };

  function el(name) {
    const given = ui.elements[name];
    if (given) return given;
    return typeof document !== 'undefined' ? document.getElementById(UI_IDS[name]) : null;
  }

  function call(name, ...args) {
    const fn = ui.callbacks[name];
    return typeof fn === 'function' ? fn(...args) : undefined;
  }

  function toast(text, ms) {
    call('showToast', text, ms);
  }

  // Long enough to read what is wrong and what to do.
  const PROBLEM_TOAST_MS = 12000;

  function store() {
    const s = globalThis.QorStorage;
    if (!s) throw new Error('QorStorage not found.');
    return s;
  }

  function setHidden(node, hidden) {
    if (node) node.classList.toggle('hidden', !!hidden);
  }

  function fieldText(name) {
    const node = el(name);
    return node ? String(node.value || '').trim() : '';
  }

  function clearFields(...names) {
    names.forEach((name) => { const node = el(name); if (node) node.value = ''; });
  }

  // A field of the dialog someone went to before the delay ends keeps the
  // focus: moving it then would send the rest of their typing into another
  // field. A control behind the dialog does not (the switch that opened it
  // takes the focus once its click is done).
  function focusLater(name, select) {
    const before = document.activeElement;
    setTimeout(() => {
      const node = el(name);
      if (!node) return;
      const now = document.activeElement;
      const scope = node.closest('.modal-backdrop') || document.body;
      if (now && now !== before && scope.contains(now) && /^(INPUT|TEXTAREA|SELECT)$/.test(now.tagName)) return;
      node.focus();
      if (select && typeof node.select === 'function') node.select();
    }, FOCUS_DELAY_MS);
  }

  function selectField(name) {
    const node = el(name);
    if (!node) return;
    node.focus();
    if (typeof node.select === 'function') node.select();
  }

  function shake(name) {
    const node = el(name);
    if (!node) return;
    node.classList.remove('shake-error');
    void node.offsetWidth; // restart the animation
    node.classList.add('shake-error');
    setTimeout(() => node.classList.remove('shake-error'), SHAKE_MS);
  }

  // Error lines take text only.
  function showError(name, text) {
    const node = el(name);
    if (!node) return;
    node.textContent = String(text);
    setHidden(node, false);
  }

  function hideError(name) {
    const node = el(name);
    if (!node) return;
    node.textContent = '';
    setHidden(node, true);
  }

  function messageOf(err, fallback) {
    const text = err && typeof err.message === 'string' ? err.message : '';
    return text || fallback;
  }

  // What a click on each dialog's backdrop does. The vault dialogs do not
  // take Escape: a half-typed password or a key shown once is not dropped
  // by a stray key.
  const BACKDROP_CLOSERS = {
    modalVaultSetup: () => closeVaultSetupModal(),
    modalVaultRemoveConfirm: () => closeVaultRemoveModal(),
    modalVaultResetConfirm: () => closeModalEl('modalVaultResetConfirm'),
    modalVaultRecoveryDisplay: () => closeRecoveryDisplay(false),
    modalVaultRecoveryInput: () => closeRecoveryInput(),
  };

  function openModal(name, replaces) {
    if (window.QorDialogs) window.QorDialogs.open(el(name), { dismiss: BACKDROP_CLOSERS[name], escape: false, replaces: replaces ? el(replaces) : null });
  }

  function closeModalEl(name) {
    if (window.QorDialogs) window.QorDialogs.close(el(name));
  }

  function hintText(settings) {
    const hint = settings && typeof settings.vaultHint === 'string' ? settings.vaultHint : '';
    return hint ? 'Hint: ' + hint : '';
  }

  function showHint(name, settings) {
    const node = el(name);
    if (!node) return;
    const text = hintText(settings);
    node.textContent = text;
    setHidden(node, !text);
  }

  function currentNote() {
    return call('getCurrentNote') || null;
  }

  function editorMode() {
    return call('getEditorMode') || 'edit';
  }

  function showPanesFor(mode) {
    setHidden(el('editPane'), mode === 'preview');
    setHidden(el('previewPane'), mode !== 'preview' && mode !== 'split');
  }

  function setLockNowShown(shown) {
    setHidden(el('btnLockNowRaw'), !shown);
    setHidden(el('btnLockNowPreview'), !shown);
  }

  function setLockItemLabel(text) {
    const label = el('lblToggleLockNote');
    if (label) label.textContent = text;
  }

  async function readSettings() {
    const s = await store().getSettings();
    return isPlainObject(s) ? s : {};
  }

  // The stored record by id, else the page's copy.
  async function freshNote(note) {
    if (!note) return null;
    const s = globalThis.QorStorage;
    if (!s || typeof s.getNoteById !== 'function') return note;
    const stored = await s.getNoteById(note.id);
    return stored || note;
  }

  // Opens a note as the page's open note and redraws the list.
  async function openNote(note) {
    if (!note) return;
    call('setCurrentNote', note);
    await call('loadActiveNote', note);
  }

  async function redrawList() {
    await call('renderNotesList');
  }

  // ---- Lock screen ----

  async function updateNoteLockUI(note, mode) {
    const m = mode || 'edit';
    const screen = el('lockScreen');
    if (!note || !note.isLocked) {
      setHidden(screen, true);
      showPanesFor(m);
      setLockNowShown(false);
      setLockItemLabel('Lock Note');
      return;
    }
    if (isNoteUnlocked(note.id)) {
      setHidden(screen, true);
      showPanesFor(m);
      setLockNowShown(true);
      setLockItemLabel('Remove Password Lock');
      return;
    }
    setHidden(screen, false);
    setHidden(el('editPane'), true);
    setHidden(el('previewPane'), true);
    setLockNowShown(false);
    setLockItemLabel('Unlock Note');
    const input = el('unlockInput');
    if (input) {
      input.value = '';
      input.classList.remove('shake-error');
    }
    hideError('lockErrorMsg');
    focusLater('unlockInput');
    try {
      showHint('vaultHintDisplay', await readSettings());
      const problem = await setupProblem();
      if (problem) showError('lockErrorMsg', problem);
    } catch (err) {
      setHidden(el('vaultHintDisplay'), true);
      console.error('Reading the vault hint failed:', err);
    }
  }

  // Why no vault can open the locked notes here, or null (see
  // QorStorage.vaultSetupProblem).
  async function setupProblem() {
    const s = globalThis.QorStorage;
    return s && typeof s.vaultSetupProblem === 'function' ? s.vaultSetupProblem() : null;
  }

  async function unlockFromLockScreen() {
    const password = fieldText('unlockInput');
    if (!password) {
      shake('unlockInput');
      showError('lockErrorMsg', 'Please enter your password or PIN.');
      return;
    }
    const open = currentNote();
    if (!open) return;
    const note = await freshNote(open);
    call('setCurrentNote', note);
    const settings = await readSettings();
    // One derivation answers both: whether the password is right, and the key.
    const result = await unlockNote(note, password, settings);
    if (!result.success) {
      shake('unlockInput');
      const problem = result.wrongPassword ? null : await setupProblem();
      showError('lockErrorMsg', result.wrongPassword ? 'Incorrect password. Please try again.' : (problem || result.error || 'Decryption failed.'));
      selectField('unlockInput');
      return;
    }
    clearFields('unlockInput');
    hideError('lockErrorMsg');
    setHidden(el('lockScreen'), true);
    showPanesFor(editorMode());
    const opened = Object.assign({}, note, { content: result.plaintext });
    await openNote(opened);
    toast('Note unlocked ✓');
  }

  // ---- Lock Now and the note-more item ----

  async function lockNow(event) {
    if (event) event.stopPropagation();
    const note = currentNote();
    if (!note || !note.isLocked) return;
    await call('triggerAutoSave', true);
    lockNoteNow(note.id);
    await call('loadActiveNote', note);
    toast('Note locked 🔒');
  }

  async function lockOpenNote(id) {
    const saved = await store().lockNoteById(id);
    if (saved) await openNote(saved);
    await redrawList();
    toast(TOAST_LOCKED);
  }

  async function toggleNoteLock() {
    call('closeMoreMenu');
    const note = currentNote();
    if (!note) return;
    if (!(await store().isVaultConfigured())) {
      // A new vault would never open the notes the lost one sealed.
      const problem = await setupProblem();
      if (problem) {
        toast(problem, PROBLEM_TOAST_MS);
        return;
      }
      ui.pendingLockNoteId = note.id;
      openVaultSetupModal('setup-and-lock');
      return;
    }
    if (!note.isLocked) {
      await call('triggerAutoSave', true);
      try {
        await lockOpenNote(note.id);
      } catch (err) {
        ui.pendingLockNoteId = note.id;
        openVaultSetupModal('verify-to-lock');
      }
      return;
    }
    if (isNoteUnlocked(note.id)) {
      const saved = await store().removeNoteLockById(note.id);
      if (saved) await openNote(saved);
      await redrawList();
      toast('Password lock removed from note 🔓');
      return;
    }
    const input = el('unlockInput');
    if (input) input.focus();
  }

  // ---- Set-up dialog ----

  function openVaultSetupModal(mode) {
    const m = SETUP_MODES[mode] ? mode : 'setup';
    const spec = SETUP_MODES[m];
    ui.setupMode = m;
    hideError('vaultSetupError');
    clearFields('inputVaultCurrentPassword', 'inputVaultPassword', 'inputVaultConfirmPassword', 'inputVaultHint');
    const set = (name, text) => { const node = el(name); if (node) node.textContent = text; };
    set('vaultSetupModalTitle', spec.title);
    set('vaultSetupDesc', spec.desc);
    set('lblVaultSetupPwd1', spec.label);
    set('btnSaveVaultSetup', spec.submit);
    setHidden(el('groupVaultCurrentPassword'), !spec.current);
    setHidden(el('groupVaultConfirmPassword'), !spec.confirm);
    setHidden(el('groupVaultHint'), !spec.confirm);
    setHidden(el('vaultSetupWarning'), !spec.confirm);
    setHidden(el('vaultChangeExtraActions'), !spec.forgot);
    const current = el('inputVaultCurrentPassword');
    if (current) current.required = spec.current;
    const confirm = el('inputVaultConfirmPassword');
    if (confirm) confirm.required = spec.confirm;
    openModal('modalVaultSetup');
    focusLater(m === 'change' ? 'inputVaultCurrentPassword' : 'inputVaultPassword');
  }

  function closeVaultSetupModal() {
    closeModalEl('modalVaultSetup');
    clearFields('inputVaultCurrentPassword', 'inputVaultPassword', 'inputVaultConfirmPassword', 'inputVaultHint');
    hideError('vaultSetupError');
    ui.pendingLockNoteId = null;
  }

  function takePendingLockNote() {
    const id = ui.pendingLockNoteId;
    ui.pendingLockNoteId = null;
    return id;
  }

  // After a new password: preferences, the open note and the list redrawn
  // from storage. The new key was shown and confirmed before it was stored.
  async function afterNewPassword(toastText) {
    closeVaultSetupModal();
    await renderVaultSettings(await readSettings());
    const open = currentNote();
    if (open) call('setCurrentNote', await freshNote(open));
    await redrawList();
    toast(toastText);
  }

  // What a workflow asks before it stores a new recovery key: the key is
  // shown, and the change goes on only once the user holds it ("I Have
  // Saved This Key", or closing the dialog after downloading the key). A
  // stop at any moment then leaves a vault whose key the user has. The key
  // takes the set-up dialog's place; its fields stay for a failure to
  // come back to (setUpFailed).
  function holdsNewKey(key) {
    return {
      beforeCommit: () => new Promise((resolve) => {
        ui.keyConfirmation = { resolve, downloaded: false };
        showRecoveryKeyModal(key, 'modalVaultSetup');
      }),
    };
  }

  // A set-up step that failed after the key was shown: the set-up dialog
  // comes back with the user's fields and the error.
  function setUpFailed(message) {
    openModal('modalVaultSetup');
    showError('vaultSetupError', message);
  }

  function checkNewPassword(password, confirm, prefix) {
    if (password.length < MIN_PASSWORD_LENGTH) {
      const rule = 'at least ' + MIN_PASSWORD_LENGTH + ' characters / digits.';
      return (prefix ? 'New password must be ' : 'Password must be ') + rule;
    }
    if (password !== confirm) return prefix ? 'New passwords do not match.' : 'Passwords do not match.';
    return '';
  }

  async function submitVerifyToLock(password) {
    let ok;
    try {
      ok = await store().verifyMasterVault(password);
    } catch (err) {
      showError('vaultSetupError', messageOf(err, 'Failed to lock note.'));
      return;
    }
    if (!ok) {
      showError('vaultSetupError', 'Incorrect Master Password. Please try again.');
      selectField('inputVaultPassword');
      return;
    }
    const id = ui.pendingLockNoteId;
    try {
      if (id !== null) await lockOpenNote(id);
    } catch (err) {
      showError('vaultSetupError', messageOf(err, 'Failed to lock note.'));
      return;
    }
    closeVaultSetupModal();
  }

  async function submitChange(password, confirm, hint) {
    const current = fieldText('inputVaultCurrentPassword');
    if (!current) {
      showError('vaultSetupError', 'Please enter your current master password.');
      const node = el('inputVaultCurrentPassword');
      if (node) node.focus();
      return;
    }
    const problem = checkNewPassword(password, confirm, true);
    if (problem) { showError('vaultSetupError', problem); return; }
    const key = generateRecoveryKey();
    try {
      await store().changeMasterPassword(current, password, hint, key, holdsNewKey(key));
    } catch (err) {
      setUpFailed(messageOf(err, 'Failed to change master password.'));
      selectField('inputVaultCurrentPassword');
      return;
    }
    await afterNewPassword('Master Password changed & notes re-encrypted ✓');
  }

  async function submitPostRecovery(password, confirm, hint) {
    const problem = checkNewPassword(password, confirm, true);
    if (problem) { showError('vaultSetupError', problem); return; }
    const key = generateRecoveryKey();
    try {
      await store().setNewPasswordAfterRecovery(password, hint, key, holdsNewKey(key));
    } catch (err) {
      setUpFailed(messageOf(err, 'Failed to set new master password.'));
      selectField('inputVaultPassword');
      return;
    }
    await afterNewPassword('New Master Password established & notes re-encrypted ✓');
  }

  async function submitSetup(password, confirm, hint) {
    const problem = checkNewPassword(password, confirm, false);
    if (problem) { showError('vaultSetupError', problem); return; }
    const key = generateRecoveryKey();
    try {
      // A second set-up would orphan every note sealed under the first.
      if (await store().isVaultConfigured()) throw new Error('A Master Vault password is already set.');
      await store().setMasterVault(password, hint, key, holdsNewKey(key));
    } catch (err) {
      setUpFailed(messageOf(err, 'Failed to save vault password.'));
      return;
    }
    const id = takePendingLockNote();
    closeVaultSetupModal();
    await renderVaultSettings(await readSettings());
    if (id !== null) {
      try {
        await lockOpenNote(id);
      } catch (err) {
        console.error('Locking the note failed:', err);
        toast(messageOf(err, 'Failed to lock note.'));
      }
    } else {
      toast('Master Vault password established ✓');
    }
  }

  async function submitVaultSetup(event) {
    if (event) event.preventDefault();
    if (ui.busy) return;
    const password = fieldText('inputVaultPassword');
    const confirm = fieldText('inputVaultConfirmPassword');
    const hint = fieldText('inputVaultHint');
    if (!password) {
      showError('vaultSetupError', 'Please enter a password or PIN.');
      return;
    }
    hideError('vaultSetupError');
    ui.busy = true;
    try {
      if (ui.setupMode === 'verify-to-lock') await submitVerifyToLock(password);
      else if (ui.setupMode === 'change') await submitChange(password, confirm, hint);
      else if (ui.setupMode === 'post-recovery') await submitPostRecovery(password, confirm, hint);
      else await submitSetup(password, confirm, hint);
    } finally {
      ui.busy = false;
    }
  }

  // ---- Recovery key display ----

  // A button's mask icon and label: [icon class, text].
  function setButtonLabel(button, [icon, text]) {
    const glyph = document.createElement('span');
    glyph.className = 'ui-icon ' + icon;
    glyph.setAttribute('aria-hidden', 'true');
    const label = document.createElement('span');
    label.textContent = text;
    button.replaceChildren(glyph, label);
  }

  // replaces: the dialog whose step the key display takes over.
  function showRecoveryKeyModal(key, replaces) {
    const box = el('displayRecoveryKeyText');
    if (box) box.textContent = String(key || '');
    const copy = el('btnCopyRecoveryKey');
    if (copy) setButtonLabel(copy, COPY_LABEL);
    openModal('modalVaultRecoveryDisplay', replaces);
  }

  // The key leaves the page's markup as soon as the dialog closes. A key
  // waiting to be confirmed counts as held when the user says so or has
  // downloaded it.
  function closeRecoveryDisplay(held) {
    closeModalEl('modalVaultRecoveryDisplay');
    const box = el('displayRecoveryKeyText');
    if (box) box.textContent = KEY_PLACEHOLDER;
    const waiting = ui.keyConfirmation;
    ui.keyConfirmation = null;
    if (waiting) waiting.resolve(held === true || waiting.downloaded);
  }

  function shownRecoveryKey() {
    const box = el('displayRecoveryKeyText');
    const key = box ? String(box.textContent || '').trim() : '';
    return key && key !== KEY_PLACEHOLDER ? key : '';
  }

  async function copyRecoveryKey() {
    const key = shownRecoveryKey();
    try {
      if (!key || !navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') throw new Error('no clipboard');
      await navigator.clipboard.writeText(key);
    } catch (err) {
      toast('Failed to copy. Please copy manually.');
      return;
    }
    const copy = el('btnCopyRecoveryKey');
    if (copy) {
      setButtonLabel(copy, COPIED_LABEL);
      setTimeout(() => setButtonLabel(copy, COPY_LABEL), COPIED_MS);
    }
    toast('Recovery key copied to clipboard 📋');
  }

  function recoveryKeyFileText(key, date) {
    const rule = '='.repeat(30);
    return [
      'PENDYX EMERGENCY RECOVERY KEY',
      rule,
      'Recovery Key: ' + key,
      'Created: ' + date.toLocaleString(),
      '',
      'IMPORTANT:',
      'Keep this key safe and private. If you forget your Pendyx Master Password,',
      'this 20-character emergency recovery key is the ONLY way to restore your',
      'encrypted private notes.',
      rule,
    ].map((line) => line + '\n').join('');
  }

  function downloadRecoveryKey() {
    const key = shownRecoveryKey();
    try {
      if (!key) throw new Error('no key shown');
      const ui = globalThis.QorEditorUIController;
      if (!ui || typeof ui.downloadText !== 'function') throw new Error('downloads are not available');
      const now = new Date();
      ui.downloadText('pendyx-recovery-key-' + now.getTime() + '.txt', recoveryKeyFileText(key, now),
        'text/plain;charset=utf-8');
    } catch (err) {
      toast('Download failed. Please copy the key instead.');
      return;
    }
    if (ui.keyConfirmation) ui.keyConfirmation.downloaded = true;
    toast('Recovery key downloaded 💾');
  }

  // ---- Reset ----

  function openResetModal() {
    openModal('modalVaultResetConfirm');
  }

  async function noteToOpenAfterVaultChange() {
    const s = store();
    const notes = await s.getNotes();
    const list = Array.isArray(notes) ? notes : [];
    const activeId = typeof s.getActiveNoteId === 'function' ? await s.getActiveNoteId() : null;
    return list.find((n) => activeId != null && String(n.id) === String(activeId)) || list[0] || null;
  }

  // Another note is opened the page's way, which also saves the note left.
  async function openAfterVaultChange(note) {
    if (note) await call('loadActiveNote', note);
    else call('setCurrentNote', null);
  }

  async function confirmReset() {
    let result;
    try {
      result = await store().resetMasterVault({ eraseLockedNotes: true });
    } catch (err) {
      console.error('Failed to reset vault:', err);
      toast('Failed to reset Master Vault.');
      return;
    }
    closeModalEl('modalVaultResetConfirm');
    await renderVaultSettings(await readSettings());
    await openAfterVaultChange(await noteToOpenAfterVaultChange());
    await redrawList();
    toast('Master Vault reset: ' + ((result && result.erasedCount) || 0) + ' locked note(s) permanently erased.');
  }

  // ---- Recovery key entry ----

  function openRecoveryInput() {
    clearFields('inputRecoveryKeyVal');
    hideError('vaultRecoveryError');
    openModal('modalVaultRecoveryInput');
    focusLater('inputRecoveryKeyVal');
  }

  function closeRecoveryInput() {
    closeModalEl('modalVaultRecoveryInput');
    clearFields('inputRecoveryKeyVal');
    hideError('vaultRecoveryError');
  }

  async function reopenWithRecoveredKey(key) {
    const open = currentNote();
    if (!open) return;
    try {
      const note = await freshNote(open);
      if (!note || !note.isLocked || !note.lockMetadata) return;
      const body = await decryptText(note.lockMetadata.cipherText, note.lockMetadata.iv, key);
      setDecryptedContent(note.id, body);
      setHidden(el('lockScreen'), true);
      showPanesFor(editorMode());
      await openNote(Object.assign({}, note, { content: body }));
    } catch (err) {
      console.warn('The open note did not open with the recovered key:', err);
    }
  }

  async function submitRecoveryInput(event) {
    if (event) event.preventDefault();
    const key = fieldText('inputRecoveryKeyVal');
    if (!key) {
      showError('vaultRecoveryError', 'Please enter your Recovery Key.');
      return;
    }
    let result;
    try {
      result = await store().recoverMasterVaultWithKey(key);
    } catch (err) {
      showError('vaultRecoveryError', messageOf(err, 'Invalid Recovery Key.'));
      shake('inputRecoveryKeyVal');
      selectField('inputRecoveryKeyVal');
      return;
    }
    closeRecoveryInput();
    await reopenWithRecoveredKey(result && result.key);
    await redrawList();
    toast('Master Vault unlocked via Emergency Recovery Key ✓');
    setTimeout(() => openVaultSetupModal('post-recovery'), POST_RECOVERY_DELAY_MS);
  }

  // ---- Removal dialog ----

  function openVaultRemoveModal() {
    clearFields('inputVaultRemovePassword');
    hideError('vaultRemoveError');
    openModal('modalVaultRemoveConfirm');
    focusLater('inputVaultRemovePassword');
  }

  function closeVaultRemoveModal() {
    closeModalEl('modalVaultRemoveConfirm');
    clearFields('inputVaultRemovePassword');
    hideError('vaultRemoveError');
  }

  async function submitVaultRemove(event) {
    if (event) event.preventDefault();
    const password = fieldText('inputVaultRemovePassword');
    if (!password) {
      showError('vaultRemoveError', 'Please enter your current master password.');
      const node = el('inputVaultRemovePassword');
      if (node) node.focus();
      return;
    }
    let result;
    try {
      result = await store().removeMasterVault(password);
    } catch (err) {
      showError('vaultRemoveError', messageOf(err, 'Incorrect master password.'));
      shake('inputVaultRemovePassword');
      selectField('inputVaultRemovePassword');
      return;
    }
    closeVaultRemoveModal();
    await renderVaultSettings(await readSettings());
    const note = await noteToOpenAfterVaultChange();
    setHidden(el('lockScreen'), true);
    showPanesFor(editorMode());
    await openAfterVaultChange(note);
    await redrawList();
    const count = (result && result.unlockedCount) || 0;
    toast('Master Vault removed: ' + (count > 0
      ? count + ' locked note(s) converted to regular notes.'
      : 'Master Vault protection removed.'));
  }

  // ---- Preferences section ----

  function fillAutoLockChoices(select) {
    if (!select || select.options.length) return;
    AUTO_LOCK_CHOICES.forEach((choice) => {
      const option = document.createElement('option');
      option.value = choice.value;
      option.textContent = choice.label;
      select.appendChild(option);
    });
  }

  async function renderVaultSettings(settings) {
    const s = isPlainObject(settings) ? settings : {};
    const enabled = isVaultConfigured(s);
    const box = el('settingVaultEnabled');
    if (box) box.checked = enabled;
    setHidden(el('vaultSettingsControls'), !enabled);
    const select = el('settingVaultAutolock');
    if (select) {
      fillAutoLockChoices(select);
      select.value = s.vaultAutoLockTimeout || 'immediate';
    }
    showHint('vaultHintPreview', s);
    const problemLine = el('vaultProblem');
    if (problemLine) {
      const problem = enabled ? null : await setupProblem();
      if (problem) showError('vaultProblem', problem);
      else hideError('vaultProblem');
    }
  }

  async function onVaultEnabledChange() {
    const box = el('settingVaultEnabled');
    if (!box) return;
    const configured = await store().isVaultConfigured();
    if (box.checked) {
      if (!configured) {
        box.checked = false;
        const problem = await setupProblem();
        if (problem) {
          await renderVaultSettings(await readSettings());
          toast(problem, PROBLEM_TOAST_MS);
          return;
        }
        openVaultSetupModal('setup');
        return;
      }
      try {
        await store().saveSettings({ vaultEnabled: true });
      } catch (err) {
        console.error('Saving the vault setting failed:', err);
        toast('The setting could not be saved.');
      }
      await renderVaultSettings(await readSettings());
      return;
    }
    // Switching off goes through the password: it stays on until removal succeeds.
    box.checked = true;
    openVaultRemoveModal();
  }

  async function onAutoLockChange() {
    const select = el('settingVaultAutolock');
    if (!select) return;
    try {
      await store().saveSettings({ vaultAutoLockTimeout: select.value });
    } catch (err) {
      console.error('Saving the auto-lock timeout failed:', err);
      toast('The setting could not be saved.');
      await renderVaultSettings(await readSettings());
      return;
    }
    toast('Auto-lock timeout updated ✓');
  }

  // ---- Wiring ----

  function onAutoLocked() {
    const note = currentNote();
    if (!note || !note.isLocked) return;
    Promise.resolve(call('loadActiveNote', note))
      .catch((err) => console.error('Reopening the locked note failed:', err));
    toast('Vault auto-locked due to inactivity 🔒');
  }

  // A handler's failure is reported, never lost in a listener.
  function guarded(what, fn) {
    return (event) => Promise.resolve()
      .then(() => fn(event))
      .catch((err) => {
        console.error(what + ' failed:', err);
        toast(messageOf(err, what + ' failed.'));
      });
  }

  function on(name, type, fn) {
    const node = el(name);
    if (node) node.addEventListener(type, fn);
  }

  function bindEye(buttonName, fieldName) {
    on(buttonName, 'click', (event) => {
      event.preventDefault();
      const field = el(fieldName);
      if (field) field.type = field.type === 'password' ? 'text' : 'password';
    });
  }

  function bindVaultUI() {
    on('btnVaultUnlock', 'click', guarded('Unlocking', unlockFromLockScreen));
    on('unlockInput', 'keydown', (event) => {
      if (event.key === 'Enter') { event.preventDefault(); guarded('Unlocking', unlockFromLockScreen)(); }
    });
    on('btnOpenRecoveryPrompt', 'click', openRecoveryInput);
    on('btnLockNowRaw', 'click', guarded('Locking', lockNow));
    on('btnLockNowPreview', 'click', guarded('Locking', lockNow));
    // The note-more menu may be drawn after start-up: the item is found at
    // click time, and its click goes no further.
    document.addEventListener('click', (event) => {
      const item = el('btnToggleLockNote');
      if (!item || !(event.target instanceof Node) || !item.contains(event.target)) return;
      event.stopPropagation();
      guarded('Locking', toggleNoteLock)();
    }, true);

    bindEye('btnToggleUnlockPwd', 'unlockInput');
    bindEye('btnToggleSetupPwdCurrent', 'inputVaultCurrentPassword');
    bindEye('btnToggleSetupPwd1', 'inputVaultPassword');
    bindEye('btnToggleSetupPwd2', 'inputVaultConfirmPassword');
    bindEye('btnToggleRemovePwd', 'inputVaultRemovePassword');

    on('formVaultSetup', 'submit', guarded('Saving the vault password', submitVaultSetup));
    on('btnCloseVaultSetup', 'click', closeVaultSetupModal);
    on('btnCancelVaultSetup', 'click', closeVaultSetupModal);
    on('btnVaultForgotPwd', 'click', (event) => { event.preventDefault(); closeVaultSetupModal(); openResetModal(); });
    on('btnVaultChangeUseRecovery', 'click', (event) => { event.preventDefault(); closeVaultSetupModal(); openRecoveryInput(); });

    on('formVaultRemove', 'submit', guarded('Removing the vault', submitVaultRemove));
    on('btnCloseVaultRemove', 'click', closeVaultRemoveModal);
    on('btnCancelVaultRemove', 'click', closeVaultRemoveModal);

    on('btnConfirmVaultReset', 'click', guarded('Resetting the vault', confirmReset));
    on('btnCancelVaultReset', 'click', () => closeModalEl('modalVaultResetConfirm'));

    on('btnCopyRecoveryKey', 'click', copyRecoveryKey);
    on('btnDownloadRecoveryKey', 'click', downloadRecoveryKey);
    on('btnAckRecoveryKey', 'click', () => closeRecoveryDisplay(true));
    on('btnCloseRecoveryDisplay', 'click', () => closeRecoveryDisplay(false));

    on('formVaultRecoveryInput', 'submit', guarded('Recovering the vault', submitRecoveryInput));
    on('btnCloseRecoveryInput', 'click', closeRecoveryInput);
    on('btnCancelRecoveryInput', 'click', closeRecoveryInput);

    on('settingVaultEnabled', 'change', guarded('Changing the vault setting', onVaultEnabledChange));
    on('settingVaultAutolock', 'change', guarded('Changing the auto-lock timeout', onAutoLockChange));
    on('btnChangeVaultPassword', 'click', () => openVaultSetupModal('change'));
    on('btnRemoveVaultPassword', 'click', openVaultRemoveModal);

    onAutoLock(onAutoLocked);
  }

  function initVaultUI(elements, callbacks) {
    if (isPlainObject(elements)) Object.assign(ui.elements, elements);
    if (isPlainObject(callbacks)) Object.assign(ui.callbacks, callbacks);
    if (ui.handle) return ui.handle;
    bindVaultUI();
    ui.handle = Object.freeze({
      openVaultSetupModal,
      closeVaultSetupModal,
      openVaultRemoveModal,
      closeVaultRemoveModal,
      renderVaultSettings,
      updateNoteLockUI,
      showRecoveryKeyModal,
    });
    return ui.handle;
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
    initVaultUI,
    renderVaultSettings,
    updateNoteLockUI,
  });

  window.QorVaultEngine = QorVaultEngine;
})();
