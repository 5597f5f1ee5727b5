// QorStorage: the page's only writer of user data. A key-value store over
// memory, local storage and IndexedDB, and the repositories built on it.
(function () {
  'use strict';

  const QorStorage = {};

  // ---- Keys and shared helpers ----

  const STORAGE_KEYS = {
    NOTES: 'qornote_notes',
    TASKS: 'qornote_tasks',
    TASKS_INITIALIZED: 'qornote_tasks_initialized',
    SETTINGS: 'qornote_settings',
    ACTIVE_NOTE_ID: 'qornote_active_note_id',
    AUTO_BACKUP_CONFIG: 'qornote_auto_backup_config',
    LATEST_AUTO_BACKUP: 'qornote_latest_auto_backup',
    TRASH: 'qornote_trash',
    CUSTOM_TEMPLATES: 'qornote_custom_templates',
    STARTER_OVERRIDES: 'qornote_starter_overrides',
    DELETED_STARTERS: 'qornote_deleted_starter_templates',
    TASKS_HISTORY: 'qornote_tasks_history',
    FOLDERS: 'qornote_folders',
    TASK_LISTS: 'qornote_task_lists',
    ALARM_SETTINGS: 'qornote_alarm_settings',
  };
  const K = STORAGE_KEYS;
  const STORAGE_CACHE_TTL_MS = 1500;
  const STORAGE_WARNING = 'Storage is full or unavailable — recent changes may not be saved';

  function noop() {}

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function toKeyList(keys) {
    if (keys === undefined || keys === null) return null;
    if (Array.isArray(keys)) return keys.map(String);
    if (isPlainObject(keys)) return Object.keys(keys);
    return [String(keys)];
  }

  function clone(value) {
    if (value === undefined) return undefined;
    if (typeof structuredClone === 'function') return structuredClone(value);
    return JSON.parse(JSON.stringify(value));
  }

  function generateId(prefix) {
    const digits = Math.random().toString(36).split('.')[1] || '';
    return (prefix || 'item') + '_' + Date.now() + '_' + digits.slice(0, 6);
  }

  function isDesktopRuntime() {
    return Boolean(window.__PENDYX__ || window.__PENDYX_INTERNALS__);
  }

  // The published object, so that wrappers the page installs over members
  // also take effect when members call each other.
  function api() {
    return window.QorStorage || QorStorage;
  }

  // Runs fn once every task registered earlier on any of the same keys has
  // settled. Registration happens at call time, so call order is run order;
  // a task never waits on one registered after it, so tasks cannot deadlock.
  function createKeyedQueue() {
    const tails = new Map();
    return function enqueue(keys, fn) {
      const before = [];
      keys.forEach((k) => { if (tails.has(k)) before.push(tails.get(k)); });
      const run = Promise.all(before).then(() => fn());
      const settled = run.then(noop, noop);
      keys.forEach((k) => tails.set(k, settled));
      settled.then(() => keys.forEach((k) => { if (tails.get(k) === settled) tails.delete(k); }));
      return run;
    };
  }

  function storageUnavailableError(keys) {
    const err = new Error('Storage is unavailable for ' + keys.join(', '));
    err.name = 'StorageUnavailableError';
    err.code = 'STORAGE_UNAVAILABLE';
    err.keys = keys;
    return err;
  }

  function isStorageUnavailableError(err) {
    return Boolean(err && err.code === 'STORAGE_UNAVAILABLE');
  }

  // ---- Memory-only warning ----

  let warningHandler = null;
  let warningPending = false;
  let warningGiven = false;

  function deliverWarning() {
    if (warningGiven || !warningHandler) return;
    warningGiven = true;
    warningPending = false;
    try { warningHandler(STORAGE_WARNING); } catch (err) { console.warn('Storage warning handler failed:', err); }
  }

  function warnNotPersisted(key) {
    console.warn('Storage kept "' + key + '" in memory only: neither local storage nor IndexedDB took it');
    warningPending = true;
    deliverWarning();
  }

  function setWarningHandler(fn) {
    warningHandler = typeof fn === 'function' ? fn : null;
    if (warningPending) deliverWarning();
  }

  // ---- Local storage tier ----

  function localArea() {
    try { return window.localStorage || null; } catch (err) { return null; }
  }

  function lsRead(key) {
    const area = localArea();
    if (!area) return { ok: false, text: null };
    try { return { ok: true, text: area.getItem(key) }; } catch (err) { return { ok: false, text: null }; }
  }

  function lsWrite(key, text) {
    const area = localArea();
    if (!area || typeof text !== 'string') return false;
    try { area.setItem(key, text); return true; } catch (err) { return false; }
  }

  function lsRemove(key) {
    const area = localArea();
    if (!area) return;
    try { area.removeItem(key); } catch (err) { /* nothing to keep */ }
  }

  // ---- IndexedDB tier ----

  const DB_NAME = 'pendyx_desktop_store';
  const DB_VERSION = 1;
  const DB_STORE = 'kv';
  let database = null; // promise of { status: 'open'|'failed'|'absent', db, keys }

  function requestDone(request) {
    return new Promise((resolve) => {
      request.onsuccess = () => resolve({ ok: true, value: request.result });
      request.onerror = (event) => { if (event && event.preventDefault) event.preventDefault(); resolve({ ok: false }); };
    });
  }

  function transactionDone(tx) {
    return new Promise((resolve) => {
      tx.oncomplete = () => resolve(true);
      tx.onerror = (event) => { if (event && event.preventDefault) event.preventDefault(); resolve(false); };
      tx.onabort = () => resolve(false);
    });
  }

  function openOnce(factory) {
    return new Promise((resolve) => {
      let request;
      try { request = factory.open(DB_NAME, DB_VERSION); } catch (err) { resolve(null); return; }
      request.onupgradeneeded = () => {
        try { request.result.createObjectStore(DB_STORE); } catch (err) { /* already there */ }
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = (event) => { if (event && event.preventDefault) event.preventDefault(); resolve(null); };
    });
  }

  // Which keys the database holds, so writes that fit local storage only
  // touch the database when an older copy there must go.
  async function loadDatabaseKeys(db) {
    try {
      const store = db.transaction(DB_STORE, 'readonly').objectStore(DB_STORE);
      if (typeof store.getAllKeys !== 'function') return null;
      const result = await requestDone(store.getAllKeys());
      return result.ok ? new Set(result.value.map(String)) : null;
    } catch (err) {
      return null;
    }
  }

  // A failed open is tried once more: giving up on the database for the
  // page's life is what turns a hiccup into "no notes".
  function openDatabase() {
    if (database) return database;
    database = (async () => {
      let factory = null;
      try { factory = window.indexedDB || null; } catch (err) { factory = null; }
      if (!factory) return { status: 'absent', db: null, keys: null };
      const db = (await openOnce(factory)) || (await openOnce(factory));
      if (!db) {
        console.warn('IndexedDB "' + DB_NAME + '" could not be opened; values kept there are unavailable');
        return { status: 'failed', db: null, keys: null };
      }
      return { status: 'open', db, keys: await loadDatabaseKeys(db) };
    })();
    return database;
  }

  async function dbGet(key) {
    const state = await openDatabase();
    if (state.status !== 'open') return { ok: state.status === 'absent', found: false };
    if (state.keys && !state.keys.has(key)) return { ok: true, found: false };
    try {
      const store = state.db.transaction(DB_STORE, 'readonly').objectStore(DB_STORE);
      const result = await requestDone(store.get(key));
      if (!result.ok) return { ok: false, found: false };
      return { ok: true, found: result.value !== undefined, value: result.value };
    } catch (err) {
      return { ok: false, found: false };
    }
  }

  async function dbPut(key, value) {
    const state = await openDatabase();
    if (state.status !== 'open') return false;
    try {
      const tx = state.db.transaction(DB_STORE, 'readwrite');
      tx.objectStore(DB_STORE).put(value, key);
      const ok = await transactionDone(tx);
      if (ok && state.keys) state.keys.add(key);
      return ok;
    } catch (err) {
      return false;
    }
  }

  async function dbDelete(key) {
    const state = await openDatabase();
    if (state.status !== 'open') return state.status === 'absent';
    if (state.keys && !state.keys.has(key)) return true;
    try {
      const tx = state.db.transaction(DB_STORE, 'readwrite');
      tx.objectStore(DB_STORE).delete(key);
      const ok = await transactionDone(tx);
      if (ok && state.keys) state.keys.delete(key);
      return ok;
    } catch (err) {
      return false;
    }
  }

  // ---- Key-value store ----

  // The memory copy; a removed key holds REMOVED until the page closes, so a
  // read never falls through to a tier whose removal is still pending.
  const memory = new Map();
  const REMOVED = Object.freeze({ removed: true });
  const persistQueue = createKeyedQueue();
  const writeListeners = [];

  function onStoreWrite(listener) { writeListeners.push(listener); }

  function noteWrite(key) { writeListeners.forEach((fn) => fn(key)); }

  function isMirrored(key, value) {
    return key === K.ALARM_SETTINGS || Boolean(isPlainObject(value) && value.customSoundData);
  }

  // Keys whose value lives in the database because local storage refused
  // it, with the JSON length it refused. Trying local storage again with a
  // value at least that long costs a serialisation and a refusal (hundreds
  // of milliseconds for a large notes array) and cannot succeed.
  const refusedLength = new Map();

  function isSpilled(key) { return refusedLength.has(key); }

  // About the length of value's JSON text, counting no further than limit.
  function jsonSizeUpTo(value, limit) {
    let total = 0;
    const stack = [value];
    while (stack.length && total < limit) {
      const v = stack.pop();
      if (typeof v === 'string') total += v.length + 2;
      else if (v && typeof v === 'object') {
        const keys = Object.keys(v);
        total += 2 + keys.length;
        if (Array.isArray(v)) { for (let i = v.length - 1; i >= 0; i -= 1) stack.push(v[i]); }
        else keys.forEach((k) => { total += k.length + 3; stack.push(v[k]); });
      } else total += 4;
    }
    return total;
  }

  function tryLocal(key, value) {
    const limit = refusedLength.get(key);
    if (limit !== undefined && jsonSizeUpTo(value, limit) >= limit) return false;
    let text;
    try { text = JSON.stringify(value); } catch (err) { return false; }
    if (lsWrite(key, text)) {
      refusedLength.delete(key);
      return true;
    }
    if (typeof text === 'string') refusedLength.set(key, text.length);
    return false;
  }

  // Local storage first; a value it refuses goes to the database, and only
  // once the database holds it is the older local copy dropped. A value
  // neither takes stays in memory, and the page is told.
  async function persistValue(key, value) {
    if (tryLocal(key, value)) {
      if (isMirrored(key, value)) await dbPut(key, value);
      else await dbDelete(key);
      return;
    }
    if (await dbPut(key, value)) {
      lsRemove(key);
      return;
    }
    warnNotPersisted(key);
  }

  async function persistRemoval(key) {
    refusedLength.delete(key);
    lsRemove(key);
    await dbDelete(key);
  }

  // Per key: the number of the latest write or removal, and the run that
  // persists it. A write overtaken by a later one of the same key before
  // its turn is skipped; its caller then waits for the later one instead.
  const writeCount = new Map();
  const latestRun = new Map();

  // Each pair waits for the earlier writes of its key and for the pair
  // before it in the same call.
  function chainPairs(keys, work) {
    const counts = keys.map((key) => {
      const n = (writeCount.get(key) || 0) + 1;
      writeCount.set(key, n);
      return n;
    });
    let previous = Promise.resolve();
    const runs = keys.map((key, i) => {
      const after = previous;
      const run = persistQueue([key], () => after.then(() => (writeCount.get(key) === counts[i] ? work(key) : null)));
      latestRun.set(key, run);
      previous = run;
      return run;
    });
    return Promise.all(runs).then(() => Promise.all(keys.map((key) => latestRun.get(key))));
  }

  async function readKey(key) {
    if (memory.has(key)) return memoryState(key);
    let suspect = false;
    const local = lsRead(key);
    if (!local.ok) suspect = true;
    else if (local.text !== null) {
      try {
        const value = JSON.parse(local.text);
        memory.set(key, value);
        return { state: 'found', value };
      } catch (err) {
        suspect = true;
      }
    }
    const stored = await dbGet(key);
    if (memory.has(key)) return memoryState(key); // written or removed meanwhile
    if (!stored.ok) return { state: 'unavailable' };
    if (stored.found) {
      if (!local.text && !isMirrored(key, stored.value)) refusedLength.set(key, jsonSizeUpTo(stored.value, Infinity));
      memory.set(key, stored.value);
      return { state: 'found', value: stored.value };
    }
    return { state: suspect ? 'unavailable' : 'absent' };
  }

  function memoryState(key) {
    const value = memory.get(key);
    return value === REMOVED ? { state: 'absent' } : { state: 'found', value };
  }

  function memorySnapshot() {
    const out = {};
    memory.forEach((value, key) => { if (value !== REMOVED) out[key] = value; });
    return out;
  }

  // Answers the keys found; rejects with a StorageUnavailableError when a
  // key may exist in a tier that cannot be read, so no caller takes
  // "unreadable" for "empty".
  async function storeGet(keys, callback) {
    const list = toKeyList(keys);
    let result;
    if (!list) {
      result = memorySnapshot();
    } else {
      const states = await Promise.all(list.map(readKey));
      const unavailable = list.filter((key, i) => states[i].state === 'unavailable');
      if (unavailable.length) throw storageUnavailableError(unavailable);
      result = {};
      list.forEach((key, i) => {
        if (states[i].state === 'found') result[key] = states[i].value;
        else if (isPlainObject(keys) && keys[key] !== undefined) result[key] = keys[key];
      });
    }
    if (typeof callback === 'function') callback(result);
    return result;
  }

  function storeSet(items, callback) {
    const keys = isPlainObject(items) ? Object.keys(items) : [];
    keys.forEach((key) => { memory.set(key, items[key]); noteWrite(key); });
    return chainPairs(keys, (key) => persistValue(key, items[key])).then(() => {
      if (typeof callback === 'function') callback();
    });
  }

  function storeRemove(keys, callback) {
    const list = toKeyList(keys) || [];
    list.forEach((key) => { memory.set(key, REMOVED); noteWrite(key); });
    return chainPairs(list, persistRemoval).then(() => {
      if (typeof callback === 'function') callback();
    });
  }

  const changeListeners = [];
  const store = {
    get: storeGet,
    set: storeSet,
    remove: storeRemove,
    // The desktop store delivers no change events; listeners are kept, never called.
    onChanged: { addListener(fn) { if (typeof fn === 'function') changeListeners.push(fn); }, removeListener: noop },
  };

  // ---- Read caches ----

  const generations = new Map();
  onStoreWrite((key) => generations.set(key, (generations.get(key) || 0) + 1));

  function generationOf(key) { return generations.get(key) || 0; }

  function createReadCache(key) {
    let entry = null;
    return {
      get() {
        if (!entry || entry.generation !== generationOf(key)) return null;
        if (Date.now() - entry.time >= STORAGE_CACHE_TTL_MS) return null;
        return entry.value;
      },
      // Installed only when no write of the key happened since the read began.
      put(value, generation) {
        if (generation === generationOf(key)) entry = { value, time: Date.now(), generation };
      },
      drop() { entry = null; },
    };
  }

  const notesCache = createReadCache(K.NOTES);
  const tasksCache = createReadCache(K.TASKS);

  // ---- Guarded wrappers ----

  function activeStore() {
    const s = QorStorage.store;
    return s && typeof s.get === 'function' ? s : null;
  }

  async function storageGet(keys) {
    const s = activeStore();
    return s ? s.get(keys) : {};
  }

  async function storageSet(items) {
    if (isPlainObject(items)) {
      if (Object.prototype.hasOwnProperty.call(items, K.NOTES)) notesCache.drop();
      if (Object.prototype.hasOwnProperty.call(items, K.TASKS)) tasksCache.drop();
    }
    const s = activeStore();
    if (s) await s.set(items);
  }

  async function storageRemove(keys) {
    notesCache.drop();
    tasksCache.drop();
    dropSettingsCopy();
    const s = activeStore();
    if (s) await s.remove(keys);
  }

  function invalidateStorageCache(key) {
    if (!key || key === K.NOTES) notesCache.drop();
    if (!key || key === K.TASKS) tasksCache.drop();
    if (!key || key === K.SETTINGS) dropSettingsCopy();
  }

  function onChanged(callback) {
    store.onChanged.addListener(callback);
  }

  // Repository writes: a read-modify-write of a key runs only after every
  // earlier one on that key has finished.
  const repositoryQueue = createKeyedQueue();

  function serialized(keys, fn) {
    return repositoryQueue(keys, fn);
  }

  // One value, read strictly: missing gives undefined, unreadable throws.
  async function readValue(key) {
    const found = await storageGet([key]);
    return found[key];
  }

  // ---- Settings, alarm settings, backup configuration ----

  const DEFAULT_SETTINGS = Object.freeze({
    theme: 'paper',
    fontFamily: 'sans',
    fontSize: 14,
    autoSaveDelay: 400,
    editorMode: 'edit',
    activeView: 'notes',
    noteSortOrder: 'date-desc',
    taskSortOrder: 'manual',
    taskFilterChoice: 'all',
    tagDisplayMode: 'wrap',
    sidebarCollapsed: false,
    sidebarWidth: 260,
    trashAutoPurge: true,
    trashPurgeDays: 7,
    accentColor: 'default',
    typewriterMode: false,
    focusDimming: false,
    noteViewMode: 'list',
    collapsedFolderIds: Object.freeze([]),
    vaultEnabled: false,
    vaultSalt: null,
    vaultCheckHash: null,
    vaultHint: '',
    vaultAutoLockTimeout: 'immediate',
    desktopLayoutMode: 'default',
  });

  const DEFAULT_ALARM_SETTINGS = Object.freeze({
    soundPreset: 'chime',
    customSoundData: null,
    customSoundName: null,
    volume: 80,
    playMode: 'once',
    blinkEnabled: true,
    blinkIntervalMs: 500,
    blinkDurationSec: 15,
  });

  const DEFAULT_AUTO_BACKUP_CONFIG = Object.freeze({
    enabled: false,
    frequency: 'daily',
    time: '20:00',
    day: 1,
    autoDownload: false,
    backupFolder: 'Pendyx-Backups',
    customFolderName: '',
    lastBackupTime: null,
    lastBackupSummary: null,
  });

  // Defaults overlaid member by member with the stored record; a stored
  // member wins even when null.
  function mergeOverDefaults(defaults, stored) {
    return Object.assign(clone(defaults), isPlainObject(stored) ? stored : {});
  }

  let settingsCopy = null;
  let settingsLoad = null;
  let settingsQueue = Promise.resolve();

  function dropSettingsCopy() {
    settingsCopy = null;
    settingsLoad = null;
  }

  // One read fills the copy; a refill waits for queued writes, so a
  // snapshot still in the queue is not read over.
  function loadSettingsCopy() {
    if (settingsCopy) return Promise.resolve(settingsCopy);
    if (!settingsLoad) {
      const load = settingsQueue
        .then(() => readValue(K.SETTINGS))
        .then((stored) => {
          const record = mergeOverDefaults(DEFAULT_SETTINGS, stored);
          if (settingsLoad === load) settingsCopy = record;
          return settingsCopy || record;
        });
      settingsLoad = load;
      load.catch(() => { if (settingsLoad === load) settingsLoad = null; });
    }
    return settingsLoad;
  }

  async function getSettings() {
    try {
      // Read the copy after the wait: saves queued meanwhile merged into it.
      const record = await loadSettingsCopy();
      return clone(settingsCopy || record);
    } catch (err) {
      console.warn('Settings could not be read; using defaults:', err);
      return clone(DEFAULT_SETTINGS);
    }
  }

  async function saveSettings(partial) {
    if (!isPlainObject(partial)) return getSettings();
    let base;
    try {
      base = await loadSettingsCopy();
    } catch (err) {
      // Writing defaults over a record we could not read would lose it.
      console.warn('saveSettings error:', err);
      warnNotPersisted(K.SETTINGS);
      return Object.assign(clone(DEFAULT_SETTINGS), clone(partial));
    }
    settingsCopy = Object.assign({}, settingsCopy || base, clone(partial));
    const snapshot = clone(settingsCopy);
    const write = settingsQueue.then(() => storageSet({ [K.SETTINGS]: snapshot }))
      .catch((err) => console.warn('saveSettings error:', err));
    settingsQueue = write;
    await write;
    return clone(snapshot);
  }

  async function readRecord(key, defaults) {
    try {
      return mergeOverDefaults(defaults, await readValue(key));
    } catch (err) {
      console.warn('Could not read "' + key + '"; using defaults:', err);
      return clone(defaults);
    }
  }

  // Read, merge and write one record under its key's queue. A record that
  // cannot be read is not written over.
  function saveRecord(key, defaults, partial, normalise) {
    return serialized([key], async () => {
      let record;
      try {
        record = mergeOverDefaults(defaults, await readValue(key));
      } catch (err) {
        console.warn('Could not read "' + key + '"; the change is not saved:', err);
        warnNotPersisted(key);
        return normalise(Object.assign(clone(defaults), isPlainObject(partial) ? partial : {}));
      }
      if (isPlainObject(partial)) Object.assign(record, partial);
      await storageSet({ [key]: record });
      return normalise(clone(record));
    });
  }

  function sameRecord(record) { return record; }

  function normaliseBackupConfig(config) {
    if (config.autoDownload === null || config.autoDownload === undefined) config.autoDownload = false;
    return config;
  }

  async function getAlarmSettings() {
    return readRecord(K.ALARM_SETTINGS, DEFAULT_ALARM_SETTINGS);
  }

  function saveAlarmSettings(partial) {
    return saveRecord(K.ALARM_SETTINGS, DEFAULT_ALARM_SETTINGS, partial, sameRecord);
  }

  async function getAutoBackupConfig() {
    return normaliseBackupConfig(await readRecord(K.AUTO_BACKUP_CONFIG, DEFAULT_AUTO_BACKUP_CONFIG));
  }

  function saveAutoBackupConfig(partial) {
    return saveRecord(K.AUTO_BACKUP_CONFIG, DEFAULT_AUTO_BACKUP_CONFIG, partial, normaliseBackupConfig);
  }

  async function recordAutoBackup(backupText, summary) {
    const now = Date.now();
    await serialized([K.LATEST_AUTO_BACKUP], () =>
      storageSet({ [K.LATEST_AUTO_BACKUP]: { timestamp: now, summary, data: backupText } }));
    return saveRecord(K.AUTO_BACKUP_CONFIG, DEFAULT_AUTO_BACKUP_CONFIG,
      { lastBackupTime: now, lastBackupSummary: summary }, normaliseBackupConfig);
  }

  // ---- Publication ----

  Object.assign(QorStorage, {
    STORAGE_KEYS,
    STORAGE_CACHE_TTL_MS,
    STORAGE_WARNING,
    DEFAULT_SETTINGS,
    DEFAULT_ALARM_SETTINGS,
    DEFAULT_AUTO_BACKUP_CONFIG,
    store,
    generateId,
    isDesktopRuntime,
    isStorageUnavailableError,
    setWarningHandler,
    runSerialized: serialized,
    isSpilled,
    storageGet,
    storageSet,
    storageRemove,
    invalidateStorageCache,
    onChanged,
    getSettings,
    saveSettings,
    getAlarmSettings,
    saveAlarmSettings,
    getAutoBackupConfig,
    saveAutoBackupConfig,
    recordAutoBackup,
  });

  window.QorStorage = QorStorage;
})();
