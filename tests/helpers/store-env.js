'use strict';
// Fixtures for tests of QorStorage: a page with the storage script, a
// "restart" over the same local storage and IndexedDB, an IndexedDB whose
// opens and writes can be made to fail, and a store whose calls are slowed
// so that operations started together really interleave.
const { IDBFactory, IDBObjectStore } = require('fake-indexeddb');
const { createPage } = require('./page-env');

const realPut = IDBObjectStore.prototype.put;
let putFailures = null; // (key) => boolean

// Puts fail by aborting their transaction, as a full disk would.
IDBObjectStore.prototype.put = function put(value, key) {
  const request = realPut.call(this, value, key);
  if (putFailures && putFailures(key)) this.transaction.abort();
  return request;
};

/** Makes IndexedDB puts of matching keys fail (null: none fail). */
function failDatabasePuts(predicate) {
  putFailures = predicate || null;
}

/**
 * Until the answered function is called, no tier of env's page takes `key`:
 * local storage refuses it as full and database puts of it fail.
 */
function refuseKey(env, key) {
  const proto = env.window.Storage.prototype;
  const set = proto.setItem;
  proto.setItem = function (k, value) {
    if (k === key) throw new env.window.DOMException('full', 'QuotaExceededError');
    return set.call(this, k, value);
  };
  failDatabasePuts((k) => k === key);
  return () => { proto.setItem = set; failDatabasePuts(null); };
}

/** An IndexedDB factory whose next `failOpens` opens fail. */
function controlledIndexedDB(real = new IDBFactory()) {
  const control = { real, failOpens: 0, opens: 0 };
  control.factory = {
    open(name, version) {
      control.opens += 1;
      if (control.failOpens > 0) {
        control.failOpens -= 1;
        const request = { result: undefined, error: new Error('open refused') };
        setTimeout(() => request.onerror && request.onerror({ target: request, preventDefault() {} }), 0);
        return request;
      }
      return real.open(name, version);
    },
    deleteDatabase: (name) => real.deleteDatabase(name),
    cmp: (a, b) => real.cmp(a, b),
  };
  return control;
}

/**
 * A page with the storage script and the Markdown module whose task-text
 * rules it applies (and `scripts` after them).
 * options: storageQuota, indexedDB (factory or null), local (entries to
 * preload into local storage), beforeScripts, scripts, withoutMarkdown,
 * withoutGuides.
 */
function openStore(options = {}) {
  const indexedDB = options.indexedDB === undefined ? new IDBFactory() : options.indexedDB;
  const base = [...(options.withoutGuides ? [] : ['shared/guides.js']), 'shared/storage.js', ...(options.withoutMarkdown ? [] : ['shared/markdown.js'])];
  const page = createPage([...base, ...(options.scripts || [])], {
    storageQuota: options.storageQuota,
    indexedDB,
    beforeScripts(window) {
      for (const [key, text] of Object.entries(options.local || {})) window.localStorage.setItem(key, text);
      if (options.beforeScripts) options.beforeScripts(window);
    },
  });
  const env = {
    page,
    window: page.window,
    S: page.window.QorStorage,
    indexedDB,
    local() {
      const out = {};
      const ls = page.window.localStorage;
      for (let i = 0; i < ls.length; i += 1) out[ls.key(i)] = ls.getItem(ls.key(i));
      return out;
    },
    /** Closes this page and opens a new one over the same persisted tiers. */
    restart(more = {}) {
      const local = env.local();
      page.close();
      return openStore({ ...options, ...more, indexedDB: more.indexedDB === undefined ? indexedDB : more.indexedDB, local });
    },
  };
  return env;
}

// Opens the app's database on its own connection and runs use(db, done).
function withDatabase(factory, use) {
  return new Promise((resolve, reject) => {
    const request = factory.open('pendyx_desktop_store', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('kv');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      use(db, (err, value) => { db.close(); if (err) reject(err); else resolve(value); });
    };
  });
}

/** Reads a key straight from the IndexedDB database (undefined when absent). */
function readDatabase(factory, key) {
  return withDatabase(factory, (db, done) => {
    const get = db.transaction('kv', 'readonly').objectStore('kv').get(key);
    get.onsuccess = () => done(null, get.result);
    get.onerror = () => done(get.error);
  });
}

/** Writes a key straight into the IndexedDB database. */
function writeDatabase(factory, key, value) {
  return withDatabase(factory, (db, done) => {
    const tx = db.transaction('kv', 'readwrite');
    tx.objectStore('kv').put(value, key);
    tx.oncomplete = () => done(null);
    tx.onerror = () => done(tx.error);
  });
}

/**
 * Runs move(S) over a store whose `failing` array lives in IndexedDB (past
 * a small local storage quota) and cannot be written there, then answers
 * the ids held under `stays` after a restart. arrays: both arrays by key;
 * local: further local storage entries (text).
 */
async function idsAfterFailedMove({ arrays, failing, stays, local = {}, move }) {
  const db = controlledIndexedDB();
  await writeDatabase(db.real, failing, arrays[failing]);
  const env = openStore({ storageQuota: 5000, indexedDB: db.factory, local: { ...local, [stays]: JSON.stringify(arrays[stays]) } });
  env.window.console.warn = () => {};
  failDatabasePuts((key) => key === failing);
  try {
    await move(env.S);
    await env.S.whenPersisted();
  } finally {
    failDatabasePuts(null);
  }
  const after = env.restart();
  return (await after.S.storageGet(stays))[stays].map((x) => x.id);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Slows every get and set of the page's store by a varying delay, so that
 * read-modify-write operations started together overlap as they can in
 * the web view. Returns a log of the calls.
 */
function slowStore(S, delays = [7, 1, 4, 2, 6, 3]) {
  const original = S.store;
  const log = [];
  let n = 0;
  const next = () => delays[n++ % delays.length];
  S.store = {
    ...original,
    async get(keys, cb) { log.push(['get', keys]); await sleep(next()); return original.get(keys, cb); },
    async set(items, cb, options) { log.push(['set', Object.keys(items)]); await sleep(next()); return original.set(items, cb, options); },
    async remove(keys) { log.push(['remove', keys]); await sleep(next()); return original.remove(keys); },
  };
  return log;
}

/** A value from the page's realm as a plain value of this one, for deepEqual. */
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

/** Freezes a value and everything inside it. */
function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    Object.values(value).forEach(deepFreeze);
  }
  return value;
}

module.exports = {
  openStore, controlledIndexedDB, failDatabasePuts, refuseKey,
  readDatabase, writeDatabase, idsAfterFailedMove, slowStore, deepFreeze, sleep, plain,
};
