'use strict';
// Times QorStorage's set and get against raw local storage and IndexedDB
// calls in the same Chromium run: one 5 MB value and 1,000 small keys.
// Gets are timed cold (after a reload), since warm gets come from memory.
const { startServer, launchBrowser } = require('../tests/helpers/browser');

const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="/shared/guides.js"></script><script src="/shared/storage.js"></script></head><body></body></html>';
const ROUNDS = 5;

function inPage() {
  // Helpers defined in the page for both the store and the raw calls.
  window.__bench = {
    bigValue: () => ({ text: 'b'.repeat(5 * 1024 * 1024) }),
    smallItems: (prefix) => {
      const items = {};
      for (let i = 0; i < 1000; i += 1) items[prefix + i] = { id: i, name: 'item ' + i, done: i % 2 === 0 };
      return items;
    },
    openRaw: () => new Promise((resolve, reject) => {
      const r = indexedDB.open('bench_raw', 1);
      r.onupgradeneeded = () => r.result.createObjectStore('kv');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    }),
    rawPut: (db, key, value) => new Promise((resolve, reject) => {
      const tx = db.transaction('kv', 'readwrite');
      tx.objectStore('kv').put(value, key);
      tx.oncomplete = resolve; tx.onerror = () => reject(tx.error);
    }),
    rawGet: (db, key) => new Promise((resolve, reject) => {
      const q = db.transaction('kv', 'readonly').objectStore('kv').get(key);
      q.onsuccess = () => resolve(q.result); q.onerror = () => reject(q.error);
    }),
  };
}

async function timed(page, fn, arg) {
  return page.evaluate(async ([source, a]) => {
    const f = new Function('return ' + source)();
    const t0 = performance.now();
    await f(a);
    return performance.now() - t0;
  }, [fn.toString(), arg]);
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const server = await startServer({ '/bench.html': PAGE, '/favicon.ico': '' });
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.addInitScript(inPage);
  const url = server.url + '/bench.html';
  const results = {};
  const add = (name, ms) => { (results[name] = results[name] || []).push(ms); };

  for (let round = 0; round < ROUNDS; round += 1) {
    await page.goto(url);
    await page.evaluate(() => { localStorage.clear(); });
    // 5 MB value: the store (spills to IndexedDB past the quota) vs raw IndexedDB put.
    add('set 5 MB / QorStorage', await timed(page, async () => {
      await window.QorStorage.store.set({ big: window.__bench.bigValue() });
    }));
    add('set 5 MB again / QorStorage', await timed(page, async () => {
      await window.QorStorage.store.set({ big: window.__bench.bigValue() });
    }));
    add('set 5 MB / raw IndexedDB', await timed(page, async () => {
      const db = await window.__bench.openRaw();
      await window.__bench.rawPut(db, 'big', window.__bench.bigValue());
    }));
    add('set 5 MB / raw localStorage attempt', await timed(page, async () => {
      try { localStorage.setItem('raw_big', JSON.stringify(window.__bench.bigValue())); } catch (e) { /* refused */ }
    }));
    add('set 1,000 keys / QorStorage', await timed(page, async () => {
      await window.QorStorage.store.set(window.__bench.smallItems('s_'));
    }));
    add('set 1,000 keys / raw localStorage', await timed(page, async () => {
      const items = window.__bench.smallItems('r_');
      for (const k of Object.keys(items)) localStorage.setItem(k, JSON.stringify(items[k]));
    }));

    await page.reload();
    add('cold get 5 MB / QorStorage', await timed(page, async () => {
      const got = await window.QorStorage.store.get('big');
      if (got.big.text.length !== 5 * 1024 * 1024) throw new Error('bad read');
    }));
    add('cold get 5 MB / raw IndexedDB', await timed(page, async () => {
      const db = await window.__bench.openRaw();
      const v = await window.__bench.rawGet(db, 'big');
      if (v.text.length !== 5 * 1024 * 1024) throw new Error('bad read');
    }));
    add('cold get 1,000 keys / QorStorage', await timed(page, async () => {
      const keys = Object.keys(window.__bench.smallItems('s_'));
      const got = await window.QorStorage.store.get(keys);
      if (Object.keys(got).length !== 1000) throw new Error('bad read');
    }));
    add('cold get 1,000 keys / raw localStorage', await timed(page, async () => {
      const keys = Object.keys(window.__bench.smallItems('r_'));
      const out = {};
      for (const k of keys) out[k] = JSON.parse(localStorage.getItem(k));
    }));
    add('warm get 1,000 keys / QorStorage', await timed(page, async () => {
      await window.QorStorage.store.get(Object.keys(window.__bench.smallItems('s_')));
    }));
    await page.evaluate(() => new Promise((resolve) => {
      const r = indexedDB.deleteDatabase('bench_raw'); r.onsuccess = resolve; r.onerror = resolve; r.onblocked = resolve;
    }));
  }

  const pairs = [
    ['set 5 MB / QorStorage', 'set 5 MB / raw IndexedDB'],
    ['cold get 5 MB / QorStorage', 'cold get 5 MB / raw IndexedDB'],
    ['set 1,000 keys / QorStorage', 'set 1,000 keys / raw localStorage'],
    ['cold get 1,000 keys / QorStorage', 'cold get 1,000 keys / raw localStorage'],
  ];
  console.log(`storage benchmark (Chromium, median of ${ROUNDS} rounds, ms)`);
  for (const [name, xs] of Object.entries(results)) console.log(`  ${name.padEnd(40)} ${median(xs).toFixed(1).padStart(8)}`);
  console.log('ratios (QorStorage / raw)');
  for (const [ours, raw] of pairs) {
    console.log(`  ${ours.padEnd(40)} ${(median(results[ours]) / median(results[raw])).toFixed(2).padStart(8)}x`);
  }
  await browser.close();
  await server.close();
}

main().catch((err) => { console.error(err); process.exit(1); });
