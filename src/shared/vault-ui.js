// QorVaultUI: the Master Vault's user interface: the lock screen, the Lock
// Now buttons, the note-more lock item, the preferences section and the five
// vault dialogs (set-up and change, remove, reset, recovery key shown and
// entered). The keys and the unlocked notes are QorVaultEngine's; the
// workflows that change the stored vault are QorStorage's. Passwords and
// recovery keys live only in their fields and for one submit: every dialog
// empties its fields when it opens and when it closes, however it closes.
(function () {
  'use strict';

  const QorVaultUI = {};

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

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

  function vault() {
    const v = globalThis.QorVaultEngine;
    if (!v) throw new Error('QorVaultEngine not found.');
    return v;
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

  // A control of the dialog someone went to before the delay ends (a field
  // clicked, a button reached by Tab) keeps the focus: moving it then would
  // send the rest of their typing or their next Tab elsewhere. A control
  // behind the dialog does not (the switch that opened it takes the focus
  // once its click is done).
  function focusLater(name, select) {
    const before = document.activeElement;
    setTimeout(() => {
      const node = el(name);
      if (!node) return;
      const now = document.activeElement;
      const scope = node.closest('.modal-backdrop') || document.body;
      if (now && now !== before && scope.contains(now) && /^(INPUT|TEXTAREA|SELECT|BUTTON|A)$/.test(now.tagName)) return;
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

  // field: the one that takes what is typed once the dialog shows, keys
  // typed before its focus moved in among them.
  function openModal(name, replaces, field) {
    const focus = field ? () => el(field) : undefined;
    if (window.QorDialogs) window.QorDialogs.open(el(name), { dismiss: BACKDROP_CLOSERS[name], escape: false, replaces: replaces ? el(replaces) : null, focus });
    if (field) focusLater(field);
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
    if (vault().isNoteUnlocked(note.id)) {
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
    const result = await vault().unlockNote(note, password, settings);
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
    vault().lockNoteNow(note.id);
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
    if (vault().isNoteUnlocked(note.id)) {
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
    openModal('modalVaultSetup', null, m === 'change' ? 'inputVaultCurrentPassword' : 'inputVaultPassword');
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
    if (password.length < vault().MIN_PASSWORD_LENGTH) {
      const rule = 'at least ' + vault().MIN_PASSWORD_LENGTH + ' characters / digits.';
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
    const key = vault().generateRecoveryKey();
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
    const key = vault().generateRecoveryKey();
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
    const key = vault().generateRecoveryKey();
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
    openModal('modalVaultRecoveryInput', null, 'inputRecoveryKeyVal');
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
      const body = await vault().decryptText(note.lockMetadata.cipherText, note.lockMetadata.iv, key);
      vault().setDecryptedContent(note.id, body);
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
    openModal('modalVaultRemoveConfirm', null, 'inputVaultRemovePassword');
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
    vault().AUTO_LOCK_CHOICES.forEach((choice) => {
      const option = document.createElement('option');
      option.value = choice.value;
      option.textContent = choice.label;
      select.appendChild(option);
    });
  }

  async function renderVaultSettings(settings) {
    const s = isPlainObject(settings) ? settings : {};
    const enabled = vault().isVaultConfigured(s);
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

    vault().onAutoLock(onAutoLocked);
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

  Object.assign(QorVaultUI, {
    initVaultUI,
    renderVaultSettings,
    updateNoteLockUI,
  });

  window.QorVaultUI = QorVaultUI;
})();
