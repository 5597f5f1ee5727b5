// Preferences: the preferences dialog, theme and accent choices, and the
// backups it offers.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, callModule, reportFailure, callModuleReported, isHostBridgePresent, invokeHost, byId, afterDelay,
    state, PREFERENCE_SWITCHES, els, showToast, getSettingsSafe, THEME_CHOICES } = page;

  // =====================================================================
  // Backups
  // =====================================================================

  const AUTO_BACKUP_FIRST_CHECK_MS = 4000;
  const AUTO_BACKUP_CHECK_MS = 60000;

  // A restore may have replaced what the vault holds unlocked: those copies
  // go (a save would seal the old text over the restored one), and the open
  // note is opened again from what was restored.
  async function onBackupRestored() {
    await page.loadAppearance?.();
    await forgetUnlockedCopies();
    await page.loadActiveNote?.();
    await page.renderTasks?.();
  }

  async function forgetUnlockedCopies() {
    if (!has('QorVaultEngine', 'lockNoteNow')) return;
    const notes = (await callModuleReported('QorStorage', 'getNotes')) || [];
    const ids = notes.map((n) => n.id).concat(state.currentNote ? [state.currentNote.id] : []);
    ids.forEach((id) => window.QorVaultEngine.lockNoteNow(id));
  }

  function setupBackups() {
    if (!has('QorSettingsController', 'initBackups')) return;
    window.QorSettingsController.initBackups(backupElements(), {
      showToast,
      invoke: isHostBridgePresent() ? invokeHost : null,
      onBackupRestored,
      beforeRestore: page.flushPendingEdits,
    });
    const check = () => window.QorSettingsController.checkDesktopAutoBackup();
    afterDelay(check, AUTO_BACKUP_FIRST_CHECK_MS);
    setInterval(check, AUTO_BACKUP_CHECK_MS);
  }

  // =====================================================================
  // Preferences dialog
  // =====================================================================

  function settingsModal() {
    return byId('modal-settings');
  }

  function markChoice(selector, attr, value) {
    document.querySelectorAll(selector).forEach((el) => el.classList.toggle('active', el.getAttribute(attr) === String(value)));
  }

  function setChecked(id, on) {
    const el = byId(id);
    if (el) el.checked = !!on;
  }

  function markAccentChoice(accent) {
    const value = accent || 'default';
    const preset = [...document.querySelectorAll('.accent-swatch-btn[data-accent]')].some((el) => el.dataset.accent === value);
    markChoice('.accent-swatch-btn[data-accent]', 'data-accent', preset ? value : null);
    const custom = byId('label-custom-accent');
    if (custom) custom.classList.toggle('active', !preset);
    if (preset) return;
    const picker = byId('accent-color-picker');
    if (picker && /^#[0-9a-f]{6}$/i.test(value)) picker.value = value;
    const swatch = byId('custom-accent-swatch');
    if (swatch) swatch.style.background = value;
  }

  function accentPresets() {
    const C = window.QorSettingsController;
    return C && C.ACCENT_PRESETS && typeof C.ACCENT_PRESETS === 'object' ? C.ACCENT_PRESETS : {};
  }

  // Every control of the dialog shows the stored value.
  function fillPreferenceControls(s) {
    markChoice('.theme-option-card', 'data-theme', s.theme || 'paper');
    markChoice('.font-option-btn', 'data-font', s.fontFamily || 'sans');
    markChoice('.font-size-btn', 'data-size', Number(s.fontSize) || 14);
    markAccentChoice(s.accentColor);
    markChoice('.tag-display-btn', 'data-tag-mode', s.tagDisplayMode || 'wrap');
    setChecked('toggle-setting-typewriter', s.typewriterMode);
    setChecked('toggle-setting-focus-dimming', s.focusDimming);
    setChecked('setting-trash-autopurge', s.trashAutoPurge !== false);
    const days = byId('setting-trash-purge-days');
    if (days) days.value = String(Number(s.trashPurgeDays) > 0 ? Number(s.trashPurgeDays) : 7);
  }

  // A change that was not stored is undone on the page: the stored
  // appearance is applied again and the controls show the stored values.
  async function showStoredPreferences() {
    await page.loadAppearance?.();
    fillPreferenceControls(await getSettingsSafe());
  }

  async function storePreference(fields) {
    try {
      if (!has('QorStorage', 'saveSettings')) throw new Error('storage is unavailable');
      await window.QorStorage.saveSettings(fields);
      return true;
    } catch (err) {
      console.error('Saving a preference failed:', err);
      showToast('Preference not saved: ' + ((err && err.message) || 'storage is unavailable'));
      await showStoredPreferences().catch(reportFailure('Showing the stored preferences'));
      return false;
    }
  }

  async function applyThemeChoice(name) {
    if (has('QorSettingsController', 'applyTheme')) window.QorSettingsController.applyTheme(name);
    else document.body.setAttribute('data-theme', name);
    const s = await getSettingsSafe();
    callModule('QorSettingsController', 'applyAccentColor', s.accentColor || 'default');
    return storePreference({ theme: name });
  }

  async function applyAccentChoice(value, toast) {
    callModule('QorSettingsController', 'applyAccentColor', value);
    markAccentChoice(value);
    if (await storePreference({ accentColor: value }) && toast) showToast(toast);
  }

  function refreshAlarmSoundLabel() {
    return callModuleReported('QorSettingsController', 'updateActiveAlarmSoundLabel', byId('label-active-alarm-sound'));
  }

  async function openSettingsModal() {
    const modal = settingsModal();
    if (!modal) return;
    await callModuleReported('QorSettingsController', 'loadAutoBackupSettings');
    await refreshAlarmSoundLabel();
    const s = await getSettingsSafe();
    if (window.QorVaultEngine) await callModuleReported('QorVaultUI', 'renderVaultSettings', s);
    fillPreferenceControls(s);
    callModule('QorDialogs', 'open', modal, { dismiss: closeSettingsModal });
  }

  function closeSettingsModal() {
    callModule('QorDialogs', 'close', settingsModal());
  }

  // Each row: selector, event, handler(element, event). One delegated
  // listener per event on the dialog.
  const PREFERENCE_CONTROLS = [
    ['.theme-option-card', 'click', (el) => {
      markChoice('.theme-option-card', 'data-theme', el.dataset.theme);
      return applyThemeChoice(el.dataset.theme);
    }],
    ['.accent-swatch-btn[data-accent]', 'click', (el) => applyAccentChoice(el.dataset.accent, 'Accent color updated')],
    ['#accent-color-picker', 'input', (el) => applyAccentChoice(el.value)],
    ['#accent-color-picker', 'change', (el) => applyAccentChoice(el.value, 'Custom accent: ' + el.value)],
    ['.font-option-btn', 'click', (el) => {
      markChoice('.font-option-btn', 'data-font', el.dataset.font);
      page.applyFont?.(el.dataset.font);
      return storePreference({ fontFamily: el.dataset.font });
    }],
    ['.font-size-btn', 'click', (el) => {
      const px = page.applyFontSize?.(el.dataset.size, false);
      markChoice('.font-size-btn', 'data-size', px);
      return storePreference({ fontSize: px });
    }],
    ['.tag-display-btn', 'click', (el) => {
      const mode = el.dataset.tagMode === 'scroll' ? 'scroll' : 'wrap';
      state.currentTagDisplayMode = mode;
      callModule('QorNotesController', 'applyTagDisplayMode', mode, false);
      markChoice('.tag-display-btn', 'data-tag-mode', mode);
      return storePreference({ tagDisplayMode: mode });
    }],
    ['#' + PREFERENCE_SWITCHES.typewriter, 'change', (el) => {
      page.applyTypewriterMode?.(el.checked, false);
      return storePreference({ typewriterMode: el.checked });
    }],
    ['#' + PREFERENCE_SWITCHES.focusDimming, 'change', (el) => {
      page.applyFocusDimmingSetting?.(el.checked);
      return storePreference({ focusDimming: el.checked });
    }],
    ['#setting-trash-autopurge', 'change', (el) => storePreference({ trashAutoPurge: el.checked })],
    ['#setting-trash-purge-days', 'change', (el) => storePreference({ trashPurgeDays: Number(el.value) })],
    ['#btn-open-alarm-settings', 'click', () => page.openAlarmSettingsModal?.()],
    ['#btn-close-settings', 'click', closeSettingsModal],
    ['#btn-save-settings-close', 'click', closeSettingsModal],
  ];

  function onPreferenceEvent(event) {
    const modal = settingsModal();
    for (const [selector, type, handler] of PREFERENCE_CONTROLS) {
      if (type !== event.type) continue;
      const el = event.target && event.target.closest ? event.target.closest(selector) : null;
      if (!el || !modal.contains(el)) continue;
      Promise.resolve(handler(el, event)).catch(reportFailure('Preference ' + selector));
      return;
    }
  }

  function paintChoiceSwatches() {
    THEME_CHOICES.forEach((t) => {
      const swatch = document.querySelector('.theme-option-card[data-theme="' + t.name + '"] .theme-swatch');
      if (swatch) {
        swatch.style.background = t.swatch;
        swatch.style.borderColor = t.border;
      }
    });
    const presets = accentPresets();
    document.querySelectorAll('.accent-swatch-btn[data-accent] .accent-swatch-circle').forEach((dot) => {
      const preset = presets[dot.parentElement.dataset.accent];
      if (preset && preset.color) dot.style.background = preset.color;
    });
  }

  function openPreferences() {
    openSettingsModal().catch(reportFailure('Opening the preferences'));
  }

  function setupPreferencesDialog() {
    const modal = settingsModal();
    if (!modal) return;
    paintChoiceSwatches();
    ['click', 'input', 'change'].forEach((type) => modal.addEventListener(type, onPreferenceEvent));
    if (els.btnOpenSettings) els.btnOpenSettings.addEventListener('click', openPreferences);
  }

  // The elements of the backup sections, by the names the backups take.
  function backupElements() {
    return {
      toggle: byId('toggle-autobackup'),
      optionsContainer: byId('autobackup-options-container'),
      frequency: byId('select-autobackup-freq'),
      dailyRow: byId('row-autobackup-daily'),
      dailyTime: byId('input-autobackup-daily-time'),
      weeklyRow: byId('row-autobackup-weekly'),
      weekday: byId('select-autobackup-weekday'),
      weeklyTime: byId('input-autobackup-weekly-time'),
      downloadToggle: byId('toggle-autobackup-download'),
      folderRow: byId('row-autobackup-folder'),
      folderInput: byId('input-autobackup-folder'),
      chooseFolderButton: byId('btn-choose-pc-folder'),
      chosenFolderLabel: byId('label-chosen-folder'),
      statusDot: byId('autobackup-status-dot'),
      statusText: byId('autobackup-status-text'),
      backupNowButton: byId('btn-backup-now'),
      exportButton: byId('btn-backup-export'),
      restoreInput: byId('input-backup-file'),
    };
  }

  Object.assign(page, { setupBackups, settingsModal, markChoice, markAccentChoice, applyThemeChoice,
    refreshAlarmSoundLabel, openPreferences, closeSettingsModal, setupPreferencesDialog });
})();
