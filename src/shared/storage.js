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
    // The vault's own record (salt, verifier, key parameters, envelope,
    // hint): a damaged settings record cannot take the vault with it.
    VAULT: 'qornote_vault',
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
    GUIDES_ADDED: 'qornote_guides_added',
    SAMPLE_TASKS_CHECKED: 'qornote_sample_tasks_checked',
    // [schedule key, ms it was dismissed] of alarms the user dismissed or
    // snoozed, for as long as they could still ring.
    DISMISSED_ALARMS: 'qornote_dismissed_alarms',
  };
  const K = STORAGE_KEYS;
  const STORAGE_CACHE_TTL_MS = 1500;
  const STORAGE_WARNING = 'Storage is full or unavailable — recent changes may not be saved';
  const DAMAGED_DATA_WARNING = 'Some saved data could not be read. It was kept aside, and Pendyx went on without it.'
    + ' To get it back, use Export JSON Backup in Preferences: the file holds it under "keptAside"';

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

  // The published object, through which members call each other.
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

  // One limit for one text, the same when a note is saved, pasted, imported
  // or restored, so what the store takes its backup restores. Far past any
  // real note; a longer text would push the library past what the tiers take.
  const MAX_TEXT_LENGTH = 8 * 1024 * 1024;

  function tooLongText(length) {
    return length.toLocaleString('en-US') + ' characters, more than the '
      + MAX_TEXT_LENGTH.toLocaleString('en-US') + ' a note can hold';
  }

  // The error for a text past the limit, or null; `refused` says what was
  // not done to what.
  function textTooLong(text, refused) {
    if (typeof text !== 'string' || text.length <= MAX_TEXT_LENGTH) return null;
    const err = new Error(refused + ' holds ' + tooLongText(text.length) + '.');
    err.name = 'TextTooLargeError';
    return err;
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

  // Each warning reaches the page once; the storage warning once more after
  // storage answered again.
  let warningHandler = null;
  const warningsPending = new Set();
  const warningsGiven = new Set();

  function deliverWarnings() {
    if (!warningHandler) return;
    warningsPending.forEach((message) => {
      warningsPending.delete(message);
      if (warningsGiven.has(message)) return;
      warningsGiven.add(message);
      try { warningHandler(message); } catch (err) { console.warn('Storage warning handler failed:', err); }
    });
  }

  function raiseWarning(message) {
    warningsPending.add(message);
    deliverWarnings();
  }

  function warnNotPersisted(key) {
    console.warn('Storage kept "' + key + '" in memory only: neither local storage nor IndexedDB took it');
    raiseWarning(STORAGE_WARNING);
  }

  function warnUnavailable(keys) {
    console.warn('Storage cannot read ' + keys.join(', ') + ' now; nothing is written over it');
    raiseWarning(STORAGE_WARNING);
  }

  function setWarningHandler(fn) {
    warningHandler = typeof fn === 'function' ? fn : null;
    deliverWarnings();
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
  // After a failed open the next use tries again, at most once per interval.
  const DB_REOPEN_MS = 1000;
  let database = null; // promise of { status: 'open'|'failed'|'absent', db, keys }
  let databaseFailedAt = null;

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

  function indexedDBFactory() {
    try { return window.indexedDB || null; } catch (err) { return null; }
  }

  const DATABASE_FAILED = Object.freeze({ status: 'failed', db: null, keys: null });

  // A failed open is tried once more at once, and again on a later use:
  // giving up on the database for the page's life is what turns a hiccup
  // into "no notes".
  function openDatabase() {
    if (database && !(databaseFailedAt !== null && Date.now() - databaseFailedAt >= DB_REOPEN_MS)) return database;
    const failedBefore = databaseFailedAt !== null;
    databaseFailedAt = null;
    database = (async () => {
      const factory = indexedDBFactory();
      if (!factory) return { status: 'absent', db: null, keys: null };
      const db = (await openOnce(factory)) || (await openOnce(factory));
      if (!db) {
        databaseFailedAt = Date.now();
        if (!failedBefore) console.warn('IndexedDB "' + DB_NAME + '" could not be opened; values kept there are unavailable');
        return DATABASE_FAILED;
      }
      if (failedBefore) {
        console.warn('IndexedDB "' + DB_NAME + '" opened again');
        warningsGiven.delete(STORAGE_WARNING);
      }
      return databaseOpened(db);
    })();
    return database;
  }

  // What a database file the engine started afresh must be given before
  // anything else reads or writes it (key to value), or null.
  let databaseRefill = null;

  async function databaseOpened(db) {
    if (databaseRefill && !(await refillDatabase(db))) {
      try { db.close(); } catch (err) { /* already closed */ }
      databaseFailedAt = Date.now();
      return DATABASE_FAILED;
    }
    noteDatabaseOpened();
    return { status: 'open', db, keys: await loadDatabaseKeys(db) };
  }

  // One transaction: the new file holds all of it or none.
  async function refillDatabase(db) {
    try {
      const tx = db.transaction(DB_STORE, 'readwrite');
      const store = tx.objectStore(DB_STORE);
      databaseRefill.forEach((value, key) => {
        // The memory copy is the newest; a removal waits in the write queue.
        const newest = memory.has(key) ? memory.get(key) : value;
        if (newest !== REMOVED) store.put(newest, key);
      });
      if (!(await transactionDone(tx))) throw new Error('the write was refused');
    } catch (err) {
      console.warn('IndexedDB "' + DB_NAME + '" was started afresh but could not be given its values again:', err);
      raiseWarning(STORAGE_WARNING);
      return false;
    }
    console.warn('IndexedDB "' + DB_NAME + '" was started afresh and given its ' + databaseRefill.size + ' values again');
    databaseRefill = null;
    return true;
  }

  function deleteDatabaseOnce(factory) {
    return new Promise((resolve) => {
      let request;
      try { request = factory.deleteDatabase(DB_NAME); } catch (err) { resolve(false); return; }
      // "blocked" only delays: the page's one connection is closed already.
      request.onsuccess = () => resolve(true);
      request.onerror = (event) => { if (event && event.preventDefault) event.preventDefault(); resolve(false); };
    });
  }

  // The engine goes on answering a database whose files were deleted while
  // it ran, from its open copy, and opening it again gives that copy back:
  // what is written there is gone at the next start. Only deleting the
  // database makes the engine start a new file. Everything the copy holds is
  // read and put in the memory copy first (so no read finds the new file
  // empty and seeds over the user's data), then written into the new file.
  // Answers whether the new file holds it.
  function replaceDeletedDatabase(old) {
    let read;
    try {
      const store = old.transaction(DB_STORE, 'readonly').objectStore(DB_STORE);
      read = Promise.all([requestDone(store.getAllKeys()), requestDone(store.getAll())]);
    } catch (err) {
      read = Promise.resolve(null);
    }
    // From here on no write reaches the old copy: a transaction begun after
    // the read fails, and its caller is told.
    try { old.close(); } catch (err) { /* already closed */ }
    databaseFailedAt = null;
    database = (async () => {
      const [keys, values] = (await read) || [];
      const factory = indexedDBFactory();
      if (!keys || !keys.ok || !values || !values.ok || !factory) {
        console.warn('IndexedDB "' + DB_NAME + '" lost its files, and what it held could not be read to write it again');
        databaseFailedAt = Date.now();
        return DATABASE_FAILED;
      }
      const refill = databaseRefill || new Map();
      keys.value.forEach((k, i) => {
        const key = String(k);
        if (!refill.has(key)) refill.set(key, values.value[i]);
        // A read answers local storage's text before the database's.
        const local = lsRead(key);
        if (!memory.has(key) && !(local.ok && local.text !== null)) memory.set(key, values.value[i]);
      });
      databaseRefill = refill;
      const db = (await deleteDatabaseOnce(factory)) && (await openOnce(factory));
      if (!db) {
        console.warn('IndexedDB "' + DB_NAME + '" lost its files and could not be started afresh');
        raiseWarning(STORAGE_WARNING);
        databaseFailedAt = Date.now();
        return DATABASE_FAILED;
      }
      return databaseOpened(db);
    })();
    return database.then((state) => state.status === 'open');
  }

  async function dbGet(key) {
    const state = await openDatabase();
    // A refill holds all the database had, and the memory copy holds the refill.
    if (state.status !== 'open') return { ok: state.status === 'absent' || Boolean(databaseRefill && !databaseRefill.has(key)), found: false };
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

  const LARGE_VALUE = 256 * 1024;

  function isLargeValue(value) {
    return jsonSizeUpTo(value, LARGE_VALUE) >= LARGE_VALUE;
  }

  // The desktop's web engine keeps local storage changes in a database
  // transaction it commits 500 ms after the first change of a batch: a value
  // local storage took is on disk only then, and a crash or kill before it
  // loses the change. Per key: when local storage last took it.
  const LOCAL_COMMIT_MS = 750;
  const localWriteAt = new Map();
  // Per key: the latest text local storage took that no check of the data
  // folder has passed yet ({ at, bytes }, bytes in UTF-16 as the engine keeps
  // them), and the keys whose commit a check found may have been lost (with
  // the time of the take that was).
  const localTaken = new Map();
  const localUnsure = new Map();

  function noteLocalTaken(key, text) {
    const now = Date.now();
    localWriteAt.set(key, now);
    localTaken.set(key, { at: now, bytes: 2 * (key.length + text.length) });
  }

  function tryLocal(key, value) {
    const limit = refusedLength.get(key);
    if (limit !== undefined && jsonSizeUpTo(value, limit) >= limit) return false;
    let text;
    try { text = JSON.stringify(value); } catch (err) { return false; }
    if (lsWrite(key, text)) {
      refusedLength.delete(key);
      noteLocalTaken(key, text);
      return true;
    }
    if (typeof text === 'string') refusedLength.set(key, text.length);
    return false;
  }

  // Local storage first; a value it refuses goes to the database, and only
  // once the database holds it is the older local copy dropped. A value
  // neither takes stays in memory, and the page is told.
  async function persistValue(key, value, current) {
    if (engineFilesUnread) {
      warnNotPersisted(key);
      return false;
    }
    if (isLargeValue(value)) {
      // Serialising a large value blocks the page; let the caller go on
      // first, and skip the write if a newer one came meanwhile.
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (!current()) return true;
    }
    if (tryLocal(key, value)) {
      if (isMirrored(key, value)) await dbPut(key, value);
      else await dbDelete(key);
      return true;
    }
    if (await dbPut(key, value)) {
      lsRemove(key);
      return true;
    }
    warnNotPersisted(key);
    return false;
  }

  async function persistRemoval(key) {
    if (engineFilesUnread) return false;
    refusedLength.delete(key);
    lsRemove(key);
    await dbDelete(key);
    return true;
  }

  // Per key: the number of the latest write or removal, and the run that
  // persists it. A write overtaken by a later one of the same key before
  // its turn is skipped; its caller then waits for the later one instead.
  const writeCount = new Map();
  const latestRun = new Map();

  // Each pair waits for the earlier writes of its key and for the pair
  // before it in the same call. With `dependent`, a pair is stored only
  // when every pair before it was: a move between two arrays then never
  // stores the removal without the insertion.
  function chainPairs(keys, work, dependent) {
    const counts = keys.map((key) => {
      const n = (writeCount.get(key) || 0) + 1;
      writeCount.set(key, n);
      return n;
    });
    let previous = Promise.resolve(true);
    const runs = keys.map((key, i) => {
      const after = previous;
      const run = persistQueue([key], () => after.then((earlierStored) => {
        if (dependent && earlierStored === false) {
          warnNotPersisted(key);
          return false;
        }
        const current = () => writeCount.get(key) === counts[i];
        return current() ? work(key, current) : true;
      }));
      latestRun.set(key, run);
      previous = run;
      return run;
    });
    return Promise.all(runs).then(() => Promise.all(keys.map((key) => latestRun.get(key))));
  }

  // ---- Damaged values ----

  // What each repository key holds. A value of another shape, or local
  // storage text that is not JSON, is kept aside under a key of its own and
  // the key reads on from the next tier, else as missing: the repository
  // goes on from its seed or empty value and nothing is lost.
  const LIST_KEYS = new Set([K.NOTES, K.TASKS, K.TRASH, K.TASKS_HISTORY, K.FOLDERS, K.TASK_LISTS,
    K.CUSTOM_TEMPLATES, K.DELETED_STARTERS]);
  const RECORD_KEYS = new Set([K.SETTINGS, K.VAULT, K.ALARM_SETTINGS, K.AUTO_BACKUP_CONFIG, K.STARTER_OVERRIDES]);

  function hasWrongShape(key, value) {
    if (value === null || value === undefined) return false;
    if (LIST_KEYS.has(key)) return !Array.isArray(value);
    if (RECORD_KEYS.has(key)) return !isPlainObject(value);
    return false;
  }

  function asideKeyFor(key) {
    const base = key + '_damaged_' + Date.now();
    let aside = base;
    for (let n = 1; memory.has(aside) || lsRead(aside).text !== null; n += 1) aside = base + '_' + n;
    return aside;
  }

  const ASIDE_KEY = /^qornote_[a-z_]+_damaged_\d+(_\d+)?$/;

  // The keys of every value kept aside, in this page's run or an earlier
  // one, in any tier.
  async function keptAsideKeys() {
    const keys = new Set();
    memory.forEach((value, key) => { if (value !== REMOVED && ASIDE_KEY.test(key)) keys.add(key); });
    const area = localArea();
    try {
      for (let i = 0; area && i < area.length; i += 1) if (ASIDE_KEY.test(area.key(i))) keys.add(area.key(i));
    } catch (err) { /* no local storage to list */ }
    const state = await openDatabase();
    if (state.keys) state.keys.forEach((key) => { if (ASIDE_KEY.test(key)) keys.add(key); });
    else if (state.status !== 'absent') console.warn('Values kept aside in IndexedDB could not be listed');
    return Array.from(keys).sort();
  }

  // The value kept aside last for key, or undefined when none is.
  async function latestAside(key) {
    const keys = (await keptAsideKeys()).filter((k) => k.startsWith(key + '_damaged_'));
    if (!keys.length) return undefined;
    const latest = keys.sort((a, b) => asideTime(a) - asideTime(b) || a.localeCompare(b)).pop();
    return (await storeGet([latest]))[latest];
  }

  function asideTime(key) {
    return Number(key.split('_damaged_')[1].split('_')[0]);
  }

  // Where the JSON value starting at text[i] ends, or -1 when it does not
  // end in text. Only its extent is found here; JSON.parse checks it.
  function jsonValueEnd(text, i) {
    if (text[i] === '"') {
      for (let j = i + 1; j < text.length; j += 1) {
        if (text[j] === '\\') j += 1;
        else if (text[j] === '"') return j + 1;
      }
      return -1;
    }
    if (text[i] === '{' || text[i] === '[') {
      let depth = 0;
      for (let j = i; j < text.length; j += 1) {
        const c = text[j];
        if (c === '"') {
          j = jsonValueEnd(text, j) - 1;
          if (j < 0) return -1;
        } else if (c === '{' || c === '[') depth += 1;
        else if (c === '}' || c === ']') {
          depth -= 1;
          if (depth === 0) return j + 1;
        }
      }
      return -1;
    }
    let j = i;
    while (j < text.length && !/[\s,}\]]/.test(text[j])) j += 1;
    return j > i ? j : -1;
  }

  // The top-level members of a damaged record's text that still read whole,
  // up to the first that does not: a write cut short keeps every member
  // before the cut. A number or a literal counts only when a comma or the
  // closing brace follows, since the cut may have shortened it.
  function salvageRecordText(text) {
    const found = {};
    if (typeof text !== 'string') return found;
    let i = 0;
    const skip = () => { while (i < text.length && /\s/.test(text[i])) i += 1; };
    skip();
    if (text[i] !== '{') return found;
    i += 1;
    for (;;) {
      skip();
      if (text[i] !== '"') break;
      const keyEnd = jsonValueEnd(text, i);
      if (keyEnd < 0) break;
      const key = JSON.parse(text.slice(i, keyEnd));
      i = keyEnd;
      skip();
      if (text[i] !== ':') break;
      i += 1;
      skip();
      const start = i;
      const end = jsonValueEnd(text, i);
      if (end < 0) break;
      let value;
      try { value = JSON.parse(text.slice(start, end)); } catch (err) { break; }
      i = end;
      skip();
      if (!'"{['.includes(text[start]) && text[i] !== ',' && text[i] !== '}') break;
      if (key !== '__proto__') found[key] = value;
      if (text[i] !== ',') break;
      i += 1;
    }
    return found;
  }

  // What a value kept aside still says as a record: its members of the
  // types the defaults give (a member the defaults leave open, any).
  function salvagedRecord(damaged, defaults) {
    const found = isPlainObject(damaged) ? damaged : salvageRecordText(damaged);
    const out = {};
    Object.keys(found).forEach((k) => {
      const d = defaults[k];
      const v = found[k];
      const fits = d === undefined || d === null || (Array.isArray(d) ? Array.isArray(v) : typeof v === typeof d && !Array.isArray(v));
      if (fits) out[k] = v;
    });
    return out;
  }

  // Keeps the damaged value of one tier aside and removes it there. Runs in
  // the key's write queue, so a write of the key that came first wins and
  // one that comes later lands after the damaged copy is gone. Answers null
  // when the read may go on to the next tier, else the state to answer.
  function keepAside(key, damaged, localText) {
    const fromLocal = localText !== undefined;
    return persistQueue([key], async () => {
      if (memory.has(key)) return memoryState(key);
      if (fromLocal && lsRead(key).text !== localText) return null; // another read kept it aside
      const aside = asideKeyFor(key);
      if (!tryLocal(aside, damaged) && !(await dbPut(aside, damaged))) {
        console.warn('Stored "' + key + '" is damaged and could not be kept aside; it is left as it is');
        warnUnavailable([key]);
        return { state: 'unavailable' };
      }
      memory.set(aside, damaged);
      if (fromLocal) lsRemove(key);
      else await dbDelete(key);
      console.warn('Stored "' + key + '" could not be read; it is kept as "' + aside + '"');
      // The settings loader says which settings fell back.
      if (key !== K.SETTINGS) raiseWarning(DAMAGED_DATA_WARNING);
      if (memory.has(key)) return memoryState(key);
      if (fromLocal) return null;
      memory.set(key, REMOVED);
      return { state: 'absent' };
    });
  }

  // The engine answers an empty local storage when it could not open its
  // file (read-only, its disk gone), and then fails to open the database
  // too: "absent" means "not read". When the host sees a local storage file
  // with content beside the empty area, the engine did not read it; it
  // reads its files as it starts only, so until the next start no key is
  // taken for absent (no seeds over the user's data) and nothing is written
  // over the files. Asked once a page.
  let engineFilesUnread = false;
  let engineFilesAsked = null;

  function noteTiersUnreadable(local) {
    if (engineFilesUnread || engineFilesAsked || !local.ok || local.text !== null) return engineFilesAsked;
    const area = localArea();
    let empty;
    try { empty = !area || area.length === 0; } catch (err) { empty = true; }
    if (!empty) return null;
    engineFilesAsked = dataFolderState().then((folder) => {
      if (!folder || folder.localStorageHeld !== true) return;
      engineFilesUnread = true;
      console.warn('Local storage is empty beside a local storage file and IndexedDB cannot be opened: the engine did'
        + ' not read its storage files; nothing is written until the next start');
    });
    return engineFilesAsked;
  }

  function storageFilesUnread() {
    return engineFilesUnread;
  }

  async function readKey(key) {
    if (memory.has(key)) return memoryState(key);
    if (engineFilesUnread) return { state: 'unavailable' };
    const local = lsRead(key);
    let damaged;
    if (local.ok && local.text !== null) {
      try {
        const value = JSON.parse(local.text);
        if (!hasWrongShape(key, value)) {
          memory.set(key, value);
          return { state: 'found', value };
        }
        damaged = value;
      } catch (err) {
        damaged = local.text;
      }
    }
    const stored = await dbGet(key);
    if (memory.has(key)) return memoryState(key); // written or removed meanwhile
    // Damage is set aside only once the database has answered: it may hold
    // the good copy, or be the only place a value could be.
    if (!stored.ok) {
      await noteTiersUnreadable(local);
      return { state: 'unavailable' };
    }
    if (damaged !== undefined) {
      const kept = await keepAside(key, damaged, local.text);
      if (kept) return kept;
    }
    if (stored.found) {
      if (hasWrongShape(key, stored.value)) return keepAside(key, stored.value);
      if (!local.text && !isMirrored(key, stored.value)) refusedLength.set(key, jsonSizeUpTo(stored.value, Infinity));
      memory.set(key, stored.value);
      return { state: 'found', value: stored.value };
    }
    return { state: local.ok ? 'absent' : 'unavailable' };
  }

  // Whether each pair is what this page read from a tier and has not
  // written since (a write, even of the same value, may have failed).
  function heldAsRead(items) {
    if (QorStorage.store !== store || databaseRefill) return false;
    return Object.keys(items).every((key) => !writeCount.has(key) && memory.has(key) && memory.get(key) === items[key]);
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
    if (!vaultJournalSettled) await settleVaultJournal();
    const list = toKeyList(keys);
    let result;
    if (!list) {
      result = memorySnapshot();
    } else {
      const states = await Promise.all(list.map(readKey));
      const unavailable = list.filter((key, i) => states[i].state === 'unavailable');
      if (unavailable.length) {
        warnUnavailable(unavailable);
        throw storageUnavailableError(unavailable);
      }
      result = {};
      list.forEach((key, i) => {
        if (states[i].state === 'found') result[key] = states[i].value;
        else if (isPlainObject(keys) && keys[key] !== undefined) result[key] = keys[key];
      });
    }
    if (typeof callback === 'function') callback(result);
    return result;
  }

  // Resolves to whether every pair reached a tier (false: some live in
  // memory only, and the page was warned).
  function storeSet(items, callback, options) {
    const keys = isPlainObject(items) ? Object.keys(items) : [];
    keys.forEach((key) => { memory.set(key, items[key]); noteWrite(key); });
    const dependent = Boolean(options && options.dependent);
    return chainPairs(keys, (key, current) => persistValue(key, items[key], current), dependent).then((stored) => {
      if (typeof callback === 'function') callback();
      return stored.every((ok) => ok !== false);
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

  // ---- Vault change journal ----

  // A vault change rewrites notes, trash and settings, which the tiers
  // store one key at a time. The whole change is first stored under one
  // key, then the notes and trash, then the settings: their write is the
  // change's commit point. A page that finds the journal (the last one
  // closed midway) settles it before anything is read: with the settings
  // the change made, it completes the note patches; with the settings it
  // replaced, it undoes them. Each note patch names the lock state it
  // replaces ("from") and the one it had before ("back"), so settling twice,
  // or over a later save, changes nothing.
  const VAULT_JOURNAL_KEY = 'qornote_vault_journal';
  const VAULT_JOURNAL_VERSION = 2;
  let vaultJournalSettled = false;
  let vaultJournalSettling = null;

  function lockFingerprint(note) {
    if (!isPlainObject(note) || !note.isLocked) return 'plain';
    return 'locked:' + (isPlainObject(note.lockMetadata) && note.lockMetadata.iv ? note.lockMetadata.iv : '');
  }

  // The list with the patches that still apply ({id, from, to}; to null
  // removes), or null when none does.
  function applyNotePatches(list, patches) {
    if (!Array.isArray(list) || !Array.isArray(patches) || !patches.length) return null;
    const byId = new Map(patches.map((p) => [String(p.id), p]));
    let changed = false;
    const out = [];
    list.forEach((item) => {
      const patch = isPlainObject(item) ? byId.get(String(item.id)) : undefined;
      if (!patch || lockFingerprint(item) !== patch.from) { out.push(item); return; }
      changed = true;
      if (patch.to) out.push(Object.assign({}, item, patch.to));
    });
    return changed ? out : null;
  }

  // The list with every patch undone that was applied: an item holding what
  // the patch made gets `back` again, and a removed item (`back` the whole
  // item, `at` its place) comes back. Null when there is nothing to undo.
  function undoNotePatches(list, patches) {
    if (!Array.isArray(list) || !Array.isArray(patches) || !patches.length) return null;
    const byId = new Map(patches.map((p) => [String(p.id), p]));
    const present = new Set();
    let changed = false;
    const out = list.map((item) => {
      const patch = isPlainObject(item) ? byId.get(String(item.id)) : undefined;
      if (!patch) return item;
      present.add(String(item.id));
      if (!patch.to || !isPlainObject(patch.back)) return item;
      if (lockFingerprint(item) !== lockFingerprint(Object.assign({}, item, patch.to))) return item;
      changed = true;
      return Object.assign({}, item, patch.back);
    });
    patches.forEach((p) => {
      if (p.to || !isPlainObject(p.back) || present.has(String(p.id))) return;
      out.splice(Math.min(Number(p.at) || 0, out.length), 0, p.back);
      changed = true;
    });
    return changed ? out : null;
  }

  // The notes and trash values a change writes: only those it changes.
  function vaultChangeValues(change, notes, trash) {
    const items = {};
    let nextNotes = applyNotePatches(notes, change.notes);
    if (isPlainObject(change.welcome) && (nextNotes || notes || []).length === 0) nextNotes = [change.welcome];
    if (nextNotes) items[K.NOTES] = nextNotes;
    const nextTrash = applyNotePatches(trash, change.trash);
    if (nextTrash) items[K.TRASH] = nextTrash;
    return items;
  }

  // The notes and trash values that put back what a change replaced.
  function vaultUndoValues(change, notes, trash) {
    const items = {};
    let nextNotes = undoNotePatches(notes, change.notes);
    const welcome = isPlainObject(change.welcome) ? change.welcome : null;
    const listed = nextNotes || notes;
    if (welcome && Array.isArray(listed) && listed.some((n) => isPlainObject(n) && sameId(n.id, welcome.id))) {
      nextNotes = listed.filter((n) => !(isPlainObject(n) && sameId(n.id, welcome.id)));
    }
    if (nextNotes) items[K.NOTES] = nextNotes;
    const nextTrash = undoNotePatches(trash, change.trash);
    if (nextTrash) items[K.TRASH] = nextTrash;
    return items;
  }

  function settleVaultJournal() {
    if (!vaultJournalSettling) {
      vaultJournalSettling = replayVaultJournal().then((settled) => {
        vaultJournalSettled = settled;
      }, (err) => {
        console.warn('An unfinished vault change could not be applied:', err);
      }).then(() => { vaultJournalSettling = null; });
    }
    return vaultJournalSettling;
  }

  // What settling a journal writes and whether the change was made, or
  // null when the stored vault (its own record, else the settings' copy)
  // is neither the one it replaced nor the one it made (it is then left
  // alone).
  function settledValues(change, notes, trash, settings, vault) {
    const record = isPlainObject(settings) ? settings : {};
    const fields = isPlainObject(change.fields) ? change.fields : {};
    const salt = (isPlainObject(vault) ? vault.vaultSalt : record.vaultSalt) || null;
    const replaced = salt === (change.settingsFrom || null);
    // A journal of an earlier version: completed, settings included.
    if (change.version !== VAULT_JOURNAL_VERSION) {
      const items = vaultChangeValues(change, notes, trash);
      if (replaced) {
        items[K.SETTINGS] = Object.assign({}, record, fields);
        if (isPlainObject(vault)) items[K.VAULT] = Object.assign({}, vault, vaultRecordOf(items[K.SETTINGS]));
      }
      return { items, made: true };
    }
    if (salt === (fields.vaultSalt || null)) return { items: vaultChangeValues(change, notes, trash), made: true };
    if (replaced) return { items: vaultUndoValues(change, notes, trash), made: false };
    return null;
  }

  // What the next start tells of a vault change the program stopped in.
  const VAULT_CHANGE_OUTCOMES = Object.freeze({
    password: ['the master password was being changed. The change was completed: your new password is in force.',
      'the master password was being changed. The change was not completed: your old password is still in force.'],
    setup: ['the Master Vault was being set up. The set-up was completed: your new password is in force.',
      'the Master Vault was being set up. The set-up was not completed: no vault password is set.'],
    removal: ['the Master Vault was being removed. The removal was completed: your notes are unlocked and no password is set.',
      'the Master Vault was being removed. The removal was not completed: your password is still in force.'],
    reset: ['the Master Vault was being reset. The reset was completed: the locked notes were erased and no password is set.',
      'the Master Vault was being reset. The reset was not completed: your password and locked notes are as they were.'],
  });

  function vaultOutcomeText(kind, made) {
    const texts = VAULT_CHANGE_OUTCOMES[kind];
    return texts ? 'Pendyx closed while ' + texts[made ? 0 : 1] : null;
  }

  // Answers false when the journal could not be read (tried again on the
  // next read).
  async function replayVaultJournal() {
    const found = await readKey(VAULT_JOURNAL_KEY);
    if (found.state === 'unavailable') return false;
    if (found.state !== 'found') return true;
    const change = found.value;
    if (!isPlainObject(change)) {
      console.warn('The stored vault journal is not readable; it is left as it is');
      return true;
    }
    const [notes, trash, settings, vault] = await Promise.all([K.NOTES, K.TRASH, K.SETTINGS, K.VAULT].map(readKey));
    if ([notes, trash, settings, vault].some((r) => r.state === 'unavailable')) return false;
    const settled = settledValues(change, notes.value, trash.value, settings.value, vault.value);
    if (!settled) {
      console.warn('The stored vault journal matches neither the stored vault nor the one it made; it is left as it is');
      return true;
    }
    const { items, made } = settled;
    const stored = Object.keys(items).length ? await storeSet(items) : true;
    if (stored) await storeRemove([VAULT_JOURNAL_KEY]);
    const outcome = vaultOutcomeText(change.kind, made);
    if (outcome) raiseWarning(outcome);
    return true;
  }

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

  // Resolves to whether the store took every value.
  async function storageSet(items, options) {
    if (isPlainObject(items)) {
      if (Object.prototype.hasOwnProperty.call(items, K.NOTES)) notesCache.drop();
      if (Object.prototype.hasOwnProperty.call(items, K.TASKS)) tasksCache.drop();
    }
    const s = activeStore();
    // Without a store nothing is kept: never answer success.
    if (!s) return false;
    return (await s.set(items, undefined, options)) !== false;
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

  // ---- Change reports ----

  // A task operation tells its subscribers of itself as it is called, before
  // its write is queued (completing a task silences its alarm at once), and
  // hands them the write: its answer or failure is still the caller's.
  // change: { operation, taskId (null when the store makes the id), written }.
  const changeSubscribers = [];

  function onChanged(callback) {
    if (typeof callback === 'function') changeSubscribers.push(callback);
  }

  function reported(operation, taskId, write) {
    let settle = null;
    const written = new Promise((resolve, reject) => { settle = { resolve, reject }; });
    // The caller handles the failure; a subscriber that waits on it alone must not be taken for its handler.
    written.catch(noop);
    const change = { operation, taskId: taskId === undefined ? null : taskId, written };
    changeSubscribers.forEach((fn) => {
      try {
        fn(change);
      } catch (err) {
        console.error('A subscriber to the task changes failed:', err);
      }
    });
    const result = write();
    Promise.resolve(result).then(settle.resolve, settle.reject);
    return result;
  }

  // Repository writes: a read-modify-write of a key runs only after every
  // earlier one on that key has finished.
  const repositoryQueue = createKeyedQueue();

  const runningOperations = new Set();

  function serialized(keys, fn) {
    const run = repositoryQueue(keys, fn);
    const done = () => runningOperations.delete(run);
    runningOperations.add(run);
    run.then(done, done);
    return run;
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

  // Fields of the record whose values are defaults standing in for ones a
  // damaged record lost, until the user sets them: stored with the record,
  // so they stay stand-ins across starts and decide nothing meanwhile.
  const DEFAULTED = 'defaultedSettings';
  // Fields the page adds as it goes; a damaged record may have lost them too.
  const RUNTIME_SETTINGS_FIELDS = ['vaultRecoveryEnvelope', 'vaultKdf', 'vaultKdfIterations', 'foldersInitialized', 'taskScope', 'editorFullWidth'];
  const SETTINGS_FIELDS = Object.keys(DEFAULT_SETTINGS).concat(RUNTIME_SETTINGS_FIELDS);
  // Fields one control sets together: setting one is choosing both.
  const SETTING_GROUPS = [['trashAutoPurge', 'trashPurgeDays']];
  const TRASH_FIELDS = SETTING_GROUPS[0];
  // How the warning names the settings that went back to their defaults.
  const SETTING_LABELS = Object.freeze({
    theme: 'theme', fontFamily: 'font', fontSize: 'font size', editorMode: 'editor mode', activeView: 'start view',
    noteSortOrder: 'note sorting', taskSortOrder: 'task sorting', taskFilterChoice: 'task filter', tagDisplayMode: 'tag display',
    sidebarCollapsed: 'sidebar', sidebarWidth: 'sidebar width', trashAutoPurge: 'trash auto-purge', trashPurgeDays: 'trash auto-purge',
    accentColor: 'accent colour', typewriterMode: 'typewriter mode', focusDimming: 'focus dimming', noteViewMode: 'notes view',
    collapsedFolderIds: 'collapsed folders', vaultAutoLockTimeout: 'vault auto-lock', desktopLayoutMode: 'layout', editorFullWidth: 'full width',
  });

  // The vault's record: what opens the locked notes. Written only when it
  // changes, with the settings record after it (which keeps a copy of the
  // fields for backup files and older versions).
  const VAULT_RECORD_FIELDS = ['vaultEnabled', 'vaultSalt', 'vaultCheckHash', 'vaultKdf', 'vaultKdfIterations', 'vaultRecoveryEnvelope', 'vaultHint'];
  const VAULT_IDENTITY = ['vaultEnabled', 'vaultSalt', 'vaultCheckHash'];
  // The JSON of the vault record the store holds; undefined while unknown.
  let storedVaultText;

  function vaultRecordOf(settings) {
    const record = {};
    VAULT_RECORD_FIELDS.forEach((f) => { if (settings[f] !== undefined) record[f] = settings[f]; });
    return record;
  }

  // Whether the record's vault is the user's, not defaults standing in for
  // one a damaged record lost (its other members may be absent by right).
  function isVaultChosen(record) {
    return !defaultedIn(record).some((f) => VAULT_IDENTITY.includes(f));
  }

  function defaultedIn(record) {
    return Array.isArray(record[DEFAULTED]) ? record[DEFAULTED] : [];
  }

  // The record with fields (and their groups) taken out of the stand-ins.
  function chosenNow(record, fields) {
    const left = defaultedIn(record);
    if (!left.length) return record;
    const chosen = new Set(fields);
    SETTING_GROUPS.forEach((group) => { if (group.some((f) => chosen.has(f))) group.forEach((f) => chosen.add(f)); });
    const rest = left.filter((f) => !chosen.has(f));
    if (rest.length) record[DEFAULTED] = rest;
    else delete record[DEFAULTED];
    return record;
  }

  function settingsFallbackWarning(defaulted) {
    const labels = Array.from(new Set(defaulted.map((f) => SETTING_LABELS[f]).filter(Boolean)));
    const none = Object.keys(DEFAULT_SETTINGS).every((f) => defaulted.includes(f));
    let text = 'Your settings could not be read in full; the damaged copy was kept aside.';
    if (none) text += ' None could be recovered: every setting is back to its default.';
    else if (labels.length) text += ' Back to their defaults: ' + labels.join(', ') + '; the others were recovered.';
    else text += ' Every setting was recovered from it.';
    if (defaulted.includes('trashAutoPurge')) text += ' Auto-purge of the Trash is off until you turn it on again in Preferences.';
    else if (defaulted.includes('trashPurgeDays')) text += ' Deleted notes stay in the Trash until you choose the auto-purge days again in Preferences.';
    return text;
  }

  function dropSettingsCopy() {
    settingsCopy = null;
    settingsLoad = null;
    storedVaultText = undefined;
  }

  // The settings as stored, or what a damaged record kept aside still says,
  // with the vault's fields from its own record (or what a damaged one
  // still says, else the settings' copy).
  async function assembleSettings(stored, vault) {
    let base = stored;
    let salvaged = false;
    if (stored === undefined) {
      const aside = await latestAside(K.SETTINGS);
      if (aside !== undefined) {
        base = salvagedRecord(aside, DEFAULT_SETTINGS);
        salvaged = true;
      }
    }
    const record = mergeOverDefaults(DEFAULT_SETTINGS, base);
    if (salvaged) {
      delete record[DEFAULTED];
      record[DEFAULTED] = SETTINGS_FIELDS.filter((f) => !Object.prototype.hasOwnProperty.call(base, f));
      // Shown as it acts: no automatic removal until the user turns it on.
      if (record[DEFAULTED].includes('trashAutoPurge')) record.trashAutoPurge = false;
    }
    let vaultFields = isPlainObject(vault) ? vault : null;
    if (!vaultFields) {
      const aside = await latestAside(K.VAULT);
      if (aside !== undefined) vaultFields = salvagedRecord(aside, {});
    }
    const fromVault = vaultFields ? VAULT_RECORD_FIELDS.filter((f) => Object.prototype.hasOwnProperty.call(vaultFields, f)) : [];
    fromVault.forEach((f) => { record[f] = vaultFields[f]; });
    chosenNow(record, fromVault);
    if (salvaged || !isPlainObject(vault)) guessLostIterations(record);
    if (salvaged && !defaultedIn(record).length) record[DEFAULTED] = [];
    return { record, salvaged, vaultStored: isPlainObject(vault) };
  }

  // A write cut short last takes the iteration count, the member written
  // last at set-up. Every vault of the current key derivation was made with
  // the engine's count, and the verifier refuses the password if that is
  // not the one.
  function guessLostIterations(record) {
    const engine = window.QorVaultEngine;
    if (!engine || record.vaultKdf !== engine.VAULT_KDF || record.vaultKdfIterations !== undefined) return;
    record.vaultKdfIterations = engine.VAULT_KDF_ITERATIONS;
    chosenNow(record, ['vaultKdfIterations']);
  }

  // A vault known only from the settings' copy, or from a damaged record,
  // gets its own record, stored and checked like the vault journal.
  async function storeVaultRecord(record) {
    const vault = vaultRecordOf(record);
    if (!(await storageSet({ [K.VAULT]: vault })) || !(await onDisk([K.VAULT]))) {
      console.warn('The vault record could not be stored; it is tried again at the next start');
      return;
    }
    storedVaultText = JSON.stringify(vault);
  }

  // One read fills the copy; a refill waits for queued writes, so a
  // snapshot still in the queue is not read over.
  function loadSettingsCopy() {
    if (settingsCopy) return Promise.resolve(settingsCopy);
    if (!settingsLoad) {
      const load = settingsQueue
        .then(() => Promise.all([readValue(K.SETTINGS), readValue(K.VAULT)]))
        .then(async ([stored, vault]) => {
          const { record, salvaged, vaultStored } = await assembleSettings(stored, vault);
          if (settingsLoad === load) {
            settingsCopy = record;
            if (vaultStored) storedVaultText = JSON.stringify(vaultRecordOf(record));
            if (salvaged) {
              raiseWarning(settingsFallbackWarning(record[DEFAULTED]));
              if (!record[DEFAULTED].length) delete record[DEFAULTED];
            }
            if (!vaultStored && isVaultChosen(record) && isVaultConfiguredIn(record)) {
              const snapshot = clone(record);
              settingsQueue = settingsQueue.then(() => storeVaultRecord(snapshot)).catch((err) => console.warn('Storing the vault record failed:', err));
            }
          }
          return settingsCopy || record;
        });
      settingsLoad = load;
      load.catch(() => { if (settingsLoad === load) settingsLoad = null; });
    }
    return settingsLoad;
  }

  // Stores the settings snapshot with items, and the vault record before it
  // when its fields changed (never a vault that stands in for a lost one).
  // Resolves to whether the store took every value.
  async function storeSettingsItems(items, snapshot, options) {
    const out = Object.assign({}, items);
    const vault = vaultRecordOf(snapshot);
    const text = JSON.stringify(vault);
    if (isVaultChosen(snapshot) && text !== storedVaultText) out[K.VAULT] = vault;
    out[K.SETTINGS] = snapshot;
    let stored = false;
    try {
      stored = await storageSet(out, options);
    } finally {
      // A vault record not known to be stored is written again next time.
      if (out[K.VAULT]) storedVaultText = stored ? text : undefined;
    }
    return stored;
  }

  // The stored record; rejects when it cannot be read. Operations that add
  // or remove data by what the user chose read this, never the defaults.
  async function readSettings() {
    // Read the copy after the wait: saves queued meanwhile merged into it.
    const record = await loadSettingsCopy();
    return clone(settingsCopy || record);
  }

  // At once, before the first paint: the local-storage copy of the record
  // over the defaults, or null when there is none to read here (the
  // asynchronous read stays the one that counts).
  function peekSettings() {
    if (settingsCopy) return clone(settingsCopy);
    const local = lsRead(K.SETTINGS);
    if (!local.ok || local.text === null) return null;
    try {
      const value = JSON.parse(local.text);
      return isPlainObject(value) ? mergeOverDefaults(DEFAULT_SETTINGS, value) : null;
    } catch (err) {
      return null;
    }
  }

  // What the user chose for fields, for an operation that removes or adds
  // data on its own: rejects while the record cannot be read, and while one
  // of fields holds a default standing in for a value a damaged record lost.
  async function readChosenSettings(fields) {
    const record = await readSettings();
    const standing = defaultedIn(record).filter((f) => fields.includes(f));
    if (standing.length) {
      throw new Error('the stored settings were damaged; ' + standing.join(', ') + ' hold defaults that decide nothing until the user sets them');
    }
    return record;
  }

  // For display: the defaults stand in while the record cannot be read.
  async function getSettings() {
    try {
      return await readSettings();
    } catch (err) {
      console.warn('Settings could not be read; using defaults:', err);
      return clone(DEFAULT_SETTINGS);
    }
  }

  async function storeOrReject(key, items) {
    if (!(await storageSet(items))) throw storageUnavailableError([key]);
  }

  // Rejects when the change was not stored: the record could not be read
  // (writing defaults over it would lose it) or no tier took the write.
  // The copy keeps the change, so the next write that lands stores it.
  async function saveSettings(partial) {
    if (!isPlainObject(partial)) return getSettings();
    let base;
    try {
      base = await loadSettingsCopy();
    } catch (err) {
      console.warn('saveSettings error:', err);
      throw err;
    }
    settingsCopy = chosenNow(Object.assign({}, settingsCopy || base, clone(partial)), Object.keys(partial));
    const snapshot = clone(settingsCopy);
    const write = settingsQueue.then(async () => {
      if (!(await storeSettingsItems({}, snapshot))) throw storageUnavailableError([K.SETTINGS]);
    });
    settingsQueue = write.catch((err) => console.warn('saveSettings error:', err));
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
  // cannot be read is not written over, and a change not stored rejects.
  function saveRecord(key, defaults, partial, normalise) {
    return serialized([key], async () => {
      const record = mergeOverDefaults(defaults, await readValue(key));
      if (isPlainObject(partial)) Object.assign(record, partial);
      await storeOrReject(key, { [key]: record });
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

  // The latest backup is kept as its time and summary only: a copy of the
  // document would hold notes in the clear long after they were locked, and
  // nothing reads it back. The document goes to disk through the host.
  async function recordAutoBackup(backupText, summary) {
    const now = Date.now();
    await serialized([K.LATEST_AUTO_BACKUP], () =>
      storeOrReject(K.LATEST_AUTO_BACKUP, { [K.LATEST_AUTO_BACKUP]: { timestamp: now, summary } }));
    return saveRecord(K.AUTO_BACKUP_CONFIG, DEFAULT_AUTO_BACKUP_CONFIG,
      { lastBackupTime: now, lastBackupSummary: summary }, normaliseBackupConfig);
  }

  // Older versions kept the whole document in the record; run once as the
  // store loads, so the text of notes locked since goes at the next start.
  function dropKeptBackupDocument() {
    return serialized([K.LATEST_AUTO_BACKUP], async () => {
      const latest = await readValue(K.LATEST_AUTO_BACKUP);
      if (!isPlainObject(latest) || !Object.prototype.hasOwnProperty.call(latest, 'data')) return;
      const kept = { timestamp: latest.timestamp, summary: latest.summary };
      await storeOrReject(K.LATEST_AUTO_BACKUP, { [K.LATEST_AUTO_BACKUP]: kept });
    }).catch((err) => console.warn('The copy kept with the latest backup could not be dropped:', err));
  }

  // ---- Repository helpers ----

  // Writes items. Resolves once they are stored, except when one of them
  // is large (a big notes array): that write runs behind the operation, in
  // order, so a save does not wait for the whole library to be serialised;
  // whenPersisted() waits for it.
  async function commit(items, options) {
    const written = storageSet(items, options);
    // The tasks an operation writes are what the next read would give back
    // (built from a read, new texts already cleaned): kept, so that the
    // redraw after each change does not read and check thousands again.
    if (Array.isArray(items[K.TASKS])) tasksCache.put(items[K.TASKS], generationOf(K.TASKS));
    if (Object.keys(items).some((key) => isLargeValue(items[key]))) {
      written.catch((err) => console.warn('Storage write failed:', err));
      return;
    }
    await written;
  }

  // Resolves once every operation started so far has finished and every
  // value written so far has reached its tier (or failed to). Answers whether
  // the latest write of each of keys (of every key, when none are given)
  // reached a tier: false means it is kept in memory only.
  async function whenPersisted(keys) {
    while (runningOperations.size) await Promise.all(Array.from(runningOperations, (run) => run.catch(noop)));
    await settingsQueue;
    return onDisk(Array.isArray(keys) ? keys : Array.from(latestRun.keys()));
  }

  // Whether the latest write of each of keys reached a tier, and the disk.
  // It waits for no operation, so one that holds a queue may ask it.
  async function onDisk(keys) {
    const wanted = keys.filter((key) => latestRun.has(key));
    const stored = await Promise.all(wanted.map((key) => latestRun.get(key).catch(() => false)));
    const committed = await localCommit(wanted);
    return committed && stored.every((ok) => ok !== false);
  }

  // The engine's local storage commit reports nothing to the page: on a
  // full or read-only disk the change is lost without an error, while a
  // database write fails. After the commit time, the host tells how much
  // room the data folder's volume has and whether the database files are
  // still there, and a small database write tells whether the folder takes
  // writes. One check serves every wait that began before it.
  const WRITE_PROBE_KEY = 'pendyx_write_probe';
  // Room a commit needs beyond twice the bytes local storage took (once
  // into the engine's write-ahead log, once into its main file): SQLite
  // writes whole 4 KiB pages with a header each, both of the engine's
  // databases and its other files in the folder grow in whole pages, and a
  // volume can look roomy to a small database write that fits in pages a
  // refused large one left free. 1 MiB covers those for any typing; a
  // volume in use keeps far more free.
  const COMMIT_ROOM_MARGIN = 1024 * 1024;
  let commitCheck = { startedAt: -Infinity, result: null };
  // The host has seen the database files this page opened: only then does
  // their absence mean they were deleted.
  let databaseFilesSeen = false;
  let folderStateFailed = false;

  function hostBridge() {
    const bridge = window.__PENDYX__;
    return bridge && typeof bridge.invoke === 'function' ? bridge : null;
  }

  // The host's answer ({ freeBytes, indexedDbPresent }, null members
  // unknown), or null when there is none.
  async function dataFolderState() {
    const bridge = hostBridge();
    if (!bridge) return null;
    try {
      const state = await bridge.invoke('get_data_folder_state');
      return isPlainObject(state) ? state : null;
    } catch (err) {
      if (!folderStateFailed) console.warn('The host could not tell the data folder\'s state:', err);
      folderStateFailed = true;
      return null;
    }
  }

  function noteDatabaseOpened() {
    if (!isDesktopRuntime()) return;
    dataFolderState().then((state) => {
      if (state && state.indexedDbPresent === true) databaseFilesSeen = true;
    });
  }

  async function putProbe() {
    const state = await openDatabase();
    // Without a database in this engine there is nothing to ask.
    return state.status === 'absent' || dbPut(WRITE_PROBE_KEY, Date.now());
  }

  // The engine does not write again a change whose commit failed, and
  // setting the same text again changes nothing for it: removing the key
  // and setting its text in one go makes it commit the text once more.
  function writeLocalAgain(keys) {
    keys.forEach((key) => {
      if (memory.get(key) === REMOVED) return;
      const text = lsRead(key).text;
      if (text === null) {
        // Moved to the database since, or dropped by the engine with the
        // commit that failed (it can forget every key it held): memory has
        // what was written last, and takes the usual way once more.
        if (memory.has(key)) storeSet({ [key]: memory.get(key) });
        return;
      }
      lsRemove(key);
      if (lsWrite(key, text)) {
        noteLocalTaken(key, text);
        return;
      }
      console.warn('Local storage did not take "' + key + '" again; the database is asked to keep it');
      storeSet({ [key]: memory.has(key) ? memory.get(key) : JSON.parse(text) });
    });
  }

  // Answers whether what local storage took up to `until` and what the
  // database holds are on disk.
  async function checkCommit(until) {
    const folder = await dataFolderState();
    if (folder && folder.indexedDbPresent === true) databaseFilesSeen = true;
    if (folder && folder.indexedDbPresent === false && databaseFilesSeen) {
      const opening = openDatabase();
      const state = await opening;
      // Once: a check that ran alongside may have begun it already.
      if (state.status === 'open' && opening === database && databaseFilesSeen) {
        databaseFilesSeen = false;
        console.warn('The IndexedDB files were deleted while the page ran; starting the database afresh');
        if (!(await replaceDeletedDatabase(state.db))) {
          databaseFilesSeen = true;
          return false;
        }
      }
    }
    if (databaseRefill && database) await database; // a refill under way
    if (databaseRefill) {
      console.warn('Values kept in IndexedDB are held in memory only: its files were deleted and not started afresh');
      return false;
    }
    const taken = Array.from(localTaken).filter(([, take]) => take.at <= until);
    const needed = COMMIT_ROOM_MARGIN + 2 * taken.reduce((sum, [, take]) => sum + take.bytes, 0);
    let refused = false;
    if (folder && typeof folder.freeBytes === 'number' && folder.freeBytes < needed) {
      console.warn('The data folder\'s volume has ' + folder.freeBytes + ' bytes free, fewer than the ' + needed +
        ' a commit of local storage may need: what it took may not be on disk');
      refused = true;
    } else if (!(await putProbe())) {
      console.warn('The data folder refused a write: what local storage took may not be on disk');
      refused = true;
    }
    if (refused) {
      taken.forEach(([key, take]) => localUnsure.set(key, take.at));
      return false;
    }
    taken.forEach(([key, take]) => {
      if (localTaken.get(key) === take) localTaken.delete(key);
      // A newer text of the key was committed now.
      if (localUnsure.has(key) && take.at > localUnsure.get(key)) localUnsure.delete(key);
    });
    if (!localUnsure.size) return true;
    const again = Array.from(localUnsure.keys());
    localUnsure.clear();
    writeLocalAgain(again);
    const writtenAgain = Date.now();
    await new Promise((resolve) => setTimeout(resolve, LOCAL_COMMIT_MS));
    return checkCommit(writtenAgain);
  }

  // A check begun at or after `since`; a failed one is asked again.
  function commitChecked(since) {
    if (commitCheck.startedAt < since || !commitCheck.result) {
      const startedAt = Date.now();
      const result = checkCommit(startedAt).then((ok) => {
        if (!ok && commitCheck.result === result) commitCheck.result = null;
        return ok;
      });
      commitCheck = { startedAt, result };
    }
    return commitCheck.result;
  }

  // Waits until the engine has committed what local storage took of keys;
  // answers whether the data folder took that commit and what the database
  // took of them.
  async function localCommit(keys) {
    if (!isDesktopRuntime()) return true;
    const last = Math.max(0, ...keys.map((key) => localWriteAt.get(key) || 0));
    if (last) {
      const wait = last + LOCAL_COMMIT_MS - Date.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, Math.min(wait, LOCAL_COMMIT_MS)));
      return commitChecked(last + LOCAL_COMMIT_MS);
    }
    // Written to the database only: it answered for itself, but it answers
    // from its open copy even when its files were deleted.
    if (!hostBridge()) return true;
    // Begun after the write: a check of the same millisecond may precede it.
    return commitChecked(Date.now() + 1);
  }

  // Runs a read path whose load() may find something to write (a seed, a
  // repair). A caller that holds the key's queue writes at once; any other
  // gets the answer now and the write is queued as a re-run of the read,
  // so a read never waits on the queue and cannot deadlock inside it.
  async function readWithRepair(key, held, load) {
    const found = await load(held);
    if (!found.writes) {
      return { value: found.value, wrote: false, unreadable: Boolean(found.unreadable), deferred: Boolean(found.deferred) };
    }
    if (held.indexOf(key) >= 0) {
      await commit(found.writes);
      if (found.after) await found.after();
      return { value: found.value, wrote: true };
    }
    serialized([key], () => readWithRepair(key, [key], load))
      .catch((err) => console.warn('Storage repair of "' + key + '" failed:', err));
    return { value: found.value, pending: true };
  }

  // The loader of a collection that falls back to its seeds. strict: a
  // store that cannot be read throws (for read-modify-write); otherwise
  // the seeds are answered with a warning and nothing is written.
  function seededCollection(key, load, seeds, warning) {
    return async function loadCollection(held, strict) {
      try {
        return (await readWithRepair(key, held, load)).value;
      } catch (err) {
        if (strict) throw err;
        console.warn(warning, err);
        return seeds();
      }
    };
  }

  // A stored value of the wrong shape may be a later version's data: it
  // reads as empty, but a read for a change stops rather than write over it.
  function wrongShape(key, value, forChange) {
    if (forChange && value !== undefined && value !== null) throw storageUnavailableError([key]);
  }

  // A list under key, strictly: unreadable throws, anything but a list is empty.
  async function readList(key, forChange) {
    const value = await readValue(key);
    if (Array.isArray(value)) return value;
    wrongShape(key, value, forChange);
    return [];
  }

  async function readMap(key, forChange) {
    const value = await readValue(key);
    if (isPlainObject(value)) return value;
    wrongShape(key, value, forChange);
    return {};
  }

  // Writes the list under key without the entries that match (always
  // written, even when none did); answers what is left.
  function removeFromList(key, matches) {
    return serialized([key], async () => {
      const remaining = (await readList(key, true)).filter((e) => !(e && matches(e)));
      await commit({ [key]: remaining });
      return remaining;
    });
  }

  // Ids compare as text: a restored backup may hold numbers where the page
  // hands over the text of a data-id.
  function sameId(a, b) {
    return a !== undefined && a !== null && b !== undefined && b !== null && String(a) === String(b);
  }

  // A set of ids as text; look up with String(id).
  function idSet(ids) {
    return new Set(Array.from(ids, String));
  }

  function nonEmptyText(value) {
    return typeof value === 'string' && value !== '' ? value : null;
  }

  function lower(value) {
    return typeof value === 'string' ? value.toLowerCase() : '';
  }

  function replaceAt(list, index, item) {
    const next = list.slice();
    next[index] = item;
    return next;
  }

  // ---- First-start data: the guide notes and sample tasks ----

  // Seed times count back from the moment this script loaded.
  const SEED_TIME = Date.now();

  // The guide notes' texts live in guides.js; without it a fresh store
  // starts with no guides and stored ones are left as they are.
  let guidesMissingTold = false;
  function guideNotes() {
    const guides = window.QorGuides && window.QorGuides.GUIDES;
    if (Array.isArray(guides) && guides.length) return guides;
    if (!guidesMissingTold) console.warn('The guide notes are not loaded; none are added or updated');
    guidesMissingTold = true;
    return null;
  }

  function guideNote(guide) {
    const time = SEED_TIME - guide.age;
    return {
      id: guide.id, title: guide.title, content: guide.content, pinned: guide.pinned, tags: guide.tags.slice(),
      folder: 'General', folderId: 'general', createdAt: time, updatedAt: time,
    };
  }

  // Null without the guides' texts.
  function seedGuideNotes() {
    const guides = guideNotes();
    return guides && guides.map(guideNote);
  }

  // Only a text that still holds a phrase of an older release is replaced:
  // a guide the user edited or emptied lacks the markers too, and is theirs.
  function isOutdatedGuide(note, guide) {
    if (note.isLocked) return false;
    const content = typeof note.content === 'string' ? note.content : '';
    return guide.outdated.some((p) => content.indexOf(p) >= 0);
  }

  // The guide's text with each older phrase put right, or null when none is there.
  function correctedGuideText(note, guide) {
    if (note.isLocked || typeof note.content !== 'string' || !guide.corrections) return null;
    let content = note.content;
    for (const [from, to] of guide.corrections) content = content.split(from).join(to);
    return content === note.content ? null : content;
  }

  // Brings stored guides up to the current texts. A replaced text that was
  // not empty goes to the trash as a note of its own, so a user's edits are
  // never lost. A companion guide is added once to a store that holds the
  // welcome note but never had the companion (one from before it existed);
  // one the user deleted, or a list the user emptied, stays so. Answers
  // { notes, replaced, flag }, or null when nothing changes.
  function rewriteGuideNotes(stored, guidesAdded, now) {
    const guides = guideNotes();
    if (!guides) return null;
    let notes = stored;
    const replaced = [];
    let changed = false;
    const olderStore = !guidesAdded && stored.some((n) => n && n.id === guides[0].id);
    for (const guide of guides) {
      const index = notes.findIndex((n) => n && n.id === guide.id);
      if (index < 0) {
        if (guide.companion && olderStore) {
          notes = notes.concat([guideNote(guide)]);
          changed = true;
        }
        continue;
      }
      const note = notes[index];
      if (!isPlainObject(note)) continue;
      if (!isOutdatedGuide(note, guide)) {
        const mended = correctedGuideText(note, guide);
        if (mended !== null) {
          notes = replaceAt(notes, index, Object.assign({}, note, { content: mended }));
          changed = true;
        }
        continue;
      }
      if (typeof note.content === 'string' && note.content.trim()) {
        replaced.push(Object.assign({}, note, { id: generateId('note'), deletedAt: now }));
      }
      notes = replaceAt(notes, index, Object.assign({}, note, { title: guide.title, tags: guide.tags.slice(), content: guide.content }));
      changed = true;
    }
    const flag = !guidesAdded && guides.every((g) => !g.companion || notes.some((n) => n && n.id === g.id));
    if (!changed && !flag) return null;
    return { notes: changed ? notes : null, replaced, flag };
  }

  const SAMPLE_TASKS = Object.freeze([
    Object.freeze({ id: 'task-sample-1', text: 'Click this checkbox to mark your first task as done ✨', completed: true, priority: null, age: 3600000, doneAge: 1800000 }),
    Object.freeze({ id: 'task-sample-2', text: 'Click the Pin icon in the titlebar (or Alt+P) to keep Pendyx Always-on-Top', completed: false, priority: 'high', age: 3000000 }),
    Object.freeze({ id: 'task-sample-3', text: 'Explore the Side-by-Side Dual-Pane workspace on desktop #desktop', completed: false, priority: null, age: 2000000 }),
    Object.freeze({ id: 'task-sample-4', text: 'Set task due alarms with audio reminders or configure local PC backups', completed: false, priority: 'medium', age: 1000000 }),
    Object.freeze({ id: 'task-sample-5', text: 'Create custom task lists or sync checklists from your notes #tips', completed: false, priority: null, age: 500000 }),
  ]);

  function sampleTask(sample) {
    return {
      id: sample.id, text: sample.text, completed: sample.completed, priority: sample.priority,
      createdAt: SEED_TIME - sample.age, completedAt: sample.completed ? SEED_TIME - sample.doneAge : null,
    };
  }

  function seedSampleTasks() {
    return SAMPLE_TASKS.map(sampleTask);
  }

  const OLD_PRIORITY_WORD = /(^|\s)!(high|urgent|med|medium|low)\b/i;

  function priorityOf(task) {
    return task.priority === undefined ? null : task.priority;
  }

  // Answers the current samples in place of older stored copies, or null
  // when the stored tasks stay. The completion state of each is kept.
  function areSampleTasks(tasks) {
    return tasks.length === SAMPLE_TASKS.length && tasks.every((t) => typeof t.id === 'string' && t.id.indexOf('task-sample-') === 0);
  }

  // Older sample texts that said something wrong, mended in place whatever
  // else the list holds; the mended text is never matched again.
  const SAMPLE_TEXT_CORRECTIONS = Object.freeze({
    'task-sample-2': 'Click the Pin icon in the titlebar (or Ctrl+P) to keep Pendyx Always-on-Top',
  });

  function correctSampleTexts(tasks) {
    let changed = false;
    const next = tasks.map((t) => {
      if (!isPlainObject(t) || !Object.prototype.hasOwnProperty.call(SAMPLE_TEXT_CORRECTIONS, t.id) ||
        SAMPLE_TEXT_CORRECTIONS[t.id] !== t.text) return t;
      changed = true;
      return Object.assign({}, t, { text: SAMPLE_TASKS.find((s) => s.id === t.id).text });
    });
    return changed ? next : null;
  }

  function migrateSampleTasks(tasks) {
    if (!areSampleTasks(tasks)) return null;
    const current = SAMPLE_TASKS.every((s, i) => tasks[i].id === s.id && tasks[i].text === s.text && priorityOf(tasks[i]) === s.priority);
    if (current) return null;
    const lostPriority = SAMPLE_TASKS.some((s) => s.priority && tasks.some((t) => t.id === s.id && !priorityOf(t)));
    const oldWords = tasks.some((t) => OLD_PRIORITY_WORD.test(String(t.text || '')));
    if (!lostPriority && !oldWords) return null;
    return SAMPLE_TASKS.map((s) => {
      const task = sampleTask(s);
      const stored = tasks.find((t) => t.id === s.id);
      if (stored) Object.assign(task, { completed: Boolean(stored.completed), completedAt: stored.completedAt === undefined ? null : stored.completedAt });
      return task;
    });
  }

  // ---- Task-text rules ----

  // The rules are QorMarkdown's. Without that module a text is kept as it
  // was typed: no tag is taken out of it and no priority is read from it.
  const TASK_TEXT_RULES = ['extractTags', 'extractPriority', 'extractDueDate', 'extractTaskList',
    'normalizePriority', 'findPriorityWords'];
  let missingRulesWarned = false;

  function taskTextRules() {
    const md = window.QorMarkdown;
    if (md && TASK_TEXT_RULES.every((name) => typeof md[name] === 'function')) return md;
    if (!missingRulesWarned) {
      missingRulesWarned = true;
      console.warn('QorMarkdown is not loaded: task and note text is stored as typed, without reading its tags');
    }
    return null;
  }

  function asTyped(text) {
    return typeof text === 'string' ? text : '';
  }

  function extractTags(text) {
    const md = taskTextRules();
    return md ? md.extractTags(text) : [];
  }

  function extractPriority(text) {
    const md = taskTextRules();
    return md ? md.extractPriority(text) : { cleanText: asTyped(text), priority: null };
  }

  function extractDueDate(text) {
    const md = taskTextRules();
    return md ? md.extractDueDate(text) : { cleanText: asTyped(text), dueDate: null };
  }

  function extractTaskList(text, lists) {
    const md = taskTextRules();
    return md ? md.extractTaskList(text, lists) : { cleanText: asTyped(text), listId: null };
  }

  function normalizePriority(value, options) {
    const md = taskTextRules();
    return md ? md.normalizePriority(value, options) : null;
  }

  // ---- Notes ----

  const UNTITLED = 'Untitled Note';
  const ACTIVE_CONTEXTS = ['sidepanel', 'popup', 'hud'];

  function deriveTitle(content, fallback) {
    const dflt = fallback === undefined ? UNTITLED : fallback;
    if (typeof content !== 'string' || !content.trim()) return dflt;
    const first = content.trim().split('\n')[0].trim().replace(/^#+\s*/, '').trim().slice(0, 60);
    return first || dflt;
  }

  // Every read after the cache's short life copies the whole library (the
  // notes search reads it on a keystroke): a copy given its four fields
  // one by one is made about twice as fast in WebKitGTK as one merged from
  // a second object.
  function normaliseNote(note) {
    const copy = { ...note };
    copy.isLocked = Boolean(note.isLocked);
    copy.lockMetadata = note.lockMetadata === undefined ? null : note.lockMetadata;
    copy.folder = note.folder || 'General';
    copy.folderId = note.folderId || 'general';
    return copy;
  }

  let guideRewriteQueued = false;

  // Guides whose old texts go to the trash are rewritten by a read that
  // holds both queues, so the notes and the trash change in one write.
  function queueGuideRewrite() {
    if (guideRewriteQueued) return;
    guideRewriteQueued = true;
    serialized([K.NOTES, K.TRASH], () => {
      guideRewriteQueued = false;
      notesCache.drop();
      return loadNotes([K.NOTES, K.TRASH]);
    }).catch((err) => console.warn('Updating the guide notes failed:', err));
  }

  async function loadNoteArray(held) {
    const found = await storageGet([K.NOTES, K.GUIDES_ADDED]);
    // Only a key never written is seeded; a stored null holds nothing to keep.
    const stored = found[K.NOTES] === null ? [] : found[K.NOTES];
    if (stored === undefined) {
      const seeds = seedGuideNotes();
      // Without the guides nothing is written, so a later start still seeds them.
      if (!seeds) return { value: [] };
      return { value: seeds, writes: { [K.NOTES]: seeds, [K.GUIDES_ADDED]: true } };
    }
    if (!Array.isArray(stored)) {
      console.warn('Stored notes are not a list; they are left as they are');
      return { value: [], unreadable: true };
    }
    const rewrite = rewriteGuideNotes(stored, Boolean(found[K.GUIDES_ADDED]), Date.now());
    if (!rewrite) return { value: stored };
    // A caller that may write the notes gets them as stored until the
    // rewrite has put the old texts into the trash; a plain read sees the
    // rewritten ones at once.
    if (rewrite.replaced.length && held.indexOf(K.TRASH) < 0) {
      return { value: held.indexOf(K.NOTES) >= 0 ? stored : rewrite.notes || stored, deferred: true };
    }
    const writes = {};
    if (rewrite.notes) writes[K.NOTES] = rewrite.notes;
    if (rewrite.flag) writes[K.GUIDES_ADDED] = true;
    if (rewrite.replaced.length) writes[K.TRASH] = rewrite.replaced.concat(await readList(K.TRASH, true));
    return { value: rewrite.notes || stored, writes };
  }

  async function loadNotes(held) {
    const cached = notesCache.get();
    if (cached) return cached;
    const generation = generationOf(K.NOTES);
    const read = await readWithRepair(K.NOTES, held, loadNoteArray);
    if (read.unreadable && held.indexOf(K.NOTES) >= 0) throw storageUnavailableError([K.NOTES]);
    if (read.deferred) queueGuideRewrite();
    const notes = read.value.filter(isPlainObject).map(normaliseNote);
    if (!read.pending && !read.unreadable && !read.deferred) notesCache.put(notes, read.wrote ? generationOf(K.NOTES) : generation);
    return notes;
  }

  function getNotes() {
    return loadNotes([]);
  }

  async function getNoteById(id) {
    const notes = await api().getNotes();
    return notes.find((n) => sameId(n.id, id)) || null;
  }

  async function getNoteTitlesMap() {
    const map = {};
    (await api().getNotes()).forEach((n) => { map[n.id] = n.title || UNTITLED; });
    return map;
  }

  function activeKey(context) {
    return context ? K.ACTIVE_NOTE_ID + '_' + context : K.ACTIVE_NOTE_ID;
  }

  function activeKeyItems(id) {
    const items = { [K.ACTIVE_NOTE_ID]: id };
    ACTIVE_CONTEXTS.forEach((c) => { items[activeKey(c)] = id; });
    return items;
  }

  // The view context of calls that name none (the page sets its own); null
  // or no context at all: the global key.
  let viewContext = null;

  function setViewContext(context) {
    viewContext = context || null;
  }

  async function getActiveNoteId(given) {
    const context = given === undefined ? viewContext : given;
    const keys = context ? [activeKey(context), K.ACTIVE_NOTE_ID] : [K.ACTIVE_NOTE_ID];
    const found = await storageGet(keys);
    const present = (v) => v !== undefined && v !== null && v !== '';
    if (context && present(found[activeKey(context)])) return found[activeKey(context)];
    if (present(found[K.ACTIVE_NOTE_ID])) return found[K.ACTIVE_NOTE_ID];
    const notes = await api().getNotes();
    return notes.length ? notes[0].id : null;
  }

  async function setActiveNoteId(id, given) {
    const context = given === undefined ? viewContext : given;
    const items = context ? { [K.ACTIVE_NOTE_ID]: id, [activeKey(context)]: id } : activeKeyItems(id);
    // Each start opens the note it read as the active one: writing that id
    // again would change nothing on disk.
    if (heldAsRead(items)) return;
    await commit(items);
  }

  // Without the tag rule a note keeps the tags it had (kept).
  function noteTags(content, given, kept) {
    let found = [];
    if (typeof content === 'string') found = taskTextRules() ? extractTags(content) : (Array.isArray(kept) ? kept : []);
    const tags = [];
    found.concat(Array.isArray(given) ? given : []).forEach((t) => {
      const tag = String(t).replace(/^#/, '').toLowerCase().trim();
      if (tag && tags.indexOf(tag) < 0) tags.push(tag);
    });
    return tags;
  }

  // The folder a record names: by name first, else by id, else "General".
  async function resolveFolder(record) {
    let folders = null;
    const list = async () => folders || (folders = await loadFolders([], false));
    const givenName = nonEmptyText(record.folder);
    const givenId = nonEmptyText(record.folderId);
    let name = givenName;
    if (!name && givenId) {
      const byId = (await list()).find((f) => sameId(f.id, givenId));
      name = byId ? byId.name : null;
    }
    let id = givenId;
    if (!id && givenName) {
      const byName = (await list()).find((f) => lower(f.name) === givenName.toLowerCase());
      id = byName ? byName.id : null;
    }
    return { name: name || 'General', id: id || 'general' };
  }

  // Fresh lock data for a body, or null when the vault holds no key or
  // the encryption fails.
  async function encryptBody(content, now) {
    const vault = window.QorVaultEngine;
    if (!vault || typeof vault.getActiveMasterKey !== 'function' || typeof vault.encryptText !== 'function') return null;
    try {
      const key = vault.getActiveMasterKey();
      if (!key) return null;
      const sealed = await vault.encryptText(content, key);
      if (!sealed || !sealed.iv || !sealed.cipherText) return null;
      return { iv: sealed.iv, cipherText: sealed.cipherText, lockedAt: now };
    } catch (err) {
      console.warn('Encrypting a locked note failed:', err);
      return null;
    }
  }

  function isUnlockedInVault(id) {
    const vault = window.QorVaultEngine;
    return Boolean(vault && typeof vault.isNoteUnlocked === 'function' && vault.isNoteUnlocked(id));
  }

  // A locked note's title and tags are stored in the clear, so they come
  // only from what the caller gave or what was stored, never from its body.
  function lockedTitle(record, fallback) {
    return nonEmptyText(record.title) ? record.title.trim() : fallback;
  }

  async function updateNote(record, stored, now) {
    const locked = record.isLocked !== undefined ? Boolean(record.isLocked) : stored.isLocked;
    let lockMetadata = record.lockMetadata !== undefined ? record.lockMetadata : (stored.lockMetadata || null);
    const body = record.content !== undefined ? record.content : stored.content;
    let contentNotSaved = false;
    // An unlocked note whose body the user emptied is sealed empty, not
    // left with its old body under "Saved".
    const emptied = record.content === '' && record.lockMetadata === undefined && stored.isLocked && isUnlockedInVault(stored.id);
    if (locked && (nonEmptyText(record.content) || emptied)) {
      const sealed = await encryptBody(record.content, now);
      if (sealed) lockMetadata = sealed;
      else contentNotSaved = true;
    }
    // A note locked with no encrypted body would lose its text for good.
    if (locked && !stored.isLocked && !isPlainObject(lockMetadata) && (nonEmptyText(record.content) || nonEmptyText(stored.content))) {
      throw new Error('The note cannot be locked: its text could not be encrypted');
    }
    const folder = (record.folder !== undefined || record.folderId !== undefined) ? await resolveFolder(record) : null;
    // An update giving neither text nor title (a pin, a folder) keeps the
    // stored title and tags instead of working them out again.
    const textGiven = record.content !== undefined;
    const keepTitle = !textGiven && record.title === undefined && typeof stored.title === 'string';
    const keepTags = !textGiven && !Array.isArray(record.tags) && Array.isArray(stored.tags);
    const note = Object.assign({}, stored, record, {
      title: locked ? lockedTitle(record, stored.title)
        : (nonEmptyText(record.title) ? record.title.trim() : (keepTitle ? stored.title : deriveTitle(body))),
      content: locked ? '' : body,
      isLocked: locked,
      lockMetadata,
      tags: locked ? (Array.isArray(record.tags) ? noteTags(null, record.tags) : stored.tags)
        : (keepTags ? stored.tags : noteTags(body, record.tags, stored.tags)),
      folder: record.folder !== undefined ? folder.name : (stored.folder || 'General'),
      folderId: record.folderId !== undefined ? folder.id : (stored.folderId || 'general'),
      updatedAt: now,
    });
    return { note, contentNotSaved };
  }

  async function createNote(record, now) {
    const locked = Boolean(record.isLocked);
    const content = typeof record.content === 'string' ? record.content : '';
    const folder = await resolveFolder(record);
    const id = record.id !== undefined && record.id !== null && record.id !== '' ? record.id : generateId('note');
    const note = Object.assign({}, record, {
      id,
      title: locked ? lockedTitle(record, UNTITLED) : (nonEmptyText(record.title) ? record.title.trim() : deriveTitle(content)),
      content: locked ? '' : content,
      isLocked: locked,
      lockMetadata: record.lockMetadata || null,
      pinned: Boolean(record.pinned),
      tags: locked ? noteTags(null, record.tags) : noteTags(content, record.tags),
      folder: folder.name,
      folderId: folder.id,
      createdAt: now,
      updatedAt: now,
      sourceUrl: record.sourceUrl === undefined ? null : record.sourceUrl,
      sourceTitle: record.sourceTitle === undefined ? null : record.sourceTitle,
    });
    return { note, contentNotSaved: locked && content !== '' };
  }

  // Answers the stored note. When a locked note's new text could not be
  // encrypted (vault locked, or encryption failed), the stored cipher text
  // stays and the answer is a copy marked contentNotSaved: true.
  // A text past the limit is refused before anything is written: the note
  // keeps the text it has.
  function checkNoteTexts(record) {
    const err = textTooLong(record.content, 'The note was not saved: its text') || textTooLong(record.title, 'The note was not saved: its title');
    if (err) {
      err.message += ' The text saved last is kept.';
      throw err;
    }
  }

  function saveNote(record) {
    return serialized([K.NOTES], async () => {
      const given = isPlainObject(record) ? record : {};
      checkNoteTexts(given);
      const notes = await loadNotes([K.NOTES]);
      const now = Date.now();
      const index = given.id === undefined || given.id === null ? -1 : notes.findIndex((n) => sameId(n.id, given.id));
      const made = index >= 0 ? await updateNote(given, notes[index], now) : await createNote(given, now);
      const note = made.note;
      await commit({ [K.NOTES]: index >= 0 ? replaceAt(notes, index, note) : [note].concat(notes) });
      if (isPlainObject(record) && !Object.isFrozen(record)) {
        if (index < 0) Object.assign(record, { id: note.id, createdAt: now, folder: note.folder, folderId: note.folderId });
        record.updatedAt = now;
      }
      await api().setActiveNoteId(note.id);
      return made.contentNotSaved ? Object.assign({}, note, { contentNotSaved: true }) : note;
    });
  }

  const NOTES_NOT_ADDED = 'The notes could not be stored; none were added.';

  // Adds many plain notes in one store write: all of them or, when the
  // write is refused, none (the list before is written back). The newest
  // record ends up first, as when each is saved in turn; the last one
  // becomes the active note.
  function addNotes(records) {
    return serialized([K.NOTES], async () => {
      const given = (Array.isArray(records) ? records : []).filter(isPlainObject);
      if (!given.length) return [];
      given.forEach(checkNoteTexts);
      const notes = await loadNotes([K.NOTES]);
      const now = Date.now();
      const made = [];
      const taken = new Set(notes.map((n) => String(n.id)));
      for (const record of given) {
        let id = generateId('note');
        while (taken.has(id)) id = generateId('note');
        taken.add(id);
        const plain = Object.assign({}, record, { id, isLocked: false, lockMetadata: null });
        made.push((await createNote(plain, now)).note);
      }
      const stored = await storageSet({ [K.NOTES]: made.slice().reverse().concat(notes) });
      if (!stored) {
        await storageSet({ [K.NOTES]: notes });
        throw new Error(NOTES_NOT_ADDED);
      }
      await api().setActiveNoteId(made[made.length - 1].id);
      return made;
    });
  }

  function togglePinNote(id) {
    return serialized([K.NOTES], async () => {
      const notes = await loadNotes([K.NOTES]);
      const index = notes.findIndex((n) => sameId(n.id, id));
      if (index < 0) return undefined;
      const note = Object.assign({}, notes[index], { pinned: !notes[index].pinned, updatedAt: Date.now() });
      await commit({ [K.NOTES]: replaceAt(notes, index, note) });
      return note;
    });
  }

  function duplicateNote(id) {
    return serialized([K.NOTES], async () => {
      const notes = await loadNotes([K.NOTES]);
      const source = notes.find((n) => sameId(n.id, id));
      if (!source) return null;
      const now = Date.now();
      const copy = Object.assign(clone(source), {
        id: generateId('note'),
        title: (source.title || '') + ' (Copy)',
        pinned: false,
        folder: source.folder || 'General',
        folderId: source.folderId || 'general',
        createdAt: now,
        updatedAt: now,
      });
      await commit({ [K.NOTES]: [copy].concat(notes) });
      await api().setActiveNoteId(copy.id);
      return copy;
    });
  }

  const MOVE = Object.freeze({ dependent: true });

  // The trash is written before the notes, so a note whose second write
  // fails is in both arrays rather than in neither.
  function trashNote(id) {
    return serialized([K.NOTES, K.TRASH], async () => {
      const notes = await loadNotes([K.NOTES]);
      const index = notes.findIndex((n) => sameId(n.id, id));
      if (index < 0) return null;
      const trash = await readList(K.TRASH, true);
      const note = notes[index];
      const entry = Object.assign({}, note, { deletedAt: Date.now() });
      const remaining = notes.filter((_, i) => i !== index);
      const items = { [K.TRASH]: [entry].concat(trash), [K.NOTES]: remaining };
      const active = await api().getActiveNoteId();
      if (sameId(active, note.id)) Object.assign(items, activeKeyItems(remaining.length ? remaining[0].id : null));
      await commit(items, MOVE);
      return entry;
    });
  }

  function deleteNote(id) {
    return api().trashNote(id);
  }

  // The note whose folder still exists keeps it; otherwise "General".
  // Folders that cannot be read leave the note's folder as it is.
  async function restoredFolder(entry) {
    let folders;
    try { folders = await loadFolders([], true); } catch (err) { return { id: entry.folderId || 'general', name: entry.folder || 'General' }; }
    const folder = folders.find((f) => sameId(f.id, entry.folderId) || (lower(f.name) !== '' && lower(f.name) === lower(entry.folder)));
    return folder ? { id: folder.id, name: folder.name } : { id: 'general', name: 'General' };
  }

  // A trash entry by id and, when given, the deletion time it was shown
  // with: a note trashed again since then is another entry.
  function isTrashEntry(entry, id, deletedAt) {
    return sameId(entry.id, id) && (deletedAt === undefined || entry.deletedAt === deletedAt);
  }

  // The notes are written before the trash, for the same reason as above.
  // A live note that holds the entry's id keeps it; the restored note gets
  // a new one.
  function restoreNote(id, deletedAt) {
    return serialized([K.NOTES, K.TRASH], async () => {
      const trash = await readList(K.TRASH, true);
      const index = trash.findIndex((e) => e && isTrashEntry(e, id, deletedAt));
      if (index < 0) return null;
      const note = Object.assign({}, trash[index], { updatedAt: Date.now() });
      delete note.deletedAt;
      delete note.isTrash;
      const folder = await restoredFolder(note);
      note.folderId = folder.id;
      note.folder = folder.name;
      const notes = await loadNotes([K.NOTES]);
      if (notes.some((n) => sameId(n.id, note.id))) note.id = generateId('note');
      await commit(Object.assign({
        [K.NOTES]: [note].concat(notes),
        [K.TRASH]: trash.filter((_, i) => i !== index),
      }, activeKeyItems(note.id)), MOVE);
      return note;
    });
  }

  function purgeNote(id, deletedAt) {
    return removeFromList(K.TRASH, (e) => isTrashEntry(e, id, deletedAt));
  }

  // entries: the ({ id, deletedAt }) the user saw; without them, all.
  function emptyTrash(entries) {
    if (!Array.isArray(entries)) return removeFromList(K.TRASH, () => true);
    return removeFromList(K.TRASH, (e) => entries.some((shown) => shown && isTrashEntry(e, shown.id, shown.deletedAt)));
  }

  const DAY_MS = 86400000;

  function autoPurgeTrash() {
    return serialized([K.TRASH], async () => {
      try {
        // Never purged by default settings that stand in for unreadable or
        // damaged ones.
        const settings = await readChosenSettings(TRASH_FIELDS);
        if (settings.trashAutoPurge === false) return [];
        const days = Number(settings.trashPurgeDays) > 0 ? Number(settings.trashPurgeDays) : 7;
        const trash = await readList(K.TRASH);
        const now = Date.now();
        const kept = trash.filter((e) => !e || typeof e.deletedAt !== 'number' || now - e.deletedAt <= days * DAY_MS);
        if (kept.length !== trash.length) await commit({ [K.TRASH]: kept });
        return kept;
      } catch (err) {
        console.warn('Trash purge failed:', err);
        return [];
      }
    });
  }

  async function getTrash() {
    await api().autoPurgeTrash();
    return readList(K.TRASH);
  }

  // ---- Master Vault workflows ----

  const VAULT_NOT_STORED = 'The vault change could not be stored; nothing was changed.';
  const VAULT_NOT_ON_DISK = 'Your latest changes are not stored on disk yet, so nothing was changed. Make room on the disk and try again.';
  const VAULT_KEY_NOT_HELD = 'The new recovery key was not confirmed as saved, so nothing was changed.';
  const RECOVERY_NOTE_TITLE = '🔑 Master Vault Recovered (Emergency Key Used)';
  const WELCOME_TITLE = 'Welcome to Pendyx';
  const CLEARED_VAULT = Object.freeze({
    vaultEnabled: false, vaultSalt: null, vaultCheckHash: null, vaultHint: '', vaultRecoveryEnvelope: null,
    vaultKdf: null, vaultKdfIterations: null,
  });

  function vaultEngine(missingText) {
    const engine = window.QorVaultEngine;
    if (!engine || typeof engine.openVault !== 'function') throw new Error(missingText);
    return engine;
  }

  function isVaultConfiguredIn(settings) {
    return Boolean(settings && settings.vaultEnabled && settings.vaultSalt && settings.vaultCheckHash);
  }

  function trimmedHint(hint) {
    return typeof hint === 'string' ? hint.trim() : '';
  }

  // Lets the page store the open note's pending edits first, so a workflow
  // reads them (the cache holds them once saved) instead of racing them.
  // The page answers false when they did not reach the disk.
  async function flushPageEdits() {
    if (typeof window.pendyxFlushPending === 'function' && (await window.pendyxFlushPending()) === false) {
      throw new Error(VAULT_NOT_ON_DISK);
    }
  }

  // A workflow starts only from what the disk holds: its journal names the
  // stored lock state of every note it patches, and the memory copy is
  // ahead of the disk after a write that reached no tier.
  async function requireOnDisk() {
    await settingsQueue;
    if (!(await onDisk([K.NOTES, K.TRASH, K.VAULT, K.SETTINGS, VAULT_JOURNAL_KEY]))) throw new Error(VAULT_NOT_ON_DISK);
  }

  // The caller's last word before anything is written: the dialogs show
  // the new recovery key there and answer whether the user holds it.
  async function confirmCommit(options) {
    const confirm = isPlainObject(options) && typeof options.beforeCommit === 'function' ? options.beforeCommit : null;
    if (confirm && !(await confirm())) throw new Error(VAULT_KEY_NOT_HELD);
  }

  // Merges fields into the settings copy (when guard(record) allows) and
  // stores the record together with `alongside`, in one store call queued
  // with the other settings writes. Answers whether all reached a tier,
  // or null when the guard refused.
  async function storeWithSettings(fields, alongside, guard, options) {
    const base = await loadSettingsCopy();
    const current = settingsCopy || base;
    if (guard && !guard(current)) return null;
    settingsCopy = chosenNow(Object.assign({}, current, clone(fields)), Object.keys(fields));
    const snapshot = clone(settingsCopy);
    const write = settingsQueue.then(() => storeSettingsItems(alongside, snapshot, options));
    settingsQueue = write.catch((err) => console.warn('saveSettings error:', err));
    return write;
  }

  // Stores a vault change (change.kind names it): vault fields, note and
  // trash patches. The journal goes first, before the caller's last word
  // (options.beforeCommit, see confirmCommit), so a stop from the moment
  // the new key is shown is settled and told at the next start. Then the
  // notes and trash, then the vault record and the settings: the change
  // counts as made once the vault record is on disk. A failure before that
  // puts memory, tiers and journal back as they were (what the disk holds
  // at the start, see requireOnDisk) and throws.
  async function commitVaultChange(change, notes, trash, options) {
    const before = clone(await loadSettingsCopy());
    const previous = {};
    Object.keys(change.fields).forEach((k) => { previous[k] = before[k] === undefined ? null : before[k]; });
    const values = vaultChangeValues(change, notes, trash);
    const journal = Object.assign({ version: VAULT_JOURNAL_VERSION }, change);
    const keys = Object.keys(values).concat(K.VAULT, K.SETTINGS);
    try {
      if (!((await storageSet({ [VAULT_JOURNAL_KEY]: journal })) && (await onDisk([VAULT_JOURNAL_KEY])))) {
        throw new Error('the journal did not reach the disk');
      }
    } catch (err) {
      console.warn('A vault change was not stored:', err);
      await dropVaultJournal();
      throw new Error(VAULT_NOT_STORED);
    }
    try {
      await confirmCommit(options);
    } catch (err) {
      await dropVaultJournal();
      throw err;
    }
    try {
      const stored = await storeWithSettings(change.fields, values, null, { dependent: true });
      if (!stored || !(await onDisk(keys))) throw new Error('the change did not reach the disk');
    } catch (err) {
      console.warn('A vault change was not stored and is undone:', err);
      const written = await writtenKeys(keys);
      await undoVaultChange(previous, values, notes, trash, true, written);
      throw new Error(VAULT_NOT_STORED);
    }
    await dropVaultJournal();
  }

  async function dropVaultJournal() {
    try {
      await activeStore().remove([VAULT_JOURNAL_KEY]);
    } catch (err) {
      // The next start finds it and settles it the same way.
      console.warn('The vault journal could not be removed:', err);
    }
  }

  // Of keys, those whose latest write reached a tier.
  async function writtenKeys(keys) {
    const stored = await Promise.all(keys.map((key) => (latestRun.has(key) ? latestRun.get(key).catch(() => false) : false)));
    return keys.filter((key, i) => stored[i] !== false);
  }

  // The arrays and vault fields as they were, in memory and in the tiers.
  // The journal goes once every value the change had written is stored
  // again: until then the next start undoes the change from it.
  async function undoVaultChange(previous, values, notes, trash, journaled, written) {
    if (settingsCopy) settingsCopy = Object.assign({}, settingsCopy, clone(previous));
    const back = {};
    if (values[K.NOTES]) back[K.NOTES] = notes;
    if (values[K.TRASH]) back[K.TRASH] = trash;
    try {
      await storeWithSettings(previous, back);
    } catch (err) {
      console.warn('The state before a vault change could not be stored again:', err);
      return;
    }
    const restored = await writtenKeys(written);
    if (journaled && restored.length === written.length) await dropVaultJournal();
  }

  function noteLabel(note) {
    return nonEmptyText(note.title) ? note.title.trim() : UNTITLED;
  }

  function hasCipherText(note) {
    return isPlainObject(note) && note.isLocked && isPlainObject(note.lockMetadata) && Boolean(note.lockMetadata.cipherText);
  }

  // A locked note's body: the unlocked copy (it holds the latest edits),
  // else its cipher text opened with key.
  async function lockedBody(engine, note, key) {
    const cached = engine.getDecryptedContent(note.id);
    if (cached !== null && cached !== undefined) return cached;
    try {
      return await engine.decryptText(note.lockMetadata.cipherText, note.lockMetadata.iv, key);
    } catch (err) {
      throw new Error('The locked note "' + noteLabel(note) + '" could not be decrypted; nothing was changed.');
    }
  }

  // Patches for every locked note of list with a cipher text: to(body) gives
  // the new fields. Nothing is written here, so a failure changes nothing.
  async function lockedNotePatches(engine, list, key, to) {
    const patches = [];
    for (const note of list) {
      if (!hasCipherText(note)) continue;
      const body = await lockedBody(engine, note, key);
      const back = { isLocked: note.isLocked, content: note.content, lockMetadata: note.lockMetadata };
      patches.push({ id: note.id, from: lockFingerprint(note), to: await to(body), back });
    }
    return patches;
  }

  // The settings of a vault under a new password. The envelope is wrapped
  // here, before anything is written: a failed wrap fails the workflow, so
  // no recovery key is shown that opens nothing.
  async function newVaultFields(engine, password, hint, recoveryKey, failure) {
    let made;
    try {
      made = await engine.createVaultSecrets(password, recoveryKey);
    } catch (err) {
      console.warn('Failed to wrap recovery key envelope:', err);
      throw new Error(failure);
    }
    const fields = Object.assign({ vaultEnabled: true, vaultRecoveryEnvelope: null }, made.fields, { vaultHint: trimmedHint(hint) });
    return { made, fields };
  }

  // New salt, verifier and key; every locked note (trash included) sealed
  // again under the new key; the new envelope when a recovery key is given.
  // The old envelope would open the old key only, so it goes without one.
  async function replaceVaultKey(engine, oldKey, settings, password, hint, recoveryKey, options) {
    const { made, fields } = await newVaultFields(engine, password, hint, recoveryKey, 'The new password could not be set up; nothing was changed.');
    const notes = await loadNotes([K.NOTES]);
    const trash = await readList(K.TRASH, true);
    const now = Date.now();
    const seal = async (body) => {
      const sealed = await engine.encryptText(body, made.key);
      return { lockMetadata: { iv: sealed.iv, cipherText: sealed.cipherText, lockedAt: now } };
    };
    const notePatches = await lockedNotePatches(engine, notes, oldKey, seal);
    const trashPatches = await lockedNotePatches(engine, trash, oldKey, seal);
    const change = { kind: 'password', settingsFrom: settings.vaultSalt, fields, notes: notePatches, trash: trashPatches };
    await commitVaultChange(change, notes, trash, options);
    engine.setActiveMasterKey(made.key);
    return {
      success: true,
      reEncryptedCount: notePatches.length + trashPatches.length,
      newSalt: made.fields.vaultSalt,
      newCheckHash: made.fields.vaultCheckHash,
    };
  }

  async function isVaultConfigured() {
    return isVaultConfiguredIn(await api().getSettings());
  }

  // Locked notes (trash included) that no vault here can open: the vault
  // that sealed them is not configured.
  async function lockedNotesWithoutVault() {
    if (isVaultConfiguredIn(await readSettings())) return 0;
    const notes = await api().getNotes();
    const trash = await readList(K.TRASH);
    return notes.concat(trash).filter(hasCipherText).length;
  }

  function vaultLostText(count) {
    return (count === 1 ? '1 locked note was' : count + ' locked notes were') + ' sealed by a Master Vault whose record'
      + ' could not be read, so a new password would never open ' + (count === 1 ? 'it' : 'them') + '. To open '
      + (count === 1 ? 'it' : 'them') + ', restore a backup made while ' + (count === 1 ? 'it was' : 'they were')
      + ' locked (Preferences → Manual Backup & Restore → Restore Backup). To start a new vault without '
      + (count === 1 ? 'it' : 'them') + ', delete ' + (count === 1 ? 'it' : 'them') + ' and empty the Trash first.';
  }

  // Why no new vault may be set up now (a text the page shows), or null.
  async function vaultSetupProblem() {
    const count = await lockedNotesWithoutVault();
    return count ? vaultLostText(count) : null;
  }

  // options.beforeCommit (here and in the workflows that make a new
  // recovery key): see confirmCommit.
  async function setMasterVault(password, hint, recoveryKey, options) {
    if (!password) throw new Error('Password is required');
    const engine = vaultEngine('VaultEngine is not available');
    await flushPageEdits();
    await requireOnDisk();
    const problem = await vaultSetupProblem();
    if (problem) throw new Error(problem);
    const { made, fields } = await newVaultFields(engine, password, hint, recoveryKey, 'The Master Vault could not be set up; nothing was changed.');
    await commitVaultChange({ kind: 'setup', fields }, null, null, options);
    engine.setActiveMasterKey(made.key);
    return { salt: fields.vaultSalt, checkHash: fields.vaultCheckHash, recoveryEnvelope: fields.vaultRecoveryEnvelope };
  }

  // Stores the slow verifier of an old-format vault, once, while its salt
  // is still the one it was made for.
  async function upgradeVaultVerifier(fields) {
    const engine = window.QorVaultEngine;
    if (!engine || !isPlainObject(fields) || !fields.vaultSalt) return false;
    const upgrade = {
      vaultCheckHash: fields.vaultCheckHash, vaultKdf: fields.vaultKdf, vaultKdfIterations: fields.vaultKdfIterations,
    };
    const stored = await storeWithSettings(upgrade, {},
      (record) => record.vaultSalt === fields.vaultSalt && record.vaultKdf !== engine.VAULT_KDF);
    return Boolean(stored);
  }

  async function verifyMasterVault(password) {
    const engine = window.QorVaultEngine;
    if (!engine || typeof engine.openVault !== 'function') return false;
    const settings = await api().getSettings();
    const opened = await engine.openVault(password, settings);
    if (!opened) return false;
    engine.setActiveMasterKey(opened.key);
    if (opened.upgrade) await upgradeVaultVerifier(opened.upgrade);
    return true;
  }

  async function changeMasterPassword(currentPassword, newPassword, newHint, newRecoveryKey, options) {
    await flushPageEdits();
    return serialized([K.NOTES, K.TRASH], async () => {
      if (!currentPassword) throw new Error('Current master password is required.');
      const engine = vaultEngine('VaultEngine not found.');
      if (!newPassword || String(newPassword).length < engine.MIN_PASSWORD_LENGTH) {
        throw new Error('New password must be at least ' + engine.MIN_PASSWORD_LENGTH + ' characters.');
      }
      const settings = clone(await loadSettingsCopy());
      if (!isVaultConfiguredIn(settings)) throw new Error('Master vault is not currently configured.');
      await requireOnDisk();
      const opened = await engine.openVault(currentPassword, settings);
      if (!opened) throw new Error('Current master password is incorrect.');
      return replaceVaultKey(engine, opened.key, settings, newPassword, newHint, newRecoveryKey, options);
    });
  }

  async function setNewPasswordAfterRecovery(newPassword, newHint, newRecoveryKey, options) {
    await flushPageEdits();
    return serialized([K.NOTES, K.TRASH], async () => {
      const engine = vaultEngine('VaultEngine not found.');
      if (!newPassword || String(newPassword).length < engine.MIN_PASSWORD_LENGTH) {
        throw new Error('New password must be at least ' + engine.MIN_PASSWORD_LENGTH + ' characters or digits.');
      }
      const key = engine.getActiveMasterKey();
      if (!key) throw new Error('Active session key missing. Please unlock with recovery key first.');
      await requireOnDisk();
      const settings = clone(await loadSettingsCopy());
      return replaceVaultKey(engine, key, settings, newPassword, newHint, newRecoveryKey, options);
    });
  }

  async function removeMasterVault(currentPassword) {
    await flushPageEdits();
    return serialized([K.NOTES, K.TRASH], async () => {
      if (!currentPassword) throw new Error('Current master password is required.');
      const settings = clone(await loadSettingsCopy());
      if (!isVaultConfiguredIn(settings)) throw new Error('Master vault is not currently enabled.');
      const engine = vaultEngine('VaultEngine not found.');
      await requireOnDisk();
      const opened = await engine.openVault(currentPassword, settings);
      if (!opened) throw new Error('Current master password is incorrect.');
      const notes = await loadNotes([K.NOTES]);
      const trash = await readList(K.TRASH, true);
      const open = (body) => ({ content: body, isLocked: false, lockMetadata: null });
      const notePatches = await lockedNotePatches(engine, notes, opened.key, open);
      const trashPatches = await lockedNotePatches(engine, trash, opened.key, open);
      await commitVaultChange({ kind: 'removal', settingsFrom: settings.vaultSalt, fields: CLEARED_VAULT, notes: notePatches, trash: trashPatches }, notes, trash);
      engine.lockAllNotesNow();
      return { success: true, unlockedCount: notePatches.length + trashPatches.length };
    });
  }

  async function resetMasterVault(options) {
    const erase = !(isPlainObject(options) && options.eraseLockedNotes === false);
    await flushPageEdits();
    return serialized([K.NOTES, K.TRASH], async () => {
      await requireOnDisk();
      const settings = clone(await loadSettingsCopy());
      const notes = erase ? await loadNotes([K.NOTES]) : [];
      const trash = erase ? await readList(K.TRASH, true) : [];
      const erased = (list) => list.map((n, at) => ({ n, at })).filter(({ n }) => isPlainObject(n) && n.isLocked)
        .map(({ n, at }) => ({ id: n.id, from: lockFingerprint(n), to: null, back: n, at }));
      const change = { kind: 'reset', settingsFrom: settings.vaultSalt, fields: CLEARED_VAULT, notes: erased(notes), trash: erased(trash) };
      const remaining = notes.filter((n) => !n.isLocked);
      if (erase && !remaining.length) change.welcome = (await createNote({ title: WELCOME_TITLE, content: '' }, Date.now())).note;
      await commitVaultChange(change, notes, trash);
      if (erase && (change.notes.length || change.welcome)) {
        const active = await api().getActiveNoteId();
        if (!remaining.some((n) => sameId(n.id, active))) await api().setActiveNoteId((remaining[0] || change.welcome).id);
      }
      const engine = window.QorVaultEngine;
      if (engine && typeof engine.lockAllNotesNow === 'function') engine.lockAllNotesNow();
      return { success: true, erasedCount: change.notes.length + change.trash.length };
    });
  }

  async function recoverMasterVaultWithKey(recoveryKey) {
    if (!recoveryKey) throw new Error('Recovery key is required.');
    const settings = await api().getSettings();
    if (!isPlainObject(settings.vaultRecoveryEnvelope)) {
      throw new Error((await vaultSetupProblem()) || 'No recovery key envelope registered for this vault.');
    }
    const engine = vaultEngine('VaultEngine not found.');
    const key = await engine.unwrapMasterKeyWithRecoveryKey(settings.vaultRecoveryEnvelope, recoveryKey);
    engine.setActiveMasterKey(key);
    await api().saveNote({
      title: RECOVERY_NOTE_TITLE,
      content: [
        '# Master Vault Emergency Recovery',
        '',
        'Your Master Vault was successfully unlocked using your **20-Character Emergency Recovery Key** on ' + new Date().toLocaleString() + '.',
        '',
        '> [!IMPORTANT]',
        '> For optimal security, please open **Settings → Privacy & Note Lock → Change Master Password** now to set a fresh Master Password and generate a new Emergency Recovery Key.',
      ].join('\n'),
    });
    return { success: true, key };
  }

  async function lockNoteById(id) {
    await flushPageEdits();
    const note = await api().getNoteById(id);
    if (!note) return null;
    const settings = await api().getSettings();
    if (!settings.vaultEnabled) throw new Error('Master vault is not enabled');
    const engine = vaultEngine('VaultEngine not found');
    const key = engine.getActiveMasterKey();
    if (!key) throw new Error('Master vault is locked; enter password first');
    const cached = engine.getDecryptedContent(note.id);
    const body = nonEmptyText(note.content) ? note.content : (cached || '');
    const sealed = await engine.encryptText(body, key);
    engine.lockNoteNow(note.id);
    return api().saveNote({
      id: note.id, isLocked: true, content: '', lockMetadata: { iv: sealed.iv, cipherText: sealed.cipherText, lockedAt: Date.now() },
    });
  }

  async function removeNoteLockById(id) {
    await flushPageEdits();
    const note = await api().getNoteById(id);
    if (!note || !note.isLocked) return note;
    const engine = vaultEngine('VaultEngine not found');
    const key = engine.getActiveMasterKey();
    if (!key) throw new Error('Master vault is locked; enter password first');
    const body = isPlainObject(note.lockMetadata) ? await lockedBody(engine, note, key) : (engine.getDecryptedContent(note.id) || '');
    const saved = await api().saveNote({
      id: note.id, title: note.title, tags: note.tags, isLocked: false, content: body, lockMetadata: null,
    });
    engine.lockNoteNow(note.id);
    return saved;
  }

  Object.assign(QorStorage, {
    isVaultConfigured,
    vaultSetupProblem,
    setMasterVault,
    verifyMasterVault,
    upgradeVaultVerifier,
    changeMasterPassword,
    resetMasterVault,
    recoverMasterVaultWithKey,
    removeMasterVault,
    setNewPasswordAfterRecovery,
    lockNoteById,
    removeNoteLockById,
  });

  // ---- Folders ----

  const SEED_FOLDERS = Object.freeze([
    Object.freeze({ id: 'general', name: 'General', parentId: null, createdAt: 0 }),
    Object.freeze({ id: 'folder-project', name: 'Project', parentId: null, createdAt: 1 }),
    Object.freeze({ id: 'folder-work', name: 'Work', parentId: null, createdAt: 2 }),
  ]);

  function seedFolders() {
    return SEED_FOLDERS.map((f) => Object.assign({}, f));
  }

  function isGeneralFolder(folder) {
    return Boolean(folder) && (folder.id === 'general' || lower(folder.name) === 'general');
  }

  // General keeps its id, its name and its place at the root, whatever a
  // backup file said of it.
  function asGeneralFolder(folder) {
    if (!folder || folder.id !== 'general' || (folder.name === 'General' && !folder.parentId)) return folder;
    return Object.assign({}, folder, { name: 'General', parentId: null });
  }

  // Not over defaults standing in for damaged settings: that write would
  // make them count as the user's at the next start.
  function markFoldersInitialized() {
    return readChosenSettings(['foldersInitialized']).then(() => api().saveSettings({ foldersInitialized: true }))
      .catch((err) => console.warn('Could not record that the seed folders were added:', err));
  }

  async function loadFolderList() {
    const stored = await readValue(K.FOLDERS);
    if (stored !== undefined && !Array.isArray(stored)) throw new Error('stored folders are not a list');
    if (!stored || stored.length === 0) {
      const seeds = seedFolders();
      return { value: seeds, writes: { [K.FOLDERS]: seeds }, after: markFoldersInitialized };
    }
    let folders = stored.map(asGeneralFolder);
    let changed = folders.some((f, i) => f !== stored[i]);
    if (!folders.some(isGeneralFolder)) {
      folders = [seedFolders()[0]].concat(folders);
      changed = true;
    }
    let after = null;
    // Unreadable or damaged settings add nothing: the user may have removed these folders.
    const settings = folders.length === 1 && isGeneralFolder(folders[0])
      ? await readChosenSettings(['foldersInitialized']).catch((err) => { console.warn('Seed folders not added:', err); return null; })
      : null;
    if (settings && !settings.foldersInitialized) {
      folders = folders.concat(seedFolders().slice(1));
      changed = true;
      after = markFoldersInitialized;
    }
    return { value: folders, writes: changed ? { [K.FOLDERS]: folders } : null, after };
  }

  const loadFolders = seededCollection(K.FOLDERS, loadFolderList, seedFolders, 'Failed to load folders:');

  function getFolders() {
    return loadFolders([], false);
  }

  async function getFolderById(id) {
    return (await api().getFolders()).find((f) => f && sameId(f.id, id)) || null;
  }

  function getFolderPath(ref, folders) {
    if (!ref || ref === 'general') return 'General';
    const list = Array.isArray(folders) ? folders.filter(Boolean) : [];
    let folder = list.find((f) => sameId(f.id, ref)) || list.find((f) => f.name === ref);
    if (!folder) return 'General';
    const names = [];
    const passed = new Set();
    while (folder && !passed.has(String(folder.id))) {
      passed.add(String(folder.id));
      names.unshift(folder.name);
      const parentId = folder.parentId;
      folder = parentId ? list.find((f) => sameId(f.id, parentId)) : null;
    }
    return names.join(' / ');
  }

  // The folder's id and the ids of every folder below it, as text,
  // synchronous; a loop in the stored parents ends the walk.
  function getFolderDescendantIds(id, folders) {
    const list = Array.isArray(folders) ? folders.filter(Boolean) : [];
    const ids = idSet([id]);
    let grew = true;
    while (grew) {
      grew = false;
      list.forEach((f) => {
        if (f.parentId && ids.has(String(f.parentId)) && !ids.has(String(f.id))) { ids.add(String(f.id)); grew = true; }
      });
    }
    return ids;
  }

  function trimmedName(name) {
    return typeof name === 'string' ? name.trim() : '';
  }

  function createFolder(name, parentId) {
    const clean = trimmedName(name);
    if (!clean) return Promise.resolve(null);
    return serialized([K.FOLDERS], async () => {
      const folders = await loadFolders([K.FOLDERS], true);
      const parent = parentId || null;
      const sibling = folders.find((f) => (f.parentId || null) === parent && lower(f.name) === clean.toLowerCase());
      if (sibling) return sibling;
      const folder = { id: generateId('folder'), name: clean, parentId: parent, createdAt: Date.now() };
      await commit({ [K.FOLDERS]: folders.concat([folder]) });
      return folder;
    });
  }

  // A note belongs to a folder by its id. Only a note whose folder id
  // names no folder (older data kept the name alone) is matched by name,
  // so two folders of one name never take each other's notes.
  function noteInFolder(note, folder, ids, folderIds) {
    if (ids.has(String(note.folderId))) return true;
    const nameOnly = !folderIds.has(String(note.folderId)) || (note.folderId === 'general' && note.folder !== 'General');
    return nameOnly && note.folder === folder.name;
  }

  function renameFolder(id, newName) {
    const clean = trimmedName(newName);
    if (!id || id === 'general' || !clean) return Promise.resolve(null);
    return serialized([K.FOLDERS, K.NOTES], async () => {
      const folders = await loadFolders([K.FOLDERS], true);
      const index = folders.findIndex((f) => sameId(f.id, id));
      if (index < 0) return null;
      const folder = Object.assign({}, folders[index], { name: clean, updatedAt: Date.now() });
      const notes = await loadNotes([K.NOTES]);
      const folderIds = idSet(folders.map((f) => f.id));
      let changed = false;
      const moved = notes.map((n) => {
        if (!noteInFolder(n, folders[index], idSet([id]), folderIds)) return n;
        changed = true;
        return Object.assign({}, n, { folder: clean, folderId: id });
      });
      const items = changed ? { [K.NOTES]: moved } : {};
      items[K.FOLDERS] = replaceAt(folders, index, folder);
      await commit(items);
      return folder;
    });
  }

  function deleteFolder(id) {
    if (!id || id === 'general') return Promise.resolve(false);
    return serialized([K.FOLDERS, K.NOTES], async () => {
      const folders = await loadFolders([K.FOLDERS], true);
      const folder = folders.find((f) => sameId(f.id, id));
      if (!folder) return false;
      const ids = getFolderDescendantIds(id, folders);
      const notes = await loadNotes([K.NOTES]);
      const folderIds = idSet(folders.map((f) => f.id));
      const now = Date.now();
      let changed = false;
      const moved = notes.map((n) => {
        if (!noteInFolder(n, folder, ids, folderIds)) return n;
        changed = true;
        return Object.assign({}, n, { folderId: 'general', folder: 'General', updatedAt: now });
      });
      const items = changed ? { [K.NOTES]: moved } : {};
      items[K.FOLDERS] = folders.filter((f) => !ids.has(String(f.id)));
      await commit(items);
      return true;
    });
  }

  // Nests a folder under another (null: the root). Refused (null): General,
  // an unknown folder or parent, the folder itself or one below it as the
  // parent, and a parent already holding a folder of that name.
  function moveFolder(id, parentId) {
    if (!id || id === 'general') return Promise.resolve(null);
    return serialized([K.FOLDERS], async () => {
      const folders = await loadFolders([K.FOLDERS], true);
      const index = folders.findIndex((f) => sameId(f.id, id));
      if (index < 0) return null;
      const parent = parentId || null;
      if (parent !== null && !folders.some((f) => sameId(f.id, parent))) return null;
      if (parent !== null && getFolderDescendantIds(id, folders).has(String(parent))) return null;
      const name = lower(trimmedName(folders[index].name));
      if (folders.some((f) => !sameId(f.id, id) && (f.parentId || null) === parent && lower(trimmedName(f.name)) === name)) return null;
      const folder = Object.assign({}, folders[index], { parentId: parent, updatedAt: Date.now() });
      await commit({ [K.FOLDERS]: replaceAt(folders, index, folder) });
      return folder;
    });
  }

  function moveNoteToFolder(noteId, ref) {
    return serialized([K.NOTES], async () => {
      const notes = await loadNotes([K.NOTES]);
      const index = notes.findIndex((n) => sameId(n.id, noteId));
      if (index < 0) return null;
      // Folders that cannot be read stop the move rather than send the note to General.
      const folders = await loadFolders([], true);
      const target = folders.find((f) => sameId(f.id, ref) || (typeof ref === 'string' && lower(f.name) === ref.toLowerCase()))
        || folders.find((f) => f.id === 'general') || SEED_FOLDERS[0];
      const note = Object.assign({}, notes[index], { folderId: target.id, folder: target.name, updatedAt: Date.now() });
      await commit({ [K.NOTES]: replaceAt(notes, index, note) });
      return note;
    });
  }

  // ---- Task lists ----

  const DEFAULT_TASK_LISTS = Object.freeze([
    Object.freeze({ id: 'general', name: 'General', color: '#6366f1', icon: 'list', createdAt: 0 }),
    Object.freeze({ id: 'list-work', name: 'Work', color: '#3b82f6', icon: 'briefcase', createdAt: 1 }),
    Object.freeze({ id: 'list-personal', name: 'Personal', color: '#10b981', icon: 'user', createdAt: 2 }),
  ]);

  function seedTaskLists() {
    return DEFAULT_TASK_LISTS.map((l) => Object.assign({}, l));
  }

  async function loadTaskListArray() {
    const stored = await readValue(K.TASK_LISTS);
    if (stored !== undefined && !Array.isArray(stored)) throw new Error('stored task lists are not a list');
    if (!stored || stored.length === 0) {
      const seeds = seedTaskLists();
      return { value: seeds, writes: { [K.TASK_LISTS]: seeds } };
    }
    if (stored.some(isGeneralFolder)) return { value: stored };
    const lists = [seedTaskLists()[0]].concat(stored);
    return { value: lists, writes: { [K.TASK_LISTS]: lists } };
  }

  const loadTaskLists = seededCollection(K.TASK_LISTS, loadTaskListArray, seedTaskLists, 'Failed to load task lists:');

  function getTaskLists() {
    return loadTaskLists([], false);
  }

  async function getTaskListById(id) {
    return (await api().getTaskLists()).find((l) => l && sameId(l.id, id)) || null;
  }

  function createTaskList(name, color, icon) {
    const clean = trimmedName(name);
    if (!clean) return Promise.resolve(null);
    return serialized([K.TASK_LISTS], async () => {
      const lists = await loadTaskLists([K.TASK_LISTS], true);
      const list = { id: generateId('list'), name: clean, color: color || '#6366f1', icon: icon || 'list', createdAt: Date.now() };
      await commit({ [K.TASK_LISTS]: lists.concat([list]) });
      return list;
    });
  }

  function renameTaskList(id, newName) {
    const clean = trimmedName(newName);
    if (!clean) return Promise.resolve(null);
    return serialized([K.TASK_LISTS], async () => {
      const lists = await loadTaskLists([K.TASK_LISTS], true);
      const index = lists.findIndex((l) => sameId(l.id, id));
      if (index < 0) return null;
      const list = Object.assign({}, lists[index], { name: clean });
      await commit({ [K.TASK_LISTS]: replaceAt(lists, index, list) });
      return list;
    });
  }

  function deleteTaskList(id) {
    if (id === 'general') return Promise.resolve(false);
    return serialized([K.TASK_LISTS, K.TASKS], async () => {
      const lists = await loadTaskLists([K.TASK_LISTS], true);
      const tasks = await loadTasksForChange();
      let moved = false;
      const next = tasks.map((t) => {
        if (!t || !sameId(t.listId, id)) return t;
        moved = true;
        return Object.assign({}, t, { listId: 'general' });
      });
      const items = { [K.TASK_LISTS]: lists.filter((l) => !sameId(l.id, id)) };
      if (moved) items[K.TASKS] = next;
      await commit(items);
      return true;
    });
  }

  // ---- Templates ----

  const NOTE_TEMPLATES = Object.freeze([
    Object.freeze({
      id: 'blank', title: 'Blank Note', icon: '📝', description: 'Fresh, clean canvas for your thoughts',
      defaultTitle: 'Untitled Note', content: '',
    }),
    Object.freeze({
      id: 'meeting', title: 'Meeting Notes', icon: '📋', description: 'Date, attendees, agenda, and action items',
      defaultTitle: 'Meeting Notes',
      content: [
        '# Meeting Notes: [Topic]', '',
        '**Date:** {DATE}', '**Attendees:** [Names]', '',
        '### 🎯 Objectives', '- [ ] Goal 1', '- [ ] Goal 2', '',
        '### 💬 Discussion Points', '- Point 1', '- Point 2', '',
        '### ✅ Action Items', '- [ ] Follow up on deliverables', '- [ ] Schedule the next sync', '',
      ].join('\n'),
    }),
    Object.freeze({
      id: 'standup', title: 'Daily Standup', icon: '⚡', description: 'Yesterday, today, and blockers checklist',
      defaultTitle: 'Daily Standup',
      content: [
        '# Standup: {DATE}', '',
        "### ⏪ What I Did Yesterday", '- Finished...', '- Reviewed...', '',
        "### ⏩ What I'm Doing Today", '- Working on...', '- Pairing on...', '',
        '### 🚧 Blockers / Notes', '- None currently', '',
      ].join('\n'),
    }),
    Object.freeze({
      id: 'weekly', title: 'Weekly Planner', icon: '🎯', description: 'Top 3 priorities and daily schedule',
      defaultTitle: 'Weekly Planner',
      content: [
        '# Weekly Plan: Week of {DATE}', '',
        '### 🌟 Top 3 Priorities', '1. ', '2. ', '3. ', '',
        '### 📅 Daily Schedule', '- **Monday:**', '- **Tuesday:**', '- **Wednesday:**', '- **Thursday:**', '- **Friday:**', '',
        '### 💡 Weekly Reflection', '- What went well:', '- Improvements for next week:', '',
      ].join('\n'),
    }),
    Object.freeze({
      id: 'brainstorm', title: 'Project Brainstorm', icon: '💡',
      description: 'Value proposition, key features, and research links', defaultTitle: 'Project Brainstorm',
      content: [
        '# Project: [Project Name]', '#ideas', '',
        '> [!IDEA] Core Value Proposition', '> Describe the project in one or two sentences.', '',
        '### ✨ Key Features', '- [ ] Must-have capability 1', '- [ ] Must-have capability 2', '- [ ] Nice-to-have feature', '',
        '### 🔗 Research & References', '- Link 1', '- Link 2', '',
      ].join('\n'),
    }),
  ]);

  function starterById(id) {
    return NOTE_TEMPLATES.find((t) => sameId(t.id, id)) || null;
  }

  function getTemplates() {
    return NOTE_TEMPLATES.map((t) => Object.assign({}, t));
  }

  async function readOrWarn(key, read, empty, warning) {
    try { return await read(key); } catch (err) { console.warn(warning, err); return empty; }
  }

  function getCustomTemplates() {
    return readOrWarn(K.CUSTOM_TEMPLATES, readList, [], 'Failed to load custom templates:');
  }

  function getStarterOverrides() {
    return readOrWarn(K.STARTER_OVERRIDES, readMap, {}, 'Failed to load starter overrides:');
  }

  function getDeletedStarterIds() {
    return readOrWarn(K.DELETED_STARTERS, readList, [], 'Failed to load deleted starters:');
  }

  function editedStarter(starter, edit) {
    return Object.assign({}, starter, edit, { isEditedStarter: true });
  }

  async function getAllTemplates() {
    const [overrides, hidden, custom] = await Promise.all([getStarterOverrides(), getDeletedStarterIds(), getCustomTemplates()]);
    const starters = NOTE_TEMPLATES.filter((t) => hidden.indexOf(t.id) < 0)
      .map((t) => (isPlainObject(overrides[t.id]) ? editedStarter(t, overrides[t.id]) : Object.assign({}, t)));
    return starters.concat(custom);
  }

  function text(value, fallback) {
    return value === undefined || value === null || value === '' ? fallback : String(value);
  }

  function templateTooLong(template) {
    return textTooLong(template.content, 'The template was not saved: its text') || textTooLong(template.title, 'The template was not saved: its title');
  }

  function saveTemplate(template) {
    if (!isPlainObject(template)) return Promise.resolve(null);
    if (templateTooLong(template)) return Promise.reject(templateTooLong(template));
    const starter = starterById(template.id);
    if (!starter) return api().saveCustomTemplate(template);
    return serialized([K.STARTER_OVERRIDES, K.DELETED_STARTERS], async () => {
      const title = text(template.title, starter.title).trim();
      const edit = {
        title,
        icon: text(template.icon, starter.icon).trim() || '📋',
        description: template.description !== undefined ? text(template.description, '').trim() : starter.description,
        defaultTitle: text(template.defaultTitle, title).trim(),
        content: template.content !== undefined ? template.content : starter.content,
        updatedAt: Date.now(),
      };
      const hidden = await readList(K.DELETED_STARTERS, true);
      const overrides = await readMap(K.STARTER_OVERRIDES, true);
      const items = {};
      if (hidden.indexOf(starter.id) >= 0) items[K.DELETED_STARTERS] = hidden.filter((id) => id !== starter.id);
      items[K.STARTER_OVERRIDES] = Object.assign({}, overrides, { [starter.id]: edit });
      await commit(items);
      return editedStarter(starter, edit);
    });
  }

  // "custom_" and the time, with a counter when that id is taken, so two
  // templates made in one millisecond do not replace each other.
  function newCustomId(list, now) {
    const base = 'custom_' + now;
    let id = base;
    for (let n = 1; list.some((t) => t && sameId(t.id, id)); n += 1) id = base + '_' + n;
    return id;
  }

  function saveCustomTemplate(template) {
    const given = isPlainObject(template) ? template : {};
    if (templateTooLong(given)) return Promise.reject(templateTooLong(given));
    return serialized([K.CUSTOM_TEMPLATES], async () => {
      const list = await readList(K.CUSTOM_TEMPLATES, true);
      const now = Date.now();
      const title = text(given.title, 'Untitled Template').trim();
      const saved = {
        id: given.id || newCustomId(list, now),
        title,
        icon: text(given.icon, '📋').trim() || '📋',
        description: text(given.description, '').trim(),
        defaultTitle: title,
        content: given.content === undefined || given.content === null ? '' : given.content,
        isCustom: true,
        createdAt: given.createdAt || now,
      };
      const index = list.findIndex((t) => t && sameId(t.id, saved.id));
      await commit({ [K.CUSTOM_TEMPLATES]: index >= 0 ? replaceAt(list, index, saved) : list.concat([saved]) });
      return saved;
    });
  }

  function deleteTemplate(id) {
    if (!id) return Promise.resolve(false);
    if (!starterById(id)) return api().deleteCustomTemplate(id);
    return serialized([K.DELETED_STARTERS], async () => {
      const hidden = await readList(K.DELETED_STARTERS, true);
      if (hidden.indexOf(id) < 0) await commit({ [K.DELETED_STARTERS]: hidden.concat([id]) });
      return true;
    });
  }

  function deleteCustomTemplate(id) {
    return serialized([K.CUSTOM_TEMPLATES], async () => {
      const list = await readList(K.CUSTOM_TEMPLATES, true);
      await commit({ [K.CUSTOM_TEMPLATES]: list.filter((t) => !(t && sameId(t.id, id))) });
      return true;
    });
  }

  async function hasModifiedStarters() {
    const [overrides, hidden] = await Promise.all([getStarterOverrides(), getDeletedStarterIds()]);
    return Object.keys(overrides).length > 0 || hidden.length > 0;
  }

  function resetStarterTemplates() {
    return serialized([K.STARTER_OVERRIDES, K.DELETED_STARTERS], async () => {
      await commit({ [K.STARTER_OVERRIDES]: {}, [K.DELETED_STARTERS]: [] });
      return true;
    });
  }

  async function createNoteFromTemplate(templateId) {
    const id = templateId === undefined ? 'blank' : templateId;
    const template = (await api().getAllTemplates()).find((t) => sameId(t.id, id)) || starterById('blank');
    const date = new Date().toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
    const content = String(template.content || '').split('{DATE}').join(date);
    const title = template.id === 'blank' ? UNTITLED : (template.defaultTitle || template.title) + ' - ' + date;
    return api().saveNote({ title, content });
  }

  // ---- Tasks ----

  // Drops elements without an id and repeats of an id, keeping the first.
  function repairTasks(tasks) {
    const seen = new Set();
    return tasks.filter((t) => {
      if (!t || t.id === undefined || t.id === null || t.id === '' || seen.has(String(t.id))) return false;
      seen.add(String(t.id));
      return true;
    });
  }

  // Takes old priority words ("!high", not the short "!p1") out of task texts.
  function cleanPriorityWords(tasks) {
    const md = taskTextRules();
    if (!md) return null;
    const oldWord = (word) => md.normalizePriority(word, { shortAliases: false }) !== null;
    let changed = false;
    const next = tasks.map((t) => {
      if (!md.findPriorityWords(t.text).some(oldWord)) return t;
      changed = true;
      const found = extractPriority(t.text);
      return Object.assign({}, t, { text: found.cleanText, priority: t.priority || found.priority });
    });
    return changed ? next : null;
  }

  async function loadTaskArray() {
    const found = await storageGet([K.TASKS, K.TASKS_INITIALIZED, K.SAMPLE_TASKS_CHECKED]);
    // null holds nothing to keep: it reads as an empty list.
    const stored = found[K.TASKS] === null ? [] : found[K.TASKS];
    const initialized = Boolean(found[K.TASKS_INITIALIZED]);
    if (stored === undefined) {
      if (initialized) return { value: [] };
      const seeds = seedSampleTasks();
      return { value: seeds, writes: { [K.TASKS]: seeds, [K.TASKS_INITIALIZED]: true, [K.SAMPLE_TASKS_CHECKED]: true } };
    }
    if (!Array.isArray(stored)) {
      // Never replaced by an empty list: it may be data a later version reads.
      console.warn('Stored tasks are not a list; they are left as they are');
      return { value: [], unreadable: true };
    }
    const writes = {};
    if (!initialized) writes[K.TASKS_INITIALIZED] = true;
    let tasks = repairTasks(stored);
    if (tasks.length !== stored.length) writes[K.TASKS] = tasks;
    const mended = correctSampleTexts(tasks);
    if (mended) writes[K.TASKS] = tasks = mended;
    // Older sample copies are brought up to date once: a priority the user
    // clears later stays cleared.
    const checkSamples = !found[K.SAMPLE_TASKS_CHECKED] && areSampleTasks(tasks);
    const migrated = checkSamples ? migrateSampleTasks(tasks) : null;
    if (checkSamples) writes[K.SAMPLE_TASKS_CHECKED] = true;
    if (migrated) {
      writes[K.TASKS] = migrated;
      tasks = migrated;
    } else {
      const cleaned = cleanPriorityWords(tasks);
      if (cleaned) writes[K.TASKS] = tasks = cleaned;
    }
    return { value: tasks, writes: Object.keys(writes).length ? writes : null };
  }

  // strict (for read-modify-write): a stored value that is not a list
  // stops the operation instead of being overwritten.
  async function loadTasks(held, strict) {
    const cached = tasksCache.get();
    if (cached) return cached;
    const generation = generationOf(K.TASKS);
    const read = await readWithRepair(K.TASKS, held, loadTaskArray);
    if (read.unreadable) {
      if (strict) throw storageUnavailableError([K.TASKS]);
      return read.value;
    }
    if (!read.pending) tasksCache.put(read.value, read.wrote ? generationOf(K.TASKS) : generation);
    return read.value;
  }

  function loadTasksForChange() {
    return loadTasks([K.TASKS], true);
  }

  function getTasks() {
    return loadTasks([]);
  }

  // Runs change(tasks, index, task) on the task with that id under the
  // tasks queue; change answers the new task, or undefined to write nothing.
  function changeTask(id, change) {
    return serialized([K.TASKS], async () => {
      const tasks = await loadTasksForChange();
      const index = tasks.findIndex((t) => sameId(t.id, id));
      if (index < 0) return undefined;
      const task = change(tasks[index]);
      if (task === undefined) return tasks[index];
      await commit({ [K.TASKS]: replaceAt(tasks, index, task) });
      return task;
    });
  }

  function givenText(value) {
    return value === undefined || value === null ? null : value;
  }

  function addTask(...args) {
    return reported('addTask', null, () => storeNewTask(...args));
  }

  function storeNewTask(text, sourceUrl, sourceTitle, dueDate, dueTime, hasAlarm, sourceNoteId, sourceNoteTitle, priority, listId) {
    const trimmed = typeof text === 'string' ? text.trim() : '';
    if (!trimmed) return Promise.resolve(null);
    const tooLong = textTooLong(trimmed, 'The task was not added: its text');
    if (tooLong) return Promise.reject(tooLong);
    return serialized([K.TASKS], async () => {
      const tasks = await loadTasksForChange();
      const lists = await loadTaskLists([], false);
      const byList = extractTaskList(trimmed, lists);
      const byDue = extractDueDate(byList.cleanText);
      const byPriority = extractPriority(byDue.cleanText);
      const named = typeof priority === 'string' && priority.trim() ? normalizePriority(priority) : byPriority.priority;
      const list = listId || 'general';
      const task = {
        id: generateId('task'),
        text: byPriority.cleanText,
        completed: false,
        createdAt: Date.now(),
        completedAt: null,
        dueDate: dueDate || byDue.dueDate || null,
        dueTime: dueTime || null,
        hasAlarm: Boolean(hasAlarm),
        priority: named || null,
        listId: list !== 'general' ? list : (byList.listId || list),
        sourceUrl: givenText(sourceUrl),
        sourceTitle: givenText(sourceTitle),
        sourceNoteId: givenText(sourceNoteId),
        sourceNoteTitle: sourceNoteTitle || (sourceNoteId && !sourceUrl ? givenText(sourceTitle) : null),
      };
      await commit({ [K.TASKS]: [task].concat(tasks) });
      return task;
    });
  }

  function toggleTask(id) {
    return reported('toggleTask', id, () => changeTask(id, (t) => Object.assign({}, t,
      { completed: !t.completed, completedAt: t.completed ? null : Date.now() })));
  }

  function historyEntry(task, archivedAt) {
    return Object.assign({}, task, { archivedAt });
  }

  function deleteTask(id) {
    return reported('deleteTask', id, () => serialized([K.TASKS, K.TASKS_HISTORY], async () => {
      const tasks = await loadTasksForChange();
      const task = tasks.find((t) => sameId(t.id, id));
      const remaining = tasks.filter((t) => !sameId(t.id, id));
      if (task && task.completed) {
        // Archived first; the removal is stored only once the entry is.
        const history = await readList(K.TASKS_HISTORY, true);
        const entries = [historyEntry(task, Date.now())].concat(history.filter((e) => !(e && sameId(e.id, id))));
        await commit({ [K.TASKS_HISTORY]: entries, [K.TASKS]: remaining }, MOVE);
      } else {
        await commit({ [K.TASKS]: remaining });
      }
      return remaining;
    }));
  }

  function updateTaskText(id, text) {
    const trimmed = typeof text === 'string' ? text.trim() : '';
    const tooLong = textTooLong(trimmed, 'The task was not changed: its text');
    if (tooLong) return Promise.reject(tooLong);
    return reported('updateTaskText', id, () => changeTask(id, (t) => {
      if (!trimmed) return undefined;
      const byDue = extractDueDate(trimmed);
      const byPriority = extractPriority(byDue.cleanText);
      const next = Object.assign({}, t, { text: byPriority.cleanText });
      if (byPriority.priority) next.priority = byPriority.priority;
      if (byDue.dueDate && !t.dueDate) next.dueDate = byDue.dueDate;
      return next;
    }));
  }

  const DUE_TAG_PATTERN = /(^|\s)@(today|tomorrow|yesterday|monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|wed|thu|fri|sat|sun|\d{4}-\d{2}-\d{2}|\d{1,2}[/-]\d{1,2})\b/gi;

  function stripDueTags(text) {
    return String(text || '').replace(DUE_TAG_PATTERN, ' ').replace(/\s+/g, ' ').trim();
  }

  function updateTaskDueDate(id, dueDate, dueTime, hasAlarm) {
    return reported('updateTaskDueDate', id, () => changeTask(id, (t) => Object.assign({}, t, {
      dueDate: dueDate || null,
      dueTime: dueTime || null,
      hasAlarm: Boolean(hasAlarm),
      text: stripDueTags(t.text),
    })));
  }

  function trimmedOrNull(value) {
    const clean = typeof value === 'string' ? value.trim() : '';
    return clean || null;
  }

  function updateTaskLink(id, url, title) {
    return reported('updateTaskLink', id, () => changeTask(id, (t) => Object.assign({}, t, {
      sourceUrl: trimmedOrNull(url),
      sourceTitle: trimmedOrNull(title) || trimmedOrNull(url),
    })));
  }

  function updateTaskPriority(id, priority) {
    const named = normalizePriority(priority, { shortAliases: false });
    return reported('updateTaskPriority', id, () => changeTask(id, (t) => Object.assign({}, t, { priority: named, text: extractPriority(t.text).cleanText })));
  }

  function updateTaskList(id, listId) {
    return reported('updateTaskList', id, () => changeTask(id, (t) => Object.assign({}, t, { listId: listId || 'general' })));
  }

  function moveTask(draggedId, targetId, placeAfter) {
    return serialized([K.TASKS], async () => {
      const tasks = await loadTasksForChange();
      if (!draggedId || !targetId || sameId(draggedId, targetId)) return tasks;
      const dragged = tasks.find((t) => sameId(t.id, draggedId));
      if (!dragged || !tasks.some((t) => sameId(t.id, targetId))) return tasks;
      const rest = tasks.filter((t) => !sameId(t.id, draggedId));
      const at = rest.findIndex((t) => sameId(t.id, targetId)) + (placeAfter ? 1 : 0);
      const next = rest.slice(0, at).concat([dragged], rest.slice(at));
      await commit({ [K.TASKS]: next });
      return next;
    });
  }

  function moveTaskToTop(id) {
    return serialized([K.TASKS], async () => {
      const tasks = await loadTasksForChange();
      const index = id ? tasks.findIndex((t) => sameId(t.id, id)) : -1;
      if (index <= 0) return tasks;
      const next = [tasks[index]].concat(tasks.filter((_, i) => i !== index));
      await commit({ [K.TASKS]: next });
      return next;
    });
  }

  function getTasksHistory() {
    return readList(K.TASKS_HISTORY);
  }

  function clearCompletedTasks() {
    return serialized([K.TASKS, K.TASKS_HISTORY], async () => {
      const tasks = await loadTasksForChange();
      const done = tasks.filter((t) => t.completed);
      const remaining = tasks.filter((t) => !t.completed);
      if (!done.length) {
        await commit({ [K.TASKS]: tasks });
        return { clearedCount: 0, remainingTasks: tasks };
      }
      const now = Date.now();
      const ids = idSet(done.map((t) => t.id));
      const history = (await readList(K.TASKS_HISTORY, true)).filter((e) => !(e && ids.has(String(e.id))));
      await commit({ [K.TASKS_HISTORY]: done.map((t) => historyEntry(t, now)).concat(history), [K.TASKS]: remaining }, MOVE);
      return { clearedCount: done.length, remainingTasks: remaining };
    });
  }

  // The task is written back before its history entry goes, and into
  // "general" when its list was deleted meanwhile.
  function restoreTaskFromHistory(id) {
    return reported('restoreTaskFromHistory', id, () => serialized([K.TASKS, K.TASKS_HISTORY], async () => {
      const history = await readList(K.TASKS_HISTORY, true);
      const index = history.findIndex((e) => e && sameId(e.id, id));
      if (index < 0) return null;
      const task = Object.assign({}, history[index], { completed: false, completedAt: null });
      delete task.archivedAt;
      // Lists that cannot be read leave the task's list as it is.
      const lists = await loadTaskLists([], true).catch(() => null);
      if (lists && task.listId && !lists.some((l) => sameId(l.id, task.listId))) task.listId = 'general';
      const tasks = await loadTasksForChange();
      await commit({
        [K.TASKS]: [task].concat(tasks.filter((t) => !sameId(t.id, id))),
        [K.TASKS_HISTORY]: history.filter((_, i) => i !== index),
      }, MOVE);
      return task;
    }));
  }

  function deleteTaskFromHistory(id) {
    return removeFromList(K.TASKS_HISTORY, (e) => sameId(e.id, id));
  }

  function clearAllTasksHistory() {
    return removeFromList(K.TASKS_HISTORY, () => true);
  }

  function comparableText(text) {
    return String(text || '').toLowerCase().trim().replace(/\s+/g, ' ');
  }

  // The fields a checklist line gives a task.
  function lineFields(found, completed, now, listOf) {
    return {
      text: found.text,
      priority: found.priority || null,
      completed: Boolean(completed),
      completedAt: completed ? now : null,
      dueDate: found.dueDate || null,
      dueTime: found.dueTime || null,
      hasAlarm: Boolean(found.hasAlarm),
      listId: listOf(found.listId),
      sourceUrl: found.sourceUrl || null,
    };
  }

  // The order-keeping subsequence of the given numbers (their indices),
  // longest of all: the lines that still stand as they were written.
  function longestRising(values) {
    const tails = [];
    const before = new Array(values.length).fill(-1);
    values.forEach((v, i) => {
      let lo = 0;
      let hi = tails.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (values[tails[mid]] < v) lo = mid + 1; else hi = mid;
      }
      if (lo > 0) before[i] = tails[lo - 1];
      tails[lo] = i;
    });
    const out = [];
    for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = before[i]) out.unshift(i);
    return out;
  }

  // The tasks a note's lines were written from (`checklistTasks`: each
  // task's id and its text as the line holds it, in line order), matched to
  // the note's lines. A line that still reads as its task, or as the text
  // written for it, holds its place; a line no task's text reads any more
  // takes the written task that stood in its place, between the lines
  // around it that hold theirs. Where the lines and the tasks between two
  // such lines are as many, they pair in order; else a line pairs only with
  // a task whose words it begins or ends with. taskKeys: every task's text
  // as compared. Answers { paired: line index -> task, kept: the indices of
  // lines unchanged since they were written whose task changed since }.
  function writtenLineTasks(keys, writtenLines, tasks, taskKeys) {
    const paired = new Map();
    const kept = new Set();
    if (!Array.isArray(writtenLines) || !writtenLines.length) return { paired, kept };
    const byId = new Map(tasks.map((t) => [String(t.id), t]));
    const written = writtenLines.filter((w) => w && byId.has(String(w.id)))
      .map((w) => ({ task: byId.get(String(w.id)), now: comparableText(byId.get(String(w.id)).text), then: comparableText(w.text) }));
    const waiting = new Map();
    const wait = (key, j) => {
      if (!waiting.has(key)) waiting.set(key, []);
      waiting.get(key).push(j);
    };
    written.forEach((w, j) => {
      wait(w.now, j);
      if (w.then !== w.now) wait(w.then, j);
    });
    const anchored = [];
    const taken = new Set();
    keys.forEach((key, i) => {
      const at = waiting.get(key);
      while (at && at.length && taken.has(at[0])) at.shift();
      if (!at || !at.length) return;
      const j = at.shift();
      taken.add(j);
      anchored.push([i, j]);
    });
    const anchors = longestRising(anchored.map((a) => a[1])).map((k) => anchored[k]);
    for (const [i, j] of anchors) if (keys[i] !== written[j].now && !taskKeys.has(keys[i])) kept.add(i);
    const inNote = new Set(keys);
    anchors.push([keys.length, written.length]);
    let line = 0;
    let slot = 0;
    for (const [endLine, endSlot] of anchors) {
      const lines = [];
      for (let i = line; i < endLine; i += 1) if (keys[i] && !taskKeys.has(keys[i])) lines.push(i);
      const left = [];
      for (let j = slot; j < endSlot; j += 1) if (!inNote.has(written[j].now) && !inNote.has(written[j].then)) left.push(written[j]);
      if (lines.length === left.length) lines.forEach((i, k) => paired.set(i, left[k].task));
      else {
        let from = 0;
        for (const w of left) {
          const k = lines.findIndex((i, n) => n >= from && w.now && (keys[i].startsWith(w.now + ' ') || keys[i].endsWith(' ' + w.now)));
          if (k < 0) continue;
          paired.set(lines[k], w.task);
          from = k + 1;
        }
      }
      line = endLine + 1;
      slot = endSlot + 1;
    }
    return { paired, kept };
  }

  // After a sync, the note's written lines say what the tasks it changed
  // now read, so that the line stays theirs when the task changes in To-Do.
  // The tasks are stored by then: a failure here is only warned of.
  function recordLinesRead(noteId, lineTexts) {
    if (!lineTexts.size) return Promise.resolve();
    return serialized([K.NOTES], async () => {
      const notes = await loadNotes([K.NOTES]);
      const index = notes.findIndex((n) => sameId(n.id, noteId));
      const note = index < 0 ? null : notes[index];
      if (!note || !Array.isArray(note.checklistTasks)) return;
      const checklistTasks = note.checklistTasks.map((w) => (w && lineTexts.has(String(w.id)) ? { id: w.id, text: lineTexts.get(String(w.id)) } : w));
      await commit({ [K.NOTES]: replaceAt(notes, index, Object.assign({}, note, { checklistTasks })) });
    }).catch((err) => console.warn('The note\'s written lines were not brought up to date:', err));
  }

  // Adds the note's checklist items that are no task yet. A line written
  // from a task gives all of its fields back; a line whose words changed
  // changes the task it was written from rather than adding one.
  function syncNoteChecklistsToTasks(content, sourceTitle, sourceNoteId) {
    let lineTexts = new Map();
    return serialized([K.TASKS], async () => {
      const tasks = await loadTasksForChange();
      const md = window.QorMarkdown;
      const items = md && typeof md.parseChecklistTask === 'function' ? md.extractChecklists(content) || [] : [];
      if (!items.length) return { addedCount: 0, updatedCount: 0, totalFound: 0, tasks };
      const byText = new Map();
      for (const t of tasks) {
        const key = comparableText(t.text);
        if (!byText.has(key)) byText.set(key, t);
      }
      const known = new Set(byText.keys());
      const now = Date.now();
      const title = sourceTitle || 'Note';
      // A list the note names that is gone (or never was here) is General.
      const lists = await loadTaskLists([], false);
      const listOf = (id) => (id && lists.some((l) => l && sameId(l.id, id)) ? id : 'general');
      const added = [];
      const updated = new Map();
      const read = items.map((item) => md.parseChecklistTask(item.text, lists));
      const keys = read.map((found) => comparableText(found.text));
      const lines = new Set(keys);
      const note = sourceNoteId ? (await loadNotes([K.TASKS])).find((n) => sameId(n.id, sourceNoteId)) : null;
      const { paired, kept } = writtenLineTasks(keys, note && note.checklistTasks, tasks, known);
      for (let i = items.length - 1; i >= 0; i -= 1) {
        const found = read[i];
        const key = comparableText(found.text);
        if (!key || known.has(key) || kept.has(i)) continue;
        known.add(key);
        const fields = lineFields(found, items[i].completed, now, listOf);
        // An edit only when the line as written is no longer in the note.
        const written = found.addedText ? comparableText(found.writtenText) : '';
        const base = (written && !lines.has(written) ? byText.get(written) : null) || paired.get(i);
        if (base && !updated.has(base.id)) {
          // A line with fields says all of the task; one without only its
          // text, priority and box.
          const said = found.hasFields ? fields
            : { text: fields.text, priority: fields.priority, completed: fields.completed, completedAt: fields.completedAt };
          const link = !found.hasFields ? {} : found.sourceUrl ? { sourceTitle: found.sourceTitle } : (base.sourceUrl ? { sourceTitle: null } : {});
          const done = Boolean(base.completed) === fields.completed ? { completedAt: base.completedAt } : {};
          updated.set(base.id, Object.assign({}, base, said, link, done));
          continue;
        }
        added.unshift(Object.assign({ id: generateId('task') }, fields, {
          createdAt: now,
          sourceTitle: found.sourceUrl ? found.sourceTitle : title,
          sourceNoteId: sourceNoteId || null,
          sourceNoteTitle: title,
        }));
      }
      const changed = updated.size ? tasks.map((t) => updated.get(t.id) || t) : tasks;
      const next = added.length ? added.concat(changed) : changed;
      if (added.length || updated.size) await commit({ [K.TASKS]: next });
      if (note && Array.isArray(note.checklistTasks)) lineTexts = new Map(Array.from(updated.values(), (t) => [String(t.id), t.text]));
      return { addedCount: added.length, updatedCount: updated.size, totalFound: items.length, tasks: next };
    }).then(async (result) => {
      await recordLinesRead(sourceNoteId, lineTexts);
      return result;
    });
  }

  // ---- Backup file ----

  const BACKUP_VERSION = 1;
  const BACKUP_APP_NAME = 'Pendyx';
  const INVALID_BACKUP = 'Invalid Pendyx backup format';
  const MAX_BACKUP_FILE = 256 * 1024 * 1024;
  const MAX_BACKUP_DEPTH = 64;

  // The file's collections in file order. Each record needs an id; `fields`
  // gives the members that must be text ("text": text or absent/null,
  // "required": text) or a list when present.
  const BACKUP_COLLECTIONS = Object.freeze([
    { member: 'notes', key: K.NOTES, label: 'note', fields: { title: 'text', content: 'text', folder: 'text', folderId: 'text', tags: 'list' } },
    { member: 'tasks', key: K.TASKS, label: 'task', fields: { text: 'required', listId: 'text' } },
    { member: 'folders', key: K.FOLDERS, label: 'folder', fields: { name: 'required', parentId: 'text' } },
    { member: 'customTemplates', key: K.CUSTOM_TEMPLATES, label: 'template', fields: { title: 'text', content: 'text' } },
    { member: 'tasksHistory', key: K.TASKS_HISTORY, label: 'history entry', fields: { text: 'text', listId: 'text' } },
    // Not in older files; readers ignore members they do not know.
    { member: 'taskLists', key: K.TASK_LISTS, label: 'task list', fields: { name: 'required' } },
  ]);
  const BACKUP_SETTINGS_FIELDS = Object.freeze({ vaultSalt: 'text', vaultCheckHash: 'text', vaultHint: 'text', collapsedFolderIds: 'list' });
  const BACKUP_KEYS = BACKUP_COLLECTIONS.map((c) => c.key).concat([K.TASKS_INITIALIZED, K.SETTINGS]);

  function backupError(detail) {
    return new Error(detail ? INVALID_BACKUP + ': ' + detail : INVALID_BACKUP);
  }

  // Walks value without recursion: a file nested deep enough to overflow
  // the stack, or holding a huge text, is refused before anything is kept.
  function checkBackupValue(value, where) {
    const stack = [[value, 0]];
    while (stack.length) {
      const [v, depth] = stack.pop();
      if (typeof v === 'string') {
        if (v.length > MAX_TEXT_LENGTH) {
          throw backupError(where + ' holds a text of ' + v.length + ' characters (at most ' + MAX_TEXT_LENGTH + ')');
        }
      } else if (v && typeof v === 'object') {
        if (depth >= MAX_BACKUP_DEPTH) throw backupError(where + ' is nested more than ' + MAX_BACKUP_DEPTH + ' levels deep');
        Object.keys(v).forEach((k) => stack.push([v[k], depth + 1]));
      }
    }
  }

  function checkFields(record, fields, where) {
    Object.keys(fields).forEach((name) => {
      const v = record[name];
      const absent = v === undefined || v === null;
      const kind = fields[name];
      if (kind === 'list' ? !absent && !Array.isArray(v) : (kind === 'required' || !absent) && typeof v !== 'string') {
        throw backupError(where + ': "' + name + '" is not ' + (kind === 'list' ? 'a list' : 'text'));
      }
    });
  }

  function validId(id) {
    return (typeof id === 'string' && id !== '') || (typeof id === 'number' && Number.isFinite(id));
  }

  function checkRecord(collection, record, index) {
    let where = collection.label + ' ' + (index + 1);
    if (!isPlainObject(record)) throw backupError(where + ' is not a record');
    if (!validId(record.id)) throw backupError(where + ' has no id');
    where += ' (id "' + String(record.id).slice(0, 80) + '")';
    checkFields(record, collection.fields, where);
    if (collection.member === 'notes' && record.isLocked) {
      const meta = record.lockMetadata;
      if (!isPlainObject(meta) || typeof meta.iv !== 'string' || typeof meta.cipherText !== 'string') {
        throw backupError(where + ' is locked but holds no encrypted text');
      }
    }
    checkBackupValue(record, where);
  }

  function noteTooLong(record) {
    return isPlainObject(record) && ['content', 'title'].some((name) => typeof record[name] === 'string' && record[name].length > MAX_TEXT_LENGTH);
  }

  // Records are built from a file's own members: a member named
  // "__proto__" would become a record's prototype once copied, so it is
  // left out wherever it stands.
  function ownMembersOnly(key, value) {
    return key === '__proto__' ? undefined : value;
  }

  // Parses and checks the whole file; throws with one message naming what
  // is wrong. Nothing is written before this has passed.
  function readBackupFile(text) {
    if (typeof text !== 'string') throw backupError();
    if (text.length > MAX_BACKUP_FILE) throw backupError('the file is larger than ' + (MAX_BACKUP_FILE / 1048576) + ' MB');
    let file;
    try {
      file = JSON.parse(text, ownMembersOnly);
    } catch (err) {
      if (err instanceof RangeError) throw backupError('the file is nested too deeply to read');
      throw new Error((err && err.message) || 'The file is not JSON');
    }
    if (!isPlainObject(file) || !(file.notes || file.tasks)) throw backupError();
    if (file.version !== undefined && file.version !== null) {
      if (typeof file.version !== 'number' || !Number.isInteger(file.version) || file.version < 1) {
        throw backupError('"version" is not a format number');
      }
      if (file.version > BACKUP_VERSION) {
        throw new Error('This backup was made by a newer version of Pendyx (format ' + file.version + ') and cannot be restored here');
      }
    }
    const checked = {};
    BACKUP_COLLECTIONS.forEach((c) => {
      const list = file[c.member];
      if (list === undefined || list === null) return;
      if (!Array.isArray(list)) throw backupError('"' + c.member + '" is not a list');
      // A note past the limit (older versions stored any length) is left
      // out and counted; the rest of the file comes back.
      const kept = c.member === 'notes' ? list.filter((record) => !noteTooLong(record)) : list;
      if (kept.length < list.length) checked.notesTooLong = list.length - kept.length;
      kept.forEach((record, i) => checkRecord(c, record, i));
      checked[c.member] = kept;
    });
    if (file.settings !== undefined && file.settings !== null) {
      if (!isPlainObject(file.settings)) throw backupError('"settings" is not a record');
      checkFields(file.settings, BACKUP_SETTINGS_FIELDS, 'settings');
      checkBackupValue(file.settings, 'settings');
      checked.settings = file.settings;
    }
    return checked;
  }

  function backupText(data) {
    return JSON.stringify({
      version: BACKUP_VERSION,
      appName: BACKUP_APP_NAME,
      exportedAt: new Date(Date.now()).toISOString(),
      notes: data.notes,
      tasks: data.tasks,
      settings: data.settings,
      folders: data.folders,
      customTemplates: data.customTemplates,
      tasksHistory: data.tasksHistory,
      taskLists: data.taskLists,
      keptAside: data.keptAside,
    }, null, 2);
  }

  // Values kept aside as damaged, by key, for the backup file (a restore
  // leaves them out); undefined when there are none.
  async function readKeptAside() {
    const keys = await keptAsideKeys();
    if (!keys.length) return undefined;
    const found = await storageGet(keys);
    return keys.some((key) => key in found) ? found : undefined;
  }

  async function exportBackupJSON() {
    const S = api();
    return backupText({
      notes: await S.getNotes(),
      tasks: await S.getTasks(),
      settings: await S.getSettings(),
      folders: await S.getFolders(),
      customTemplates: await S.getCustomTemplates(),
      tasksHistory: await S.getTasksHistory(),
      taskLists: await S.getTaskLists(),
      keptAside: await readKeptAside(),
    });
  }

  // A file record replaces the current one with its id, in its place; a
  // new id is appended; of two file records with one id the later wins.
  function mergeById(current, incoming) {
    const merged = current.slice();
    const at = new Map();
    merged.forEach((r, i) => {
      if (r && validId(r.id) && !at.has(String(r.id))) at.set(String(r.id), i);
    });
    incoming.forEach((r) => {
      const id = String(r.id);
      if (at.has(id)) merged[at.get(id)] = r;
      else {
        at.set(id, merged.length);
        merged.push(r);
      }
    });
    return merged;
  }

  function configuredVault(settings) {
    return Boolean(settings.vaultEnabled && nonEmptyText(settings.vaultSalt) && nonEmptyText(settings.vaultCheckHash));
  }

  // With a vault set up here, the file's vault members (key material and
  // its parameters) stay out, so the notes locked under it stay openable;
  // the auto-lock choice is a preference and comes along.
  function settingsFromFile(fileSettings, keepVault) {
    const partial = clone(fileSettings);
    if (keepVault) {
      Object.keys(partial).forEach((k) => {
        if (/^vault/.test(k) && k !== 'vaultAutoLockTimeout') delete partial[k];
      });
    }
    return partial;
  }

  const BACKUP_READERS = {
    notes: () => loadNotes([K.NOTES]),
    tasks: () => loadTasksForChange(),
    folders: () => loadFolders([K.FOLDERS], true),
    customTemplates: () => readList(K.CUSTOM_TEMPLATES, true),
    tasksHistory: () => readList(K.TASKS_HISTORY, true),
    taskLists: () => loadTaskLists([K.TASK_LISTS], true),
  };

  // Every collection the restore writes, read for change: one that cannot
  // be read stops the restore rather than be written over. A collection
  // never stored starts empty, so a restore into a new installation gives
  // the file's records without first-start seeds beside them.
  async function readCurrentBackupData(raw) {
    const data = { settings: clone(await loadSettingsCopy()) };
    for (const c of BACKUP_COLLECTIONS) {
      data[c.member] = raw[c.key] === undefined ? [] : await BACKUP_READERS[c.member]();
    }
    return data;
  }

  async function readRawValues(keys) {
    const found = await storageGet(keys);
    const values = {};
    keys.forEach((k) => { values[k] = found[k]; });
    return values;
  }

  // Puts the keys back as they were before a restore whose write did not
  // reach storage.
  async function putBack(previous) {
    const present = {};
    const absent = [];
    Object.keys(previous).forEach((k) => {
      if (previous[k] === undefined) absent.push(k);
      else present[k] = previous[k];
    });
    dropSettingsCopy();
    const stored = await storageSet(present);
    if (absent.length) await storageRemove(absent);
    if (stored === false) console.error('Restore: the data before the restore could not be written back either');
  }

  async function restoreBackup(file, options) {
    const raw = await readRawValues(BACKUP_KEYS.concat(K.VAULT));
    const current = await readCurrentBackupData(raw);
    const keepVault = configuredVault(current.settings);
    // The file's locked notes open after the restore only under the file's
    // own vault: the one here, or the file's when this store has none.
    const fileSalt = file.settings ? nonEmptyText(file.settings.vaultSalt) : null;
    const lockedOpenable = Boolean(fileSalt) && (!keepVault || fileSalt === current.settings.vaultSalt);
    let skippedLockedNotes = 0;
    const incoming = Object.assign({}, file);
    if (!lockedOpenable && incoming.notes) {
      // They could never be opened here, and one with a current note's id
      // would make that note unopenable.
      incoming.notes = incoming.notes.filter((n) => {
        if (n.isLocked) skippedLockedNotes += 1;
        return !n.isLocked;
      });
    }
    const items = {};
    BACKUP_COLLECTIONS.forEach((c) => {
      if (incoming[c.member]) items[c.key] = mergeById(current[c.member], incoming[c.member]);
    });
    if (items[K.TASKS]) items[K.TASKS_INITIALIZED] = true;
    if (items[K.FOLDERS]) items[K.FOLDERS] = items[K.FOLDERS].map(asGeneralFolder);

    let safetyCopy = null;
    if (typeof options.beforeReplace === 'function') {
      try {
        safetyCopy = await options.beforeReplace(backupText(current));
      } catch (err) {
        throw new Error('The current data could not be saved before the restore (' + ((err && err.message) || String(err)) + '); nothing was changed');
      }
      if (safetyCopy === false) return { success: false, cancelled: true, error: 'The restore was cancelled; nothing was changed' };
      safetyCopy = safetyCopy || null;
    }

    const previous = {};
    Object.keys(items).concat(incoming.settings ? [K.VAULT, K.SETTINGS] : []).forEach((k) => { previous[k] = raw[k]; });
    let snapshot = null;
    if (incoming.settings) {
      // Taken in like a settings save, so a save queued meanwhile is kept;
      // the file's fields are the user's, its own stand-ins aside.
      const fromFile = settingsFromFile(incoming.settings, keepVault);
      const base = chosenNow(Object.assign({}, settingsCopy || current.settings), Object.keys(fromFile));
      const standing = defaultedIn(base).concat(defaultedIn(fromFile));
      settingsCopy = Object.assign(base, fromFile);
      delete settingsCopy[DEFAULTED];
      if (standing.length) settingsCopy[DEFAULTED] = Array.from(new Set(standing));
      snapshot = clone(settingsCopy);
    }
    const write = settingsQueue.then(() => (snapshot ? storeSettingsItems(items, snapshot, MOVE) : storageSet(items, MOVE))).catch((err) => {
      console.error('Restore write failed:', err);
      return false;
    });
    settingsQueue = write;
    if ((await write) === false) {
      await putBack(previous);
      throw new Error('Storage is full or unavailable: the restored data could not be stored, and the data before the restore was kept');
    }
    const result = { success: true, safetyCopy, skippedLockedNotes };
    if (file.notesTooLong) result.skippedLongNotes = file.notesTooLong;
    return result;
  }

  // Never throws. options.beforeReplace(currentBackupText): run once the
  // file has passed its checks and before anything is written; it saves a
  // copy of the current data and answers where (a failure stops the restore;
  // false stops it as cancelled, null goes on without a copy).
  async function importBackupJSON(text, options) {
    try {
      const file = readBackupFile(text);
      return await serialized(BACKUP_KEYS, () => restoreBackup(file, isPlainObject(options) ? options : {}));
    } catch (err) {
      console.error('Import failed:', err);
      return { success: false, error: (err && err.message) || String(err) };
    }
  }

  // A relative folder path inside Downloads: no drive, no "." or "..", none
  // of the characters Windows refuses in names.
  function sanitizeFolderName(text) {
    if (!text) return DEFAULT_AUTO_BACKUP_CONFIG.backupFolder;
    const cleaned = String(text).trim()
      .replace(/^[A-Za-z]:[\\/]*/, '')
      .replace(/\\/g, '/')
      .replace(/[<>:"|?*]/g, '');
    const segments = cleaned.split('/').filter((s) => s !== '' && s !== '.' && s !== '..');
    return segments.join('/') || DEFAULT_AUTO_BACKUP_CONFIG.backupFolder;
  }

  // ---- Publication ----

  Object.assign(QorStorage, {
    STORAGE_KEYS,
    STORAGE_CACHE_TTL_MS,
    STORAGE_WARNING,
    DAMAGED_DATA_WARNING,
    DEFAULT_SETTINGS,
    DEFAULT_ALARM_SETTINGS,
    DEFAULT_AUTO_BACKUP_CONFIG,
    store,
    generateId,
    isDesktopRuntime,
    isStorageUnavailableError,
    storageFilesUnread,
    setWarningHandler,
    runSerialized: serialized,
    storageGet,
    storageSet,
    storageRemove,
    invalidateStorageCache,
    onChanged,
    getSettings,
    peekSettings,
    saveSettings,
    getAlarmSettings,
    saveAlarmSettings,
    getAutoBackupConfig,
    saveAutoBackupConfig,
    recordAutoBackup,
    whenPersisted,
    deriveTitle,
    extractTags,
    extractPriority,
    extractDueDate,
    extractTaskList,
    getNotes,
    getNote: getNoteById,
    getNoteById,
    getNoteTitlesMap,
    setViewContext,
    getActiveNoteId,
    setActiveNoteId,
    saveNote,
    addNotes,
    togglePinNote,
    duplicateNote,
    deleteNote,
    trashNote,
    getTrash,
    restoreNote,
    purgeNote,
    emptyTrash,
    autoPurgeTrash,
    DEFAULT_TASK_LISTS,
    NOTE_TEMPLATES,
    getFolders,
    getFolderById,
    getFolderPath,
    getFolderDescendantIds,
    sameId,
    MAX_TEXT_LENGTH,
    tooLongText,
    createFolder,
    renameFolder,
    deleteFolder,
    moveFolder,
    moveNoteToFolder,
    getTaskLists,
    getTaskListById,
    createTaskList,
    renameTaskList,
    deleteTaskList,
    getTemplates,
    getCustomTemplates,
    getStarterOverrides,
    getDeletedStarterIds,
    getAllTemplates,
    saveTemplate,
    saveCustomTemplate,
    deleteTemplate,
    deleteCustomTemplate,
    hasModifiedStarters,
    resetStarterTemplates,
    createNoteFromTemplate,
    getTasks,
    addTask,
    toggleTask,
    deleteTask,
    updateTaskText,
    updateTaskDueDate,
    updateTaskLink,
    updateTaskPriority,
    updateTaskList,
    moveTask,
    moveTaskToTop,
    getTasksHistory,
    clearCompletedTasks,
    restoreTaskFromHistory,
    deleteTaskFromHistory,
    clearAllTasksHistory,
    syncNoteChecklistsToTasks,
    exportBackupJSON,
    importBackupJSON,
    sanitizeFolderName,
  });

  window.QorStorage = QorStorage;
  dropKeptBackupDocument();
})();
