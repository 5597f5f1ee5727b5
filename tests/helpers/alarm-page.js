'use strict';
// The page controller in jsdom with the real Markdown module, a small task
// store, a recording stand-in for the alarm sounds and a recording host
// bridge, all on one hand-moved clock (tests/helpers/fake-clock.js).
const { createPage, PAGE_SCRIPTS } = require('./page-env');
const { installClock, settle } = require('./fake-clock');

const DEFAULT_ALARM_SETTINGS = {
  soundPreset: 'chime', customSoundData: null, customSoundName: null, volume: 80,
  playMode: 'once', blinkEnabled: true, blinkDurationSec: 15,
};

/**
 * options.tasks: the stored tasks; options.settings: alarm settings over the
 * defaults; options.start: the clock's start (ms); options.session: a value
 * for session storage's rung keys; options.host false: no host bridge;
 * options.hostAnswers: { cmd: value | { error } }; options.failGetTasks;
 * options.failToggle; options.audio false: no QorAlarmAudio;
 * options.realAudio: the real src/shared/alarm-audio.js instead of the recorder.
 * options.keptDismissed: the store keeps the dismissed keys (store.kept holds
 * its value, an array, or undefined for none), as across a restart.
 * options.realStore: the real src/shared/storage.js over options.tasks and
 * options.history (completed tasks) instead of the small store, whose
 * store.tasks is then not kept.
 */
// Values from the page's realm, as plain values of this one (functions dropped).
const plain = (v) => JSON.parse(JSON.stringify(v));

function openAlarmPage(t, options = {}) {
  const log = [];
  const store = {
    tasks: JSON.parse(JSON.stringify(options.tasks || [])),
    settings: Object.assign({}, DEFAULT_ALARM_SETTINGS, options.settings),
    saved: [],
    kept: options.keptDismissed === true ? undefined : options.keptDismissed,
  };
  let clock = null;
  const scripts = ['shared/dialog-layer.js', ...(options.realStore ? ['shared/storage.js'] : []), 'shared/markdown.js'];
  if (options.realAudio) scripts.push('shared/alarm-audio.js');
  scripts.push('shared/settings-controller.js', ...PAGE_SCRIPTS.filter((s) => s.startsWith('sidepanel/')));
  const page = createPage(scripts, {
    indexHtml: true,
    beforeScripts(window) {
      clock = installClock(window, options.start || Date.UTC(2025, 5, 2, 8, 0));
      if (options.session !== undefined) window.sessionStorage.setItem('pendyx_notified_alarms', options.session);
      if (options.realStore) {
        window.localStorage.setItem('qornote_tasks', JSON.stringify(store.tasks));
        window.localStorage.setItem('qornote_tasks_initialized', 'true');
        window.localStorage.setItem('qornote_tasks_history', JSON.stringify(options.history || []));
      } else window.QorStorage = {
        ...(options.keptDismissed === undefined ? {} : {
          STORAGE_KEYS: { DISMISSED_ALARMS: 'qornote_dismissed_alarms' },
          async storageGet() { return store.kept === undefined ? {} : { qornote_dismissed_alarms: plain(store.kept) }; },
          async storageSet(items) { store.kept = plain(items.qornote_dismissed_alarms); },
        }),
        sameId: (a, b) => a != null && b != null && String(a) === String(b),
        async getTasks() {
          // The to-do view draws itself too (hidden, after the start): its
          // reads are not the alarm engine's polls.
          const byView = /tasks-view\.js/.test(new Error().stack);
          log.push([byView ? 'getTasks by the to-do view' : 'getTasks', clock.now()]);
          if (options.failGetTasks) throw new Error('store down');
          return store.tasks;
        },
        async getAlarmSettings() { return Object.assign({}, store.settings); },
        async saveAlarmSettings(fields) {
          store.saved.push(fields);
          Object.assign(store.settings, fields);
          return Object.assign({}, store.settings);
        },
        async toggleTask(id) {
          log.push(['toggleTask', id]);
          if (options.failToggle) throw new Error('store full');
          const i = store.tasks.findIndex((x) => x.id === id);
          if (i < 0) return undefined;
          store.tasks = store.tasks.map((x) => (x.id === id ? Object.assign({}, x, { completed: !x.completed }) : x));
          return store.tasks[i];
        },
        async addTask(text, sourceUrl, sourceTitle, dueDate, dueTime, hasAlarm) {
          const task = { id: 'added-' + store.tasks.length, text, completed: false, dueDate, dueTime, hasAlarm: !!hasAlarm };
          store.tasks = [...store.tasks, task];
          return task;
        },
        async updateTaskDueDate(id, dueDate, dueTime, hasAlarm) {
          log.push(['updateTaskDueDate', id, dueDate, dueTime, hasAlarm]);
          store.tasks = store.tasks.map((x) => (x.id === id ? Object.assign({}, x, { dueDate, dueTime, hasAlarm }) : x));
        },
      };
      if (options.audio !== false && !options.realAudio) {
        window.QorAlarmAudio = {
          async play(o) { log.push(['play', plain(o)]); },
          stop() { log.push(['stop']); },
          async unlock() {},
        };
      }
      if (options.host !== false) {
        const answers = options.hostAnswers || {};
        window.__PENDYX__ = {
          invoke(cmd, args) {
            log.push([cmd, args === undefined ? null : plain(args)]);
            const a = answers[cmd];
            if (a && typeof a === 'object' && 'error' in a) return Promise.reject(a.error ? new Error(a.error) : {});
            return Promise.resolve(a === undefined ? null : a);
          },
        };
      }
      window.console.error = (...args) => log.push(['console.error', args.map(String).join(' ')]);
      window.console.warn = () => {};
    },
  });
  t.after(() => page.close());
  const { window, document } = page;
  document.dispatchEvent(new window.Event('DOMContentLoaded'));
  const $ = (id) => document.getElementById(id);
  return {
    window, document, store, log, clock, $,
    banner: () => $('pendyx-alarm-alert-banner'),
    bannerTitle: () => { const b = $('pendyx-alarm-alert-banner'); return b && b.querySelector('.alarm-banner-title').textContent; },
    /** The entries of the log whose first member is one of names. */
    calls: (...names) => log.filter((e) => names.includes(e[0])),
    toasts: () => [...document.querySelectorAll('#toast-container .toast-item')].map((el) => el.textContent),
    rungKeys: () => JSON.parse(window.sessionStorage.getItem('pendyx_notified_alarms') || 'null'),
    click: async (el) => { el.dispatchEvent(new window.MouseEvent('click', { bubbles: true })); await settle(); },
  };
}

/** A task with an alarm, due on a local day and time. */
function alarmTask(id, dueDate, dueTime, extra = {}) {
  return Object.assign({ id, text: 'Task ' + id, completed: false, dueDate, dueTime: dueTime || null, hasAlarm: true }, extra);
}

module.exports = { openAlarmPage, alarmTask, DEFAULT_ALARM_SETTINGS, settle };
