// Alarms: the alarm engine (due tasks ring, snooze and dismiss) and the
// alarm settings dialog.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, callModule, reportFailure, isHostBridgePresent, invokeHost, byId, afterDelay, cancelScheduled, sameId, showToast } = page;

  // =====================================================================
  // Alarm engine
  // =====================================================================

  // All of the engine's timing reads Date.now() and runs on the page's timers
  // (afterDelay / cancelScheduled), so one fake clock drives all of it in tests.
  const ALARM_KEYS_STORAGE = 'pendyx_notified_alarms';
  const ALARM_KEYS_KEPT = 100;
  const ALARM_WINDOW_MS = 900000;
  const ALARM_FIRST_POLL_MS = 2000;
  const ALARM_POLL_SOON_MS = 15000;
  const ALARM_POLL_SOME_MS = 60000;
  const ALARM_POLL_IDLE_MS = 120000;
  const ALARM_POLL_ERROR_MS = 30000;
  const ALARM_DEFAULT_TIME = '09:00';
  const FLASH_FOCUS_GRACE_MS = 1200;
  const FLASH_PREVIEW_MS = 6000;
  const DEFAULT_FLASH_SECONDS = 15;
  const DEFAULT_SNOOZE_MINUTES = 5;
  const ALARM_BANNER_ID = 'pendyx-alarm-alert-banner';
  const ALARM_NOTIFICATION_TITLE = '⏰ Task Due: Pendyx';
  const ALARM_NOTIFICATION_FALLBACK = 'Scheduled task is due now.';
  const SNOOZE_CHOICES = [[10, '10 minutes'], [15, '15 minutes'], [30, '30 minutes'], [60, '1 hour']];
  const ICON_CHECK = '<svg viewBox="0 0 24 24" width="13" height="13" aria-hidden="true"><path d="M5 12l5 5L20 7"/></svg>';
  const ICON_CLOCK = '<svg viewBox="0 0 24 24" width="13" height="13" aria-hidden="true"><circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/></svg>';

  const alarms = {
    activeAlarmTaskId: null,
    notifiedAlarmKeys: new Set(),
    // The schedule key of the ringing alarm.
    activeAlarmKey: null,
    // Key -> ms the user dismissed it: what the store keeps across restarts,
    // for as long as the key could still ring. An alarm that rang unseen
    // rings again after a restart inside its window.
    dismissedAt: new Map(),
    loadingDismissed: null,
    alarmCheckerTimer: null,
    taskbarFlashTimer: null,
    taskbarPreviewTimer: null,
    isTaskbarFlashPreviewActive: false,
    lastFlashTriggerTime: 0,
  };

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  function localDateText(d) {
    return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  }

  function localTimeText(d) {
    return pad2(d.getHours()) + ':' + pad2(d.getMinutes());
  }

  // A run from "<" to the next ">" (or to the end when none follows) is markup.
  function stripAlarmMarkup(text) {
    return String(text == null ? '' : text).replace(/<[^>]*>?/g, '');
  }

  function scheduleKey(task) {
    return task.id + '_' + task.dueDate + '_' + (task.dueTime || ALARM_DEFAULT_TIME);
  }

  function atNineOf(timestamp) {
    const d = new Date(timestamp);
    d.setHours(9, 0, 0, 0);
    return d.getTime();
  }

  // The due moment in ms, or null. A time that cannot be read counts as
  // none: the alarm rings at 09:00 of the day rather than at midnight.
  function alarmDueMoment(task, now) {
    if (has('QorMarkdown', 'parseDueDate')) {
      const parsed = window.QorMarkdown.parseDueDate(task.text || '', task.dueDate, task.dueTime, new Date(now));
      const info = parsed && parsed.dueInfo;
      if (info && Number.isFinite(info.targetTimestamp)) return info.time ? info.targetTimestamp : atNineOf(info.targetTimestamp);
    }
    const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(task.dueDate));
    if (!day) return null;
    const time = /^(\d{1,2}):(\d{2})$/.exec(String(task.dueTime || ''));
    return new Date(+day[1], +day[2] - 1, +day[3], time ? +time[1] : 9, time ? +time[2] : 0).getTime();
  }

  function dismissedAlarmsKey() {
    const keys = has('QorStorage', 'storageGet') && window.QorStorage.STORAGE_KEYS;
    return keys && keys.DISMISSED_ALARMS ? keys.DISMISSED_ALARMS : null;
  }

  // The session's keys at once; the store's dismissed ones before the first poll.
  function loadNotifiedAlarms() {
    try {
      const stored = JSON.parse(window.sessionStorage.getItem(ALARM_KEYS_STORAGE));
      if (Array.isArray(stored)) for (const key of stored) if (typeof key === 'string') alarms.notifiedAlarmKeys.add(key);
    } catch (_) { /* the set in memory still prevents double rings */ }
    const storeKey = dismissedAlarmsKey();
    if (!storeKey) return;
    alarms.loadingDismissed = window.QorStorage.storageGet([storeKey]).then((found) => {
      const entries = found ? found[storeKey] : null;
      if (!Array.isArray(entries)) return;
      const now = Date.now();
      for (const entry of entries) {
        if (!Array.isArray(entry) || typeof entry[0] !== 'string' || !Number.isFinite(entry[1])) continue;
        if (now - entry[1] >= ALARM_WINDOW_MS) continue;
        alarms.notifiedAlarmKeys.add(entry[0]);
        alarms.dismissedAt.set(entry[0], entry[1]);
      }
    }).catch((err) => console.error('Reading the dismissed alarms failed:', err));
  }

  function saveNotifiedAlarms() {
    try {
      const keys = [...alarms.notifiedAlarmKeys].slice(-ALARM_KEYS_KEPT);
      window.sessionStorage.setItem(ALARM_KEYS_STORAGE, JSON.stringify(keys));
    } catch (_) { /* the set in memory still prevents double rings */ }
  }

  function saveDismissedAlarms() {
    const storeKey = dismissedAlarmsKey();
    if (!storeKey) return;
    // A key dismissed longer than a window ago can never ring again.
    const now = Date.now();
    const entries = [];
    for (const [key, at] of alarms.dismissedAt) {
      if (now - at >= ALARM_WINDOW_MS) alarms.dismissedAt.delete(key);
      else entries.push([key, at]);
    }
    Promise.resolve(window.QorStorage.storageSet({ [storeKey]: entries }))
      .catch((err) => console.error('Storing the dismissed alarms failed:', err));
  }

  function scheduleNextAlarmCheck(ms) {
    cancelScheduled(alarms.alarmCheckerTimer);
    alarms.alarmCheckerTimer = afterDelay(checkDueTaskAlarms, ms);
  }

  async function checkDueTaskAlarms() {
    alarms.alarmCheckerTimer = null;
    let delay = ALARM_POLL_IDLE_MS;
    try {
      if (alarms.loadingDismissed) await alarms.loadingDismissed;
      const tasks = has('QorStorage', 'getTasks') ? await window.QorStorage.getTasks() : null;
      if (Array.isArray(tasks) && tasks.length) {
        const now = Date.now();
        let alarmExists = false;
        let nearest = Infinity;
        for (const task of tasks) {
          if (!task || task.completed || !task.hasAlarm || !task.dueDate) continue;
          alarmExists = true;
          const due = alarmDueMoment(task, now);
          if (due === null) continue;
          if (due > now) nearest = Math.min(nearest, due - now);
          const key = scheduleKey(task);
          if (alarms.notifiedAlarmKeys.has(key)) continue;
          if (now - due >= 0 && now - due < ALARM_WINDOW_MS) await ringTaskAlarm(task, key);
        }
        if (alarmExists) delay = nearest <= ALARM_WINDOW_MS ? ALARM_POLL_SOON_MS : ALARM_POLL_SOME_MS;
        // A period alone rings up to 15 s late; the next due moment is polled on its own.
        if (nearest < delay) delay = nearest;
      }
    } catch (err) {
      console.error('Desktop task alarm checker error:', err);
      delay = ALARM_POLL_ERROR_MS;
    }
    scheduleNextAlarmCheck(delay);
  }

  function playAlarmSound(settings) {
    if (settings.soundPreset === 'mute' || !has('QorAlarmAudio', 'play')) return;
    const failed = (err) => console.error('Alarm audio playback failed:', err);
    try {
      Promise.resolve(window.QorAlarmAudio.play({
        preset: settings.soundPreset || 'chime',
        customDataUrl: settings.customSoundData || null,
        volume: typeof settings.volume === 'number' ? settings.volume : 80,
        playMode: settings.playMode || 'once',
      })).catch(failed);
    } catch (err) {
      failed(err);
    }
  }

  function flashForAlarm(settings) {
    if (settings.blinkEnabled === false || !isHostBridgePresent()) return;
    alarms.lastFlashTriggerTime = Date.now();
    invokeHost('flash_window').catch((err) => console.error('Native taskbar flash failed:', err));
    const seconds = typeof settings.blinkDurationSec === 'number' ? settings.blinkDurationSec : DEFAULT_FLASH_SECONDS;
    cancelScheduled(alarms.taskbarFlashTimer);
    alarms.taskbarFlashTimer = seconds > 0 ? afterDelay(clearTaskbarAttention, seconds * 1000) : null;
  }

  function notifyForAlarm(task) {
    if (!isHostBridgePresent()) return;
    const body = stripAlarmMarkup(task.text).trim() || ALARM_NOTIFICATION_FALLBACK;
    invokeHost('show_notification', { title: ALARM_NOTIFICATION_TITLE, body })
      .catch((err) => console.error('Native notification failed:', err));
  }

  async function ringTaskAlarm(task, key) {
    alarms.notifiedAlarmKeys.add(key);
    saveNotifiedAlarms();
    if (alarms.activeAlarmTaskId !== null && !sameId(alarms.activeAlarmTaskId, task.id)) dismissActiveAlarm();
    alarms.activeAlarmKey = key;
    const settings = (has('QorStorage', 'getAlarmSettings') && await window.QorStorage.getAlarmSettings()) || {};
    playAlarmSound(settings);
    flashForAlarm(settings);
    notifyForAlarm(task);
    showAlarmBanner(task);
    Promise.resolve().then(() => page.refreshTaskDueBadges?.()).catch((err) => console.error('refreshTaskDueBadges error:', err));
  }

  function clearTaskbarAttention() {
    cancelScheduled(alarms.taskbarFlashTimer);
    cancelScheduled(alarms.taskbarPreviewTimer);
    alarms.taskbarFlashTimer = null;
    alarms.taskbarPreviewTimer = null;
    if (alarms.isTaskbarFlashPreviewActive) {
      alarms.isTaskbarFlashPreviewActive = false;
      showFlashPreviewButton(false);
    }
    if (isHostBridgePresent()) invokeHost('clear_flash_window').catch(reportFailure('clear_flash_window'));
  }

  function dismissActiveAlarm(taskId) {
    const given = taskId !== undefined && taskId !== null;
    if (given && alarms.activeAlarmTaskId !== null && !sameId(taskId, alarms.activeAlarmTaskId)) return;
    alarms.activeAlarmTaskId = null;
    alarms.activeAlarmKey = null;
    clearTaskbarAttention();
    if (has('QorAlarmAudio', 'stop')) window.QorAlarmAudio.stop();
    const banner = byId(ALARM_BANNER_ID);
    if (banner) banner.remove();
  }

  // The user's answer to the ringing alarm (Dismiss, Snooze, Done): that key
  // stays quiet after a restart too.
  function answerActiveAlarm(taskId) {
    const key = alarms.activeAlarmKey;
    if (key !== null && sameId(taskId, alarms.activeAlarmTaskId)) {
      alarms.dismissedAt.set(key, Date.now());
      saveDismissedAlarms();
    }
    dismissActiveAlarm(taskId);
  }

  async function snoozeTask(taskId, minutes = DEFAULT_SNOOZE_MINUTES) {
    answerActiveAlarm(taskId);
    try {
      const tasks = await window.QorStorage.getTasks();
      const task = Array.isArray(tasks) ? tasks.find((t) => t && sameId(t.id, taskId)) : null;
      if (!task) return;
      const target = new Date(Date.now() + minutes * 60000);
      const dueDate = localDateText(target);
      const dueTime = localTimeText(target);
      await window.QorStorage.updateTaskDueDate(task.id, dueDate, dueTime, true);
      // The new minute may have rung earlier in this run; the snooze rings it again.
      const key = scheduleKey({ id: task.id, dueDate, dueTime });
      if (alarms.notifiedAlarmKeys.delete(key)) saveNotifiedAlarms();
      if (alarms.dismissedAt.delete(key)) saveDismissedAlarms();
      await page.renderTasks?.();
      showToast('⏰ Snoozed for ' + minutes + 'm (Due at ' + dueTime + ')');
    } catch (err) {
      console.error('Failed to snooze task:', err);
    }
  }

  async function completeFromBanner(taskId, title) {
    answerActiveAlarm(taskId);
    try {
      const done = await window.QorStorage.toggleTask(taskId);
      await page.renderTasks?.();
      if (done) showToast('✓ Completed: ' + title.slice(0, 30));
    } catch (err) {
      console.error('Failed to complete task:', err);
    }
  }

  function bannerElement(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function bannerButton(className, title, label, iconMarkup) {
    const btn = bannerElement('button', 'alarm-btn-action ' + className);
    btn.type = 'button';
    btn.title = title;
    if (iconMarkup) btn.insertAdjacentHTML('afterbegin', iconMarkup);
    btn.appendChild(bannerElement('span', '', label));
    return btn;
  }

  function onClick(el, handler) {
    el.addEventListener('click', handler);
    return el;
  }

  function snoozeGroup(taskId) {
    const group = bannerElement('div', 'alarm-snooze-group');
    const menu = bannerElement('div', 'alarm-snooze-menu hidden');
    menu.setAttribute('role', 'menu');
    for (const [minutes, label] of SNOOZE_CHOICES) {
      const item = bannerElement('button', 'alarm-snooze-item', label);
      item.type = 'button';
      item.dataset.snooze = String(minutes);
      menu.appendChild(onClick(item, (event) => {
        event.stopPropagation();
        snoozeTask(taskId, parseInt(item.dataset.snooze, 10) || DEFAULT_SNOOZE_MINUTES);
      }));
    }
    const more = bannerElement('button', 'alarm-btn-action alarm-btn-snooze-more', '▾');
    more.type = 'button';
    more.title = 'More snooze options';
    group.append(
      onClick(bannerButton('alarm-btn-snooze', 'Snooze for 5 minutes', 'Snooze (5m)', ICON_CLOCK), () => snoozeTask(taskId, 5)),
      onClick(more, (event) => {
        event.stopPropagation();
        menu.classList.toggle('hidden');
      }),
      menu);
    return { group, menu };
  }

  function showAlarmBanner(task) {
    const old = byId(ALARM_BANNER_ID);
    if (old) old.remove();
    alarms.activeAlarmTaskId = task.id;
    const title = stripAlarmMarkup(task.text) || 'Scheduled Task';
    const banner = bannerElement('div', 'pendyx-alarm-banner');
    banner.id = ALARM_BANNER_ID;
    banner.setAttribute('role', 'alert');

    const header = bannerElement('div', 'alarm-banner-header');
    const heading = bannerElement('div', 'alarm-banner-heading');
    const titleEl = bannerElement('div', 'alarm-banner-title', title);
    titleEl.title = title;
    heading.append(bannerElement('span', 'alarm-banner-badge', 'Task Due Now'), titleEl);
    const close = bannerElement('button', 'alarm-banner-close', '×');
    close.type = 'button';
    close.title = 'Dismiss';
    header.append(bannerElement('span', 'alarm-banner-icon ui-icon ui-icon-bell'), heading,
      onClick(close, () => answerActiveAlarm(task.id)));

    const actions = bannerElement('div', 'alarm-banner-actions');
    const snooze = snoozeGroup(task.id);
    actions.append(
      onClick(bannerButton('alarm-btn-complete', 'Mark this task as completed', 'Done', ICON_CHECK),
        () => completeFromBanner(task.id, title)),
      snooze.group,
      onClick(bannerButton('alarm-btn-dismiss', 'Stop sound and dismiss', 'Dismiss'), () => answerActiveAlarm(task.id)));

    banner.append(header, actions);
    document.body.appendChild(banner);
    document.addEventListener('click', () => snooze.menu.classList.add('hidden'), { once: true });
  }

  function onWindowFocusForAlarms() {
    if (Date.now() - alarms.lastFlashTriggerTime < FLASH_FOCUS_GRACE_MS) return;
    clearTaskbarAttention();
  }

  // Completing or un-completing a task from anywhere silences its alarm, before
  // the store writes it. A task written with an alarm may fall due before the
  // pending poll, which can be two minutes away: poll again once the write is done.
  const POLLED_TASK_WRITES = new Set(['addTask', 'toggleTask', 'updateTaskDueDate', 'restoreTaskFromHistory']);

  function onTaskChange(change) {
    if (change.operation === 'toggleTask') dismissActiveAlarm(change.taskId);
    if (POLLED_TASK_WRITES.has(change.operation)) change.written.then(() => scheduleNextAlarmCheck(0), () => {});
  }

  function showFlashPreviewButton(running) {
    const btn = byId('btn-preview-taskbar-flash');
    const icon = byId('preview-flash-icon');
    const text = byId('preview-flash-text');
    if (btn) btn.classList.toggle('primary', running);
    if (icon) icon.className = 'ui-icon ' + (running ? 'ui-icon-stop' : 'ui-icon-bolt');
    if (text) text.textContent = running ? 'Stop Flash' : 'Test Flash';
  }

  async function onTaskbarPreviewClick() {
    if (alarms.isTaskbarFlashPreviewActive) {
      clearTaskbarAttention();
      showToast('Taskbar flash preview stopped');
      return;
    }
    if (!isHostBridgePresent()) {
      showToast('Native taskbar flashing is only active in desktop mode');
      return;
    }
    alarms.lastFlashTriggerTime = Date.now();
    alarms.isTaskbarFlashPreviewActive = true;
    showFlashPreviewButton(true);
    try {
      await invokeHost('flash_window');
    } catch (err) {
      console.error('Taskbar flash preview error:', err);
      clearTaskbarAttention();
      showToast('Failed to trigger taskbar flash: ' + ((err && err.message) || 'Unknown error'));
      return;
    }
    if (!alarms.isTaskbarFlashPreviewActive) return;
    showToast('⚡ Taskbar flashing! Switch window or click another app to view highlight.');
    cancelScheduled(alarms.taskbarPreviewTimer);
    alarms.taskbarPreviewTimer = afterDelay(clearTaskbarAttention, FLASH_PREVIEW_MS);
  }

  function setupTaskbarPreviewButton() {
    const btn = byId('btn-preview-taskbar-flash');
    if (btn) btn.addEventListener('click', onTaskbarPreviewClick);
  }

  // The audio may refuse to start until a gesture the page has not seen yet;
  // the next gesture tries again.
  function beforeGesture() {}

  function unlockAudioContext() {
    const audio = window.QorAlarmAudio;
    if (!audio) return;
    try {
      if (typeof audio.unlock === 'function') {
        Promise.resolve(audio.unlock()).catch(beforeGesture);
        return;
      }
      const ctx = typeof audio.getAudioContext === 'function' ? audio.getAudioContext() : null;
      if (ctx && ctx.state === 'suspended') Promise.resolve(ctx.resume()).catch(beforeGesture);
    } catch (_) { /* the next gesture tries again */ }
  }

  // The audio context (and the engine's audio pipeline behind it) is made
  // at the first gesture, not at start: it was the start's largest cost.
  function setupAlarms() {
    for (const type of ['click', 'keydown', 'pointerdown']) {
      window.addEventListener(type, unlockAudioContext, { passive: true });
    }
    loadNotifiedAlarms();
    window.addEventListener('focus', onWindowFocusForAlarms);
    callModule('QorStorage', 'onChanged', onTaskChange);
    scheduleNextAlarmCheck(ALARM_FIRST_POLL_MS);
    setupTaskbarPreviewButton();
    setupAlarmSettingsDialog();
  }

  // =====================================================================
  // Alarm settings dialog
  // =====================================================================

  const MAX_CUSTOM_SOUND_BYTES = 10 * 1024 * 1024;

  const alarmDialog = {
    // A sound file loaded since the dialog opened: { data, name }; stored only by Save.
    pendingSound: null,
    opening: 0,
    previewPlaying: false,
  };

  function selectedValue(id, fallback) {
    const el = byId(id);
    return el && el.value !== '' ? el.value : fallback;
  }

  function showSoundPreviewButton(playing) {
    alarmDialog.previewPlaying = playing;
    const icon = byId('preview-sound-icon');
    const text = byId('preview-sound-text');
    if (icon) icon.className = 'ui-icon ' + (playing ? 'ui-icon-stop' : 'ui-icon-play');
    if (text) text.textContent = playing ? 'Stop' : 'Test Sound';
  }

  function stopSoundPreview() {
    if (alarmDialog.previewPlaying && has('QorAlarmAudio', 'stop')) window.QorAlarmAudio.stop();
    showSoundPreviewButton(false);
  }

  function showCustomUploadRow(preset) {
    const row = byId('row-custom-sound-upload');
    if (row) row.classList.toggle('hidden', preset !== 'custom');
  }

  function showBlinkOptions(on) {
    const box = byId('alarm-blink-options-container');
    if (!box) return;
    box.style.opacity = on ? '1' : '0.45';
    box.style.pointerEvents = on ? 'auto' : 'none';
  }

  function showCustomSoundName(name) {
    const label = byId('label-custom-sound-name');
    if (!label) return;
    label.textContent = name || 'No file selected';
    label.title = name || '';
  }

  function showVolume(volume) {
    const slider = byId('input-alarm-volume');
    const label = byId('label-alarm-volume');
    if (slider) {
      slider.value = String(volume);
      // The part up to the knob is drawn in the accent (styles/alarms.css).
      slider.style.setProperty('--volume', slider.value + '%');
    }
    if (label) label.textContent = volume + '%';
  }

  function setValue(id, value) {
    const el = byId(id);
    if (el) el.value = String(value);
  }

  async function openAlarmSettingsModal() {
    const modal = byId('modal-alarm-settings');
    if (!modal) return;
    showSoundPreviewButton(false);
    alarmDialog.pendingSound = null;
    alarmDialog.opening += 1;
    const settings = (has('QorStorage', 'getAlarmSettings') && await window.QorStorage.getAlarmSettings()) || {};
    const preset = settings.soundPreset || 'chime';
    setValue('select-alarm-sound-preset', preset);
    showCustomUploadRow(preset);
    showCustomSoundName(settings.customSoundName);
    showVolume(typeof settings.volume === 'number' ? settings.volume : 80);
    setValue('select-alarm-play-mode', settings.playMode || 'once');
    const blink = byId('toggle-alarm-blink');
    if (blink) blink.checked = settings.blinkEnabled !== false;
    showBlinkOptions(settings.blinkEnabled !== false);
    setValue('select-alarm-blink-duration',
      settings.blinkDurationSec === undefined || settings.blinkDurationSec === null ? DEFAULT_FLASH_SECONDS : settings.blinkDurationSec);
    callModule('QorDialogs', 'open', modal, { dismiss: closeAlarmSettingsModal });
  }

  function closeAlarmSettingsModal() {
    stopSoundPreview();
    if (alarms.isTaskbarFlashPreviewActive) clearTaskbarAttention();
    callModule('QorDialogs', 'close', byId('modal-alarm-settings'));
  }

  function onCustomSoundChosen(event) {
    const input = event.target;
    const file = input.files && input.files[0];
    if (!file) return;
    if (file.size > MAX_CUSTOM_SOUND_BYTES) {
      showToast('Audio file exceeds 10MB limit');
      input.value = '';
      return;
    }
    const opening = alarmDialog.opening;
    const reader = new FileReader();
    reader.onload = () => {
      if (opening !== alarmDialog.opening) return;
      alarmDialog.pendingSound = { data: String(reader.result), name: file.name };
      showCustomSoundName(file.name);
      showToast('Sound loaded: ' + file.name);
    };
    reader.onerror = () => showToast('Failed to read audio file');
    reader.readAsDataURL(file);
  }

  async function onSoundPreviewClick() {
    if (alarmDialog.previewPlaying) {
      stopSoundPreview();
      return;
    }
    const preset = selectedValue('select-alarm-sound-preset', 'chime');
    if (preset === 'mute') {
      showToast('Sound is set to Mute / Silent');
      return;
    }
    let customDataUrl = null;
    if (preset === 'custom') {
      customDataUrl = alarmDialog.pendingSound ? alarmDialog.pendingSound.data
        : ((has('QorStorage', 'getAlarmSettings') && await window.QorStorage.getAlarmSettings()) || {}).customSoundData;
      if (!customDataUrl) {
        showToast('Please upload a sound file first');
        return;
      }
    }
    if (!has('QorAlarmAudio', 'play')) return;
    showSoundPreviewButton(true);
    try {
      await window.QorAlarmAudio.play({
        preset,
        customDataUrl,
        volume: Number(selectedValue('input-alarm-volume', 80)),
        playMode: selectedValue('select-alarm-play-mode', 'once'),
        onEnd: () => showSoundPreviewButton(false),
      });
    } catch (err) {
      console.error('Alarm sound preview failed:', err);
      showSoundPreviewButton(false);
    }
  }

  function alarmSettingsFromDialog() {
    const volume = Number(selectedValue('input-alarm-volume', 80));
    const duration = Number(selectedValue('select-alarm-blink-duration', DEFAULT_FLASH_SECONDS));
    const blink = byId('toggle-alarm-blink');
    const fields = {
      soundPreset: selectedValue('select-alarm-sound-preset', 'chime'),
      volume: Number.isFinite(volume) ? Math.min(100, Math.max(0, volume)) : 80,
      playMode: selectedValue('select-alarm-play-mode', 'once'),
      blinkEnabled: blink ? blink.checked : true,
      blinkDurationSec: Number.isFinite(duration) ? duration : DEFAULT_FLASH_SECONDS,
    };
    if (alarmDialog.pendingSound) {
      fields.customSoundData = alarmDialog.pendingSound.data;
      fields.customSoundName = alarmDialog.pendingSound.name;
    }
    return fields;
  }

  async function saveAlarmSettingsFromDialog() {
    if (alarms.isTaskbarFlashPreviewActive) clearTaskbarAttention();
    try {
      await window.QorStorage.saveAlarmSettings(alarmSettingsFromDialog());
    } catch (err) {
      console.error('Failed to save alarm settings:', err);
      showToast('Failed to save alarm settings');
      return;
    }
    closeAlarmSettingsModal();
    page.refreshAlarmSoundLabel?.();
    showToast('Alarm sound & alert settings saved ✓');
  }

  function wireAlarmDialog(id, type, handler) {
    const el = byId(id);
    if (el) el.addEventListener(type, handler);
  }

  function setupAlarmSettingsDialog() {
    const modal = byId('modal-alarm-settings');
    if (!modal) return;
    wireAlarmDialog('btn-close-alarm-settings', 'click', closeAlarmSettingsModal);
    wireAlarmDialog('btn-cancel-alarm-settings', 'click', closeAlarmSettingsModal);
    wireAlarmDialog('btn-save-alarm-settings', 'click', saveAlarmSettingsFromDialog);
    wireAlarmDialog('select-alarm-sound-preset', 'change', (event) => {
      stopSoundPreview();
      showCustomUploadRow(event.target.value);
    });
    wireAlarmDialog('btn-trigger-upload-sound', 'click', () => {
      const input = byId('input-custom-sound-file');
      if (input) input.click();
    });
    wireAlarmDialog('input-custom-sound-file', 'change', onCustomSoundChosen);
    wireAlarmDialog('input-alarm-volume', 'input', (event) => showVolume(event.target.value));
    wireAlarmDialog('toggle-alarm-blink', 'change', (event) => showBlinkOptions(event.target.checked));
    wireAlarmDialog('btn-preview-alarm-sound', 'click', onSoundPreviewClick);
  }

  Object.assign(page, { setupAlarms, openAlarmSettingsModal });
})();
