// QorSettingsController: the appearance appliers (theme, accent, font,
// size, layout mode), backups by hand (export and restore of the backup
// file), automatic backups to disk through the host, and the label naming
// the chosen alarm sound.
(function () {
  'use strict';

  const QorSettingsController = {};

  const DEFAULT_FOLDER = 'Pendyx-Backups';
  const DEFAULT_TIME = '20:00';
  const HOUR_MS = 3600000;
  const FOUR_HOURS_MS = 14400000;
  const SIX_DAYS_MS = 6 * 86400000;
  const WEEKDAY_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

  // Set by initBackups: the page's elements, toast and host call.
  let ctx = { els: {}, store: null, invoke: null, showToast() {} };
  // The message of the scheduled backup that failed last, until one succeeds.
  let scheduledFailure = null;

  function storeOf(given) {
    return given || ctx.store || window.QorStorage || null;
  }

  function messageOf(err) {
    return (err && err.message) || (typeof err === 'string' ? err : '');
  }

  function now() {
    return Date.now();
  }

  function pad(n) {
    return String(n).padStart(2, '0');
  }

  // ---- Names, summaries and the schedule ----

  // The manual download carries the UTC date.
  function manualBackupName(date) {
    return 'pendyx-backup-' + date.toISOString().slice(0, 10) + '.json';
  }

  function localStamp(date) {
    return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate())
      + '_' + pad(date.getHours()) + '-' + pad(date.getMinutes());
  }

  function backupFileName(date) {
    return 'pendyx-backup-' + localStamp(date) + '.json';
  }

  // With seconds: a second restore in the same minute must not replace the
  // copy of the data from before the first.
  function safetyCopyName(date) {
    return 'pendyx-before-restore-' + localStamp(date) + '-' + pad(date.getSeconds()) + '.json';
  }

  function backupSummary(noteCount, taskCount) {
    return noteCount + ' note' + (noteCount === 1 ? '' : 's') + ', ' + taskCount + ' task' + (taskCount === 1 ? '' : 's');
  }

  function parseTime(text) {
    const m = /^(\d{1,2}):(\d{2})$/.exec(typeof text === 'string' ? text.trim() : '');
    if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return null;
    return { hours: Number(m[1]), minutes: Number(m[2]) };
  }

  function sameLocalDate(a, b) {
    return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  }

  function weekdayOf(config) {
    return config.day === undefined || config.day === null || config.day === '' ? 1 : Number(config.day);
  }

  function isBackupDue(config, at) {
    if (!config || !config.enabled) return false;
    let last = Number(config.lastBackupTime) || 0;
    // A last time in the future comes from a clock that was set ahead; it
    // must not hold the schedule back until the clock catches up.
    if (last > at) last = 0;
    const since = at - last;
    switch (config.frequency) {
      case 'hourly': return since >= HOUR_MS;
      case '4hours': return since >= FOUR_HOURS_MS;
      case 'daily':
      case 'weekly': {
        const time = parseTime(config.time || DEFAULT_TIME);
        if (!time) return false;
        const today = new Date(at);
        const dueAt = new Date(today.getFullYear(), today.getMonth(), today.getDate(), time.hours, time.minutes).getTime();
        if (at < dueAt) return false;
        if (config.frequency === 'daily') return !last || !sameLocalDate(new Date(last), today);
        return (!last || since >= SIX_DAYS_MS) && today.getDay() === weekdayOf(config);
      }
      default: return false;
    }
  }

  // ---- Writing backups ----

  function folderNameOf(config) {
    return config.customFolderName || config.backupFolder || DEFAULT_FOLDER;
  }

  function saveBackupArgs(config) {
    const folderPath = typeof config.customFolderPath === 'string' && config.customFolderPath ? config.customFolderPath : null;
    return { folderPath, folderName: folderNameOf(config) };
  }

  // The one writer of backup files; answers the written file's path.
  // keepExisting: never replace a file of that name, write beside it.
  function saveBackupFile(config, filename, content, keepExisting) {
    const args = Object.assign(saveBackupArgs(config), { filename, content });
    if (keepExisting) args.keepExisting = true;
    return Promise.resolve(ctx.invoke('save_backup_to_pc', args));
  }

  function savedToText(config) {
    return config.customFolderName ? 'PC folder: ' + config.customFolderName : 'Downloads/' + (config.backupFolder || DEFAULT_FOLDER);
  }

  async function executeDesktopBackup(isManual) {
    const store = storeOf();
    const config = await store.getAutoBackupConfig();
    const content = await store.exportBackupJSON();
    const notes = await store.getNotes();
    const tasks = await store.getTasks();
    const summary = backupSummary(notes.length, tasks.length);
    const filename = backupFileName(new Date(now()));
    const toDisk = config.autoDownload !== false && Boolean(ctx.invoke);
    // Asked by hand for a file that will not be written: say so, record nothing.
    if (isManual && !toDisk) {
      ctx.showToast(ctx.invoke ? 'No backup file was written: "Save backup files to disk" is off'
        : 'No backup file was written: saving files needs the desktop program');
      return false;
    }
    if (toDisk) {
      const savedPath = await saveBackupFile(config, filename, content);
      if (typeof savedPath !== 'string' || !savedPath) throw new Error('the program did not say where the backup file was written');
    }
    await store.recordAutoBackup(content, summary);
    scheduledFailure = null;
    updateAutoBackupStatus(await store.getAutoBackupConfig());
    if (isManual) ctx.showToast('Backup saved directly to ' + savedToText(config) + '!');
    return true;
  }

  // A failed scheduled backup is shown in the status line until one
  // succeeds, with one toast per run of failures; it is tried again at
  // every check.
  async function reportScheduledFailure(err) {
    const first = scheduledFailure === null;
    scheduledFailure = messageOf(err) || 'Unknown error';
    if (first) ctx.showToast('Automatic backup failed: ' + scheduledFailure);
    try {
      updateAutoBackupStatus(await storeOf().getAutoBackupConfig());
    } catch (drawErr) {
      console.warn('Auto-backup status could not be redrawn:', drawErr);
    }
  }

  async function checkDesktopAutoBackup() {
    try {
      const store = storeOf();
      if (!store || typeof store.getAutoBackupConfig !== 'function') return;
      const config = await store.getAutoBackupConfig();
      if (!isBackupDue(config, now())) return;
      await executeDesktopBackup(false);
    } catch (err) {
      console.warn('Desktop auto-backup check failed:', err);
      await reportScheduledFailure(err).catch((reportErr) => console.warn('Auto-backup failure could not be shown:', reportErr));
    }
  }

  // ---- The Automatic Backup section ----

  function setShown(el, shown) {
    if (el) el.style.display = shown ? '' : 'none';
  }

  function setText(el, text) {
    if (el) el.textContent = text;
  }

  function formatLast(time) {
    return new Date(time).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  }

  function frequencyLabel(config) {
    const time = config.time || DEFAULT_TIME;
    switch (config.frequency) {
      case 'hourly': return 'Hourly';
      case '4hours': return 'Every 4h';
      case 'daily': return 'Daily at ' + shownTime(time);
      case 'weekly': return 'Weekly on ' + (WEEKDAY_NAMES[weekdayOf(config)] || 'Mon') + ' at ' + shownTime(time);
      default: return '';
    }
  }

  function statusLine(config) {
    const last = config.lastBackupTime ? ' • Last: ' + formatLast(config.lastBackupTime) : '';
    const line = config.enabled ? 'Active (' + frequencyLabel(config) + ')' + last : 'Auto Backup: Off' + last;
    return scheduledFailure === null ? line : line + ' • Last backup failed: ' + scheduledFailure;
  }

  function updateAutoBackupStatus(config) {
    const els = ctx.els;
    const c = config || {};
    if (els.statusDot) els.statusDot.classList.toggle('active', Boolean(c.enabled));
    setText(els.statusText, statusLine(c));
  }

  function updateFolderBadge(config) {
    const label = ctx.els.chosenFolderLabel;
    if (!label) return;
    const c = config || {};
    if (c.customFolderPath || c.customFolderName) {
      label.textContent = 'PC: ' + (c.customFolderName || c.customFolderPath);
      label.title = 'Local PC Folder: ' + (c.customFolderPath || c.customFolderName);
    } else {
      label.textContent = 'Downloads/' + (c.backupFolder || DEFAULT_FOLDER);
      label.title = label.textContent;
    }
  }

  function updateAutoBackupVisibility(frequency) {
    setShown(ctx.els.dailyRow, frequency === 'daily');
    setShown(ctx.els.weeklyRow, frequency === 'weekly');
  }

  // Off, the options (Backup Now among them) take neither pointer nor keys.
  function showEnabled(on) {
    const box = ctx.els.optionsContainer;
    if (!box) return;
    box.classList.toggle('disabled', !on);
    box.toggleAttribute('inert', !on);
  }

  async function loadAutoBackupSettings() {
    const els = ctx.els;
    const store = storeOf();
    if (!store) return;
    const config = await store.getAutoBackupConfig();
    const frequency = !config.frequency || config.frequency === 'off' ? 'daily' : config.frequency;
    const time = config.time || DEFAULT_TIME;
    if (els.toggle) els.toggle.checked = Boolean(config.enabled);
    showEnabled(Boolean(config.enabled));
    if (els.frequency) els.frequency.value = frequency;
    showTime(els, time);
    if (els.weekday) els.weekday.value = String(weekdayOf(config));
    if (els.downloadToggle) els.downloadToggle.checked = config.autoDownload !== false;
    setShown(els.folderRow, config.autoDownload !== false);
    if (els.folderInput) els.folderInput.value = config.backupFolder || DEFAULT_FOLDER;
    updateFolderBadge(config);
    updateAutoBackupVisibility(frequency);
    updateAutoBackupStatus(config);
  }

  // The backup time is typed as every time in the app is ("9:00 PM", "2130");
  // the store keeps "HH:MM". Both fields show the one time; without the
  // Markdown module's time rules, as stored, and a typed one is not read.
  const md = () => window.QorMarkdown;
  const shownTime = (time) => (md() && md().shownTime(time)) || time;

  function showTime(els, time) {
    for (const field of [els.dailyTime, els.weeklyTime]) {
      if (!field) continue;
      field.value = shownTime(time);
      field.placeholder = 'e.g. ' + shownTime('14:30');
      field.removeAttribute('aria-invalid');
    }
  }

  async function saveTypedTime(els, field) {
    const time = md() && md().readTimeText(field.value);
    if (!time) {
      // A text that names no time saves nothing and says so.
      field.setAttribute('aria-invalid', 'true');
      return;
    }
    showTime(els, time);
    updateAutoBackupStatus(await saveConfig({ time }));
  }

  function saveConfig(partial) {
    return storeOf().saveAutoBackupConfig(partial);
  }

  function folderOfPath(path) {
    const segments = path.replace(/\\/g, '/').split('/').filter(Boolean);
    return segments.length ? segments[segments.length - 1] : path;
  }

  // The control handlers, by element; each saves and redraws from the
  // record the store answers.
  const CONTROL_HANDLERS = [
    ['toggle', 'change', async (els) => {
      const on = els.toggle.checked;
      showEnabled(on);
      const partial = { enabled: on, autoDownload: true };
      if (els.frequency) partial.frequency = els.frequency.value;
      if (els.downloadToggle) els.downloadToggle.checked = true;
      setShown(els.folderRow, true);
      const config = await saveConfig(partial);
      updateAutoBackupStatus(config);
      ctx.showToast(on ? 'Auto backup enabled' : 'Auto backup paused');
    }],
    ['frequency', 'change', async (els) => {
      updateAutoBackupVisibility(els.frequency.value);
      updateAutoBackupStatus(await saveConfig({ frequency: els.frequency.value }));
    }],
    ['dailyTime', 'change', (els) => saveTypedTime(els, els.dailyTime)],
    ['weeklyTime', 'change', (els) => saveTypedTime(els, els.weeklyTime)],
    ['weekday', 'change', async (els) => {
      updateAutoBackupStatus(await saveConfig({ day: Number(els.weekday.value) }));
    }],
    ['downloadToggle', 'change', async (els) => {
      const on = els.downloadToggle.checked;
      setShown(els.folderRow, on);
      await saveConfig({ autoDownload: on });
      ctx.showToast(on ? 'Save backup to disk enabled' : 'Save backup to disk disabled');
    }],
    // Typing a name drops a folder picked before.
    ['folderInput', 'change', async (els) => {
      const name = storeOf().sanitizeFolderName((els.folderInput.value || DEFAULT_FOLDER).trim());
      els.folderInput.value = name;
      updateFolderBadge(await saveConfig({ backupFolder: name, customFolderName: '', customFolderPath: '' }));
    }],
    ['chooseFolderButton', 'click', async (els) => {
      if (!ctx.invoke) {
        ctx.showToast('Native folder picker is unavailable');
        return;
      }
      let picked;
      try {
        picked = await ctx.invoke('pick_backup_folder');
      } catch (err) {
        console.warn('Desktop folder picker error:', err);
        ctx.showToast('Folder selection cancelled');
        return;
      }
      if (typeof picked !== 'string' || !picked.trim()) return;
      const path = picked.trim();
      const name = folderOfPath(path);
      if (els.folderInput) els.folderInput.value = name;
      updateFolderBadge(await saveConfig({ customFolderPath: path, customFolderName: name, backupFolder: name }));
      ctx.showToast('PC backup folder connected: ' + name);
    }],
    ['backupNowButton', 'click', async (els) => {
      const button = els.backupNowButton;
      button.disabled = true;
      button.textContent = 'Backing up...';
      try {
        await executeDesktopBackup(true);
      } catch (err) {
        console.error('Desktop Backup Now failed:', err);
        ctx.showToast('Backup failed: ' + (messageOf(err) || 'Unknown error'));
      } finally {
        button.disabled = false;
        button.textContent = 'Backup Now';
      }
    }],
    ['exportButton', 'click', () => exportJsonBackup(storeOf(), ctx.showToast)],
    ['restoreInput', 'change', async (els) => {
      const input = els.restoreInput;
      const file = input.files && input.files[0];
      await restoreJsonBackup(file, storeOf(), {
        showToast: ctx.showToast,
        onSuccess: ctx.onBackupRestored,
        beforeRestore: ctx.beforeRestore,
      });
      input.value = '';
    }],
  ];

  function bindControls(els) {
    CONTROL_HANDLERS.forEach(([name, type, handler]) => {
      const el = els[name];
      if (!el) return;
      el.addEventListener(type, () => {
        Promise.resolve(handler(els)).catch((err) => {
          console.error('Backup control failed:', err);
          ctx.showToast('Backup settings could not be saved: ' + (messageOf(err) || 'Unknown error'));
        });
      });
    });
  }

  // elements: the section's controls (any may be missing). callbacks:
  // showToast, invoke (the host bridge's, or null without it),
  // onBackupRestored, beforeRestore, store (defaults to QorStorage).
  function initBackups(elements, callbacks) {
    const cb = callbacks || {};
    ctx = {
      els: elements || {},
      store: cb.store || null,
      invoke: typeof cb.invoke === 'function' ? cb.invoke : null,
      showToast: typeof cb.showToast === 'function' ? cb.showToast : () => {},
      onBackupRestored: cb.onBackupRestored,
      beforeRestore: cb.beforeRestore,
    };
    scheduledFailure = null;
    bindControls(ctx.els);
  }

  // ---- Backups by hand ----

  async function exportJsonBackup(store, showToast) {
    const target = store || window.QorStorage;
    if (!target || typeof target.exportBackupJSON !== 'function') return;
    const toast = typeof showToast === 'function' ? showToast : () => {};
    let text;
    try {
      text = await target.exportBackupJSON();
    } catch (err) {
      console.error('Backup export failed:', err);
      toast('Backup export failed: ' + (messageOf(err) || 'Unknown error'));
      return;
    }
    const ui = window.QorEditorUIController;
    if (!ui || typeof ui.downloadText !== 'function') {
      toast('Backup export failed: downloads are not available');
      return;
    }
    ui.downloadText(manualBackupName(new Date(now())), text, 'application/json;charset=utf-8');
    toast('Backup JSON exported');
  }

  function readFileText(file) {
    if (typeof file.text === 'function') return file.text();
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error || new Error('The file could not be read'));
      reader.readAsText(file);
    });
  }

  const DEFAULT_FOLDER_CONFIG = Object.freeze({ customFolderPath: '', customFolderName: '', backupFolder: DEFAULT_FOLDER });

  // The backup folder, then the default one when it is another.
  function safetyCopyFolders(config) {
    const folders = [config];
    if (saveBackupArgs(config).folderPath || folderNameOf(config) !== DEFAULT_FOLDER) folders.push(DEFAULT_FOLDER_CONFIG);
    return folders;
  }

  // Answers whether the user chose to restore without a copy (null: no
  // dialog to ask in).
  function askRestoreWithoutCopy(reason) {
    const modals = window.QorModalsController;
    if (!modals || typeof modals.openConfirmModal !== 'function') return Promise.resolve(null);
    return new Promise((resolve) => {
      modals.openConfirmModal({
        title: 'Restore Without a Copy?',
        text: 'No copy of your current data could be saved before the restore. '
          + 'Restore anyway? Notes, tasks and folders of the backup replace the ones here that have the same id.',
        subtext: reason,
        confirmText: 'Restore Anyway',
        isDanger: true,
        onConfirm: () => resolve(true),
        onCancel: () => resolve(false),
      });
    });
  }

  // With the host present, the data as it was is written to a backup file
  // before the restore replaces any of it: into the backup folder, else the
  // default one; when neither takes it the user decides. The settings of
  // automatic backups (saving them to disk or not) do not apply: this copy
  // is the only way back from a restore. `state.skipped` tells that the user
  // chose to go on without one.
  function safetyCopyWriter(store, state) {
    if (!ctx.invoke) return undefined;
    return async (currentText) => {
      const config = await store.getAutoBackupConfig();
      const filename = safetyCopyName(new Date(now()));
      const failures = [];
      for (const folder of safetyCopyFolders(config)) {
        try {
          return await saveBackupFile(folder, filename, currentText, true);
        } catch (err) {
          console.warn('The copy before the restore could not be written:', err);
          failures.push(messageOf(err) || 'Unknown error');
        }
      }
      const answer = await askRestoreWithoutCopy(failures.join('; '));
      if (answer === null) throw new Error(failures.join('; '));
      state.skipped = answer;
      return answer ? null : false;
    };
  }

  function restoredMessage(result, copySkipped) {
    let text = 'Backup restored successfully';
    if (result.safetyCopy) text += '. The data from before the restore was saved to ' + result.safetyCopy;
    else if (copySkipped) text += ', without a copy of the data from before';
    const skipped = result.skippedLockedNotes || 0;
    if (skipped) {
      text += '. ' + skipped + ' locked note' + (skipped === 1 ? ' was' : 's were')
        + ' left out: locked under another vault, ' + (skipped === 1 ? 'it' : 'they') + ' could not be opened here';
    }
    const long = result.skippedLongNotes || 0;
    if (long) {
      text += '. ' + long + ' note' + (long === 1 ? ' was' : 's were') + ' left out: longer than the '
        + storeOf().MAX_TEXT_LENGTH.toLocaleString('en-US') + ' characters a note can hold';
    }
    return text;
  }

  // callbacks: showToast, onSuccess, and beforeRestore (the page's flush of
  // pending edits, so the copy before the restore holds them).
  async function restoreJsonBackup(file, store, callbacks) {
    const target = store || window.QorStorage;
    if (!file || !target || typeof target.importBackupJSON !== 'function') return;
    const cb = callbacks || {};
    const toast = typeof cb.showToast === 'function' ? cb.showToast : () => {};
    let result;
    const copy = { skipped: false };
    try {
      const text = await readFileText(file);
      if (typeof cb.beforeRestore === 'function') await cb.beforeRestore();
      result = await target.importBackupJSON(text, { beforeReplace: safetyCopyWriter(target, copy) });
    } catch (err) {
      console.error('Restore failed:', err);
      toast('Failed to parse backup file');
      return;
    }
    if (result && result.cancelled) {
      toast('Restore cancelled: nothing was changed');
      return;
    }
    if (!result || !result.success) {
      toast('Restore failed: ' + ((result && result.error) || 'Unknown error'));
      return;
    }
    toast(restoredMessage(result, copy.skipped));
    try {
      if (typeof cb.onSuccess === 'function') await cb.onSuccess();
    } catch (err) {
      console.error('Refreshing the page after a restore failed:', err);
      toast('The backup was restored, but the page could not be refreshed: reopen Pendyx to see it');
    }
  }

  // ---- The alarm sound label ----

  const ALARM_SOUND_NAMES = { chime: 'Chime', digital: 'Digital', bell: 'Bell', marimba: 'Marimba' };

  function alarmSoundName(settings) {
    if (settings.soundPreset === 'mute') return null;
    if (settings.soundPreset === 'custom') return settings.customSoundName || 'Custom';
    return ALARM_SOUND_NAMES[settings.soundPreset] || 'Chime';
  }

  async function updateActiveAlarmSoundLabel(label, storage) {
    const store = storeOf(storage);
    if (!label || !store || typeof store.getAlarmSettings !== 'function') return;
    const settings = (await store.getAlarmSettings()) || {};
    const name = alarmSoundName(settings);
    label.textContent = name === null ? 'Muted' : name + ' • ' + settings.volume + '%';
  }

  // ---- Appearance ----

  const ACCENT_PRESETS = Object.freeze({
    indigo: Object.freeze({ color: '#6366f1', name: 'Royal Indigo', label: 'Indigo' }),
    emerald: Object.freeze({ color: '#10b981', name: 'Emerald Green', label: 'Emerald' }),
    amber: Object.freeze({ color: '#f59e0b', name: 'Warm Amber', label: 'Amber' }),
    rose: Object.freeze({ color: '#ec4899', name: 'Sakura Rose', label: 'Rose' }),
    cyan: Object.freeze({ color: '#0ea5e9', name: 'Ocean Cyan', label: 'Cyan' }),
    sunset: Object.freeze({ color: '#f97316', name: 'Sunset Orange', label: 'Sunset' }),
  });

  const FONT_FAMILIES = Object.freeze({
    sans: Object.freeze({ value: 'var(--font-sans)', label: 'Modern Sans' }),
    serif: Object.freeze({ value: 'var(--font-serif)', label: 'Classic Serif' }),
    mono: Object.freeze({ value: 'var(--font-mono)', label: 'Clean Mono' }),
    garamond: Object.freeze({ value: 'var(--font-garamond)', label: 'Literary Serif' }),
    swiss: Object.freeze({ value: 'var(--font-swiss)', label: 'Pure Swiss' }),
    geometric: Object.freeze({ value: 'var(--font-geometric)', label: 'Geometric Sans' }),
  });

  const FONT_SIZES = Object.freeze({
    small: Object.freeze({ px: 13, label: 'Small (13px)' }),
    normal: Object.freeze({ px: 14, label: 'Normal (14px)' }),
    large: Object.freeze({ px: 16, label: 'Large (16px)' }),
  });
  const DEFAULT_FONT_SIZE = 14;
  // A stored number outside this range is damage, not a choice: the page
  // would be unreadable or unusable at it.
  const FONT_SIZE_RANGE = [8, 40];

  const THEMES = Object.freeze(['paper', 'obsidian', 'sepia', 'nordic', 'forest', 'midnight',
    'sage', 'alabaster', 'espresso', 'twilight']);
  const LAYOUT_MODES = Object.freeze(['default', 'dynamic', 'elegant']);
  const ACCENT_PROPERTIES = ['--accent', '--accent-light', '--accent-hover', '--accent-text',
    '--accent-fill', '--accent-tick', '--accent-ink-on-light', '--accent-ink-on-dark'];
  const LABEL_DARK = '#0f172a';
  const LABEL_LIGHT = '#ffffff';
  // The deepest surfaces accent text sits on, under the accent's own tint:
  // the light themes' and the dark themes'.
  const LIGHT_SURFACE = { r: 230, g: 236, b: 230 };
  const DARK_SURFACE = { r: 51, g: 65, b: 85 };
  const INK_RATIO = 4.6;
  const HEX_COLOR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

  function own(table, key) {
    return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key);
  }

  function targetsOf(targets) {
    const list = targets ? [].concat(targets) : [document.body, document.documentElement];
    return list.filter((el) => el && el.style);
  }

  function hexToRgb(text) {
    let hex = String(text === undefined || text === null ? '' : text).replace('#', '');
    if (hex.length === 3) hex = hex.split('').map((c) => c + c).join('');
    const n = /^[0-9a-fA-F]+$/.test(hex) ? parseInt(hex, 16) : NaN;
    if (!Number.isFinite(n)) return { r: 99, g: 102, b: 241 };
    return { r: (n >> 16) & 255, g: (n >> 8) & 255, b: n & 255 };
  }

  // WCAG relative luminance and contrast ratio of { r, g, b } colours.
  function relativeLuminance({ r, g, b }) {
    const f = (v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  }

  function contrastRatio(a, b) {
    const [hi, lo] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  }

  const toHex = ({ r, g, b }) => '#' + [r, g, b].map((c) => Math.round(c).toString(16).padStart(2, '0')).join('');
  const mixRgb = (a, b, t) => ({ r: a.r + (b.r - a.r) * t, g: a.g + (b.g - a.g) * t, b: a.b + (b.b - a.b) * t });

  // The label on an accent fill: of dark and white, the one that reads best.
  function accentLabelColor(rgb) {
    return contrastRatio(rgb, hexToRgb(LABEL_DARK)) > contrastRatio(rgb, hexToRgb(LABEL_LIGHT)) ? LABEL_DARK : LABEL_LIGHT;
  }

  // The accent as a fill under its label: shaded, where it must be, until
  // the label reads at 4.5:1.
  function accentFillUnder(rgb, label) {
    const text = hexToRgb(label);
    const toward = label === LABEL_LIGHT ? { r: 0, g: 0, b: 0 } : { r: 255, g: 255, b: 255 };
    for (let t = 0; t < 1; t += 0.02) {
      const fill = mixRgb(rgb, toward, t);
      if (contrastRatio(fill, text) >= INK_RATIO) return toHex(fill);
    }
    return toHex(toward);
  }

  // A check box's tick drawn in `color` (#rrggbb).
  function tickImage(color) {
    return "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='%23"
      + color.slice(1) + "' stroke-width='3.5' stroke-linecap='round' stroke-linejoin='round'%3E%3Cpath d='M5 12.5l4.5 4.5L19 7.5'/%3E%3C/svg%3E\")";
  }

  // The accent as text: the least shade toward black (light surfaces) or
  // white (dark ones) that reads at 4.5:1 on the accent's tint.
  function accentInkOn(rgb, surface, toward) {
    const back = mixRgb(surface, rgb, 0.16);
    for (let t = 0; t < 1; t += 0.02) {
      const ink = mixRgb(rgb, toward, t);
      if (contrastRatio(ink, back) >= INK_RATIO) return toHex(ink);
    }
    return toHex(toward);
  }

  function shadeHex(text, percent) {
    const { r, g, b } = hexToRgb(text);
    const factor = 1 + Number(percent) / 100;
    const channel = (c) => Math.min(255, Math.max(0, Math.round(c * factor))).toString(16).padStart(2, '0');
    return '#' + channel(r) + channel(g) + channel(b);
  }

  // The colour an accent value stands for, or null: a preset key or a
  // #rgb/#rrggbb colour; anything else never reaches a style.
  function accentColorOf(value) {
    if (own(ACCENT_PRESETS, value)) return ACCENT_PRESETS[value].color;
    return typeof value === 'string' && HEX_COLOR.test(value) ? value : null;
  }

  function applyAccentColor(value, targets) {
    const els = targetsOf(targets);
    const color = value === undefined || value === null || value === '' || value === 'default'
      ? null : accentColorOf(value);
    if (!color) {
      // An unknown or damaged value shows the theme's own accent.
      if (value !== undefined && value !== null && value !== '' && value !== 'default') {
        console.warn('Unknown accent colour ignored:', value);
      }
      els.forEach((el) => ACCENT_PROPERTIES.forEach((p) => el.style.removeProperty(p)));
      return;
    }
    const { r, g, b } = hexToRgb(color);
    const label = accentLabelColor({ r, g, b });
    const values = {
      '--accent': color,
      '--accent-light': 'rgba(' + r + ', ' + g + ', ' + b + ', 0.16)',
      '--accent-hover': shadeHex(color, -12),
      '--accent-text': label,
      '--accent-fill': accentFillUnder({ r, g, b }, label),
      '--accent-tick': tickImage(label),
      '--accent-ink-on-light': accentInkOn({ r, g, b }, LIGHT_SURFACE, { r: 0, g: 0, b: 0 }),
      '--accent-ink-on-dark': accentInkOn({ r, g, b }, DARK_SURFACE, { r: 255, g: 255, b: 255 }),
    };
    els.forEach((el) => ACCENT_PROPERTIES.forEach((p) => el.style.setProperty(p, values[p])));
  }

  function applyFontFamily(key, targets) {
    const value = (own(FONT_FAMILIES, key) ? FONT_FAMILIES[key] : FONT_FAMILIES.sans).value;
    targetsOf(targets).forEach((el) => el.style.setProperty('--font-family', value));
    return value;
  }

  function fontSizeOf(size) {
    if (typeof size === 'number') {
      return Number.isFinite(size) && size >= FONT_SIZE_RANGE[0] && size <= FONT_SIZE_RANGE[1]
        ? size : DEFAULT_FONT_SIZE;
    }
    if (own(FONT_SIZES, size)) return FONT_SIZES[size].px;
    const m = /^(13|16)(px)?$/.exec(typeof size === 'string' ? size : '');
    return m ? Number(m[1]) : DEFAULT_FONT_SIZE;
  }

  function applyFontSize(size, targets) {
    const px = fontSizeOf(size);
    targetsOf(targets).forEach((el) => el.style.setProperty('--font-size', px + 'px'));
    return px;
  }

  function themeOf(name) {
    return THEMES.includes(name) ? name : 'paper';
  }

  // The theme goes on the body only: the root keeps the Paper tokens.
  function applyTheme(name, body) {
    const theme = themeOf(name);
    const el = body || document.body;
    if (el) el.setAttribute('data-theme', theme);
    if (el && el === document.body) tellHostTheLook(el);
    return theme;
  }

  // The host draws its own popups (an opened select's list) light or dark
  // as the page's theme is: its color-scheme (shared/global.css) says which.
  function tellHostTheLook(el) {
    const bridge = window.__PENDYX__;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    const dark = /\bdark\b/.test(getComputedStyle(el).colorScheme || '');
    Promise.resolve()
      .then(() => bridge.invoke('set_dark_theme', { dark }))
      .catch((err) => console.warn('The window could not follow the theme:', err));
    tellHostTheEdge();
  }

  // A computed "rgb(…)" or "rgba(…)" as { r, g, b, a }, or null.
  function cssRgb(text) {
    const t = String(text || '').trim();
    const m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:\s*[,/]\s*([\d.]+%?))?\s*\)$/.exec(t);
    if (!m) return null;
    const a = m[4] === undefined ? 1 : m[4].endsWith('%') ? parseFloat(m[4]) / 100 : +m[4];
    return { r: +m[1], g: +m[2], b: +m[3], a };
  }

  // The colour the page shows at a point: its backgrounds from the element
  // there up to the first opaque one, laid over each other.
  function shownColourAt(x, y) {
    const layers = [];
    for (let el = document.elementFromPoint(x, y); el; el = el.parentElement) {
      const c = cssRgb(getComputedStyle(el).backgroundColor);
      if (!c || c.a <= 0) continue;
      layers.push(c);
      if (c.a >= 1) break;
    }
    return layers.reverse().reduce((under, c) => mixRgb(under, c, c.a), { r: 255, g: 255, b: 255 });
  }

  // The host draws the window's thin edge (its resize handles) round the
  // page: along each side in the colour the page shows there, so that the
  // page seems to reach the window's edge. Read once the new look is laid out.
  let edgeFrame = 0;
  window.addEventListener('resize', () => tellHostTheEdge());
  function tellHostTheEdge() {
    const bridge = window.__PENDYX__;
    if (!bridge || typeof bridge.invoke !== 'function' || edgeFrame) return;
    edgeFrame = requestAnimationFrame(() => {
      edgeFrame = 0;
      const w = window.innerWidth;
      const h = window.innerHeight;
      if (!w || !h || !document.body) return;
      const side = (x, y) => toHex(shownColourAt(x, y));
      const colours = { top: side(w / 2, 0), right: side(w - 1, h / 2), bottom: side(w / 2, h - 1), left: side(0, h / 2) };
      Promise.resolve()
        .then(() => bridge.invoke('set_window_edge', colours))
        .catch((err) => console.warn('The window\'s edge could not follow the theme:', err));
    });
  }

  function layoutModeOf(mode) {
    return LAYOUT_MODES.includes(mode) ? mode : 'default';
  }

  function applyLayoutMode(mode) {
    const value = layoutModeOf(mode);
    [document.body, document.documentElement].forEach((el) => { if (el) el.setAttribute('data-desktop-layout', value); });
    tellHostTheEdge();
    return value;
  }

  // Runs while the page's scripts load, before the first paint, from the
  // copy of the settings local storage holds; loadAppearance applies the
  // full record again once it is read.
  function applyStoredAppearance(settings) {
    const s = settings || {};
    applyTheme(s.theme);
    applyFontFamily(s.fontFamily);
    applyFontSize(s.fontSize);
    applyAccentColor(s.accentColor);
    applyLayoutMode(s.desktopLayoutMode);
  }

  function applyAppearanceEarly() {
    if (!document.body) return;
    const store = window.QorStorage;
    let settings = null;
    try {
      settings = store && typeof store.peekSettings === 'function' ? store.peekSettings() : null;
    } catch (err) {
      console.warn('Stored appearance could not be read before the first paint:', err);
    }
    applyStoredAppearance(settings);
  }

  Object.assign(QorSettingsController, {
    ACCENT_PRESETS,
    FONT_FAMILIES,
    FONT_SIZES,
    THEMES,
    LAYOUT_MODES,
    hexToRgb,
    shadeHex,
    accentColorOf,
    applyAccentColor,
    applyFontFamily,
    applyFontSize,
    applyTheme,
    themeOf,
    applyLayoutMode,
    layoutModeOf,
    applyStoredAppearance,
    updateActiveAlarmSoundLabel,
    initBackups,
    exportJsonBackup,
    restoreJsonBackup,
    executeDesktopBackup,
    checkDesktopAutoBackup,
    tellHostTheEdge,
    loadAutoBackupSettings,
    updateAutoBackupStatus,
    updateFolderBadge,
    updateAutoBackupVisibility,
    isBackupDue,
    backupFileName,
    manualBackupName,
    backupSummary,
  });

  window.QorSettingsController = QorSettingsController;
  applyAppearanceEarly();
})();
