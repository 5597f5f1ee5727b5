'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  openStore, controlledIndexedDB, failDatabasePuts, readDatabase, writeDatabase, sleep, plain,
} = require('../helpers/store-env');

const same = (actual, expected, message) => assert.deepEqual(plain(actual), plain(expected), message);

const QUOTA = 20000; // code units of local storage
const big = (n) => ({ text: 'x'.repeat(n) });

test('get, set and remove accept one key, a list and an object', async () => {
  const { S } = openStore();
  await S.store.set({ a: 1, b: null, c: { nested: [1, 2] } });
  const cases = [
    ['one key', 'a', { a: 1 }],
    ['a list', ['a', 'b', 'missing'], { a: 1, b: null }],
    ['no key present', ['x', 'y'], {}],
    ['an object of defaults', { a: 0, z: 'dflt' }, { a: 1, z: 'dflt' }],
  ];
  for (const [name, keys, expected] of cases) {
    same(await S.store.get(keys), expected, name);
  }
  let called = null;
  const answer = await S.store.get(['c'], (result) => { called = result; });
  same(called, { c: { nested: [1, 2] } });
  assert.equal(called, answer);

  await S.store.remove('a');
  await S.store.remove(['b', 'c']);
  same(await S.store.get(['a', 'b', 'c']), {});
  same(await S.store.get(), {}, 'no keys answers the memory copy, without removed keys');
});

test('values persist across a restart in the right tier', async () => {
  const env = openStore({ storageQuota: QUOTA });
  await env.S.store.set({ small: { n: 1 }, nil: null, huge: big(30000) });
  assert.ok(env.local().small, 'a value that fits goes to local storage');
  assert.equal(env.local().huge, undefined, 'a refused value leaves no local copy');
  assert.equal((await readDatabase(env.indexedDB, 'huge')).text.length, 30000);

  const after = env.restart();
  same(await after.S.store.get(['small', 'nil', 'huge', 'none']),
    { small: { n: 1 }, nil: null, huge: big(30000) });
});

test('a smaller value after a spilled one is read from local storage, and the old database copy is gone', async () => {
  const env = openStore({ storageQuota: QUOTA });
  await env.S.store.set({ notes: big(30000) });
  await env.S.store.set({ notes: big(10) });
  assert.equal(await readDatabase(env.indexedDB, 'notes'), undefined);
  const after = env.restart();
  same((await after.S.store.get('notes')).notes, big(10));
});

test('a large write followed at once by a small one of the same key keeps the small one', async () => {
  const env = openStore({ storageQuota: QUOTA });
  const first = env.S.store.set({ k: big(30000) });
  const second = env.S.store.set({ k: big(5) });
  await Promise.all([first, second]);
  const after = env.restart();
  same((await after.S.store.get('k')).k, big(5));
});

test('a write overtaken by later ones resolves once the latest is stored', async () => {
  const env = openStore({ storageQuota: QUOTA });
  const first = env.S.store.set({ k: big(30000) });
  env.S.store.set({ k: 'second' });
  env.S.store.set({ k: 'third' });
  await first;
  const after = env.restart();
  same(await after.S.store.get('k'), { k: 'third' });
});

test('when neither tier takes a value it lives in memory, the older copy survives and the page is told once', async (t) => {
  t.after(() => failDatabasePuts(null));
  const env = openStore({ storageQuota: QUOTA });
  const messages = [];
  env.S.setWarningHandler((m) => messages.push(m));
  await env.S.store.set({ notes: { v: 'old' } });
  failDatabasePuts(() => true);
  await env.S.store.set({ notes: big(30000) });
  await env.S.store.set({ other: big(30000) });
  same((await env.S.store.get('notes')).notes, big(30000), 'the page goes on with the new value');
  same(messages, ['Storage is full or unavailable — recent changes may not be saved']);

  failDatabasePuts(null);
  const after = env.restart();
  same((await after.S.store.get('notes')).notes, { v: 'old' });
});

test('a warning raised before the handler is set reaches it when it is set', async (t) => {
  t.after(() => failDatabasePuts(null));
  const { S } = openStore({ storageQuota: QUOTA });
  failDatabasePuts(() => true);
  await S.store.set({ k: big(30000) });
  const messages = [];
  S.setWarningHandler((m) => messages.push(m));
  assert.equal(messages.length, 1);
});

test('text in local storage that is not JSON falls through to the database copy', async () => {
  const db = controlledIndexedDB();
  await writeDatabase(db.real, 'k', { from: 'db' });
  const { S } = openStore({ indexedDB: db.factory, local: { k: '{not json' } });
  same(await S.store.get('k'), { k: { from: 'db' } });
});

test('a tier that cannot be read is reported as unavailable, never as empty', async () => {
  const cases = [
    ['database keeps failing to open, key not in local storage', { failOpens: Infinity }, {}, 'notes', 'unavailable'],
    ['database fails to open twice, key in local storage', { failOpens: 2 }, { notes: '[1]' }, 'notes', [1]],
    ['database fails once: the open is retried', { failOpens: 1 }, {}, 'notes', ['from db']],
    ['unparsable text, no database copy', { failOpens: 0, noDb: true }, { notes: '[' }, 'notes', 'missing'],
  ];
  for (const [name, setup, local, key, expected] of cases) {
    const db = controlledIndexedDB();
    if (!setup.noDb) await writeDatabase(db.real, 'notes', ['from db']);
    db.failOpens = setup.failOpens;
    const { S } = openStore({ indexedDB: db.factory, local });
    if (expected === 'missing') {
      same(await S.store.get(key), {}, name + ': the text is kept aside and the key reads as missing');
    } else if (expected === 'unavailable') {
      await assert.rejects(S.store.get(key), (err) => S.isStorageUnavailableError(err) && err.keys[0] === key, name);
      await assert.rejects(S.storageGet([key]), { name: 'StorageUnavailableError' }, name);
    } else {
      same((await S.store.get(key))[key], expected, name);
    }
  }
});

test('without IndexedDB at all a missing key is simply missing', async () => {
  const { S } = openStore({ indexedDB: null });
  same(await S.store.get(['a']), {});
  await S.store.set({ a: 1 });
  same(await S.store.get('a'), { a: 1 });
});

test('remove clears every tier before it resolves', async () => {
  const env = openStore({ storageQuota: QUOTA });
  await env.S.store.set({ spilled: big(30000), alarm: 1, qornote_alarm_settings: { volume: 5 } });
  await env.S.store.remove(['spilled', 'qornote_alarm_settings']);
  assert.equal(await readDatabase(env.indexedDB, 'spilled'), undefined);
  assert.equal(await readDatabase(env.indexedDB, 'qornote_alarm_settings'), undefined);
  assert.equal(env.local().qornote_alarm_settings, undefined);
  const after = env.restart();
  same(await after.S.store.get(['spilled', 'qornote_alarm_settings', 'alarm']), { alarm: 1 });
});

test('a removed key is not read back from a tier whose removal is still pending', async () => {
  const { S } = openStore();
  await S.store.set({ k: 'v' });
  const removal = S.store.remove('k');
  same(await S.store.get('k'), {});
  await removal;
});

test('the alarm settings and values with a custom sound are mirrored into the database', async () => {
  const env = openStore();
  await env.S.saveAlarmSettings({ volume: 30 });
  await env.S.store.set({ other: { customSoundData: 'data:audio/wav;base64,AAAA' } });
  assert.equal(JSON.parse(env.local().qornote_alarm_settings).volume, 30);
  assert.equal((await readDatabase(env.indexedDB, 'qornote_alarm_settings')).volume, 30);
  assert.ok(env.local().other);
  assert.ok(await readDatabase(env.indexedDB, 'other'));
});

test('change listeners are never called', async () => {
  const { S } = openStore();
  let calls = 0;
  S.onChanged(() => { calls += 1; });
  S.store.onChanged.addListener(() => { calls += 1; });
  await S.storageSet({ qornote_notes: [] });
  await S.storageRemove('qornote_notes');
  await sleep(5);
  assert.equal(calls, 0);
});

test('the guarded wrappers drop the read caches the way their keys say', async () => {
  const { S } = openStore();
  await S.saveSettings({ theme: 'sepia' });
  await S.storageSet({ qornote_settings: { theme: 'forest' } });
  assert.equal((await S.getSettings()).theme, 'sepia', 'a plain settings write keeps the settings copy');
  S.invalidateStorageCache('qornote_settings');
  assert.equal((await S.getSettings()).theme, 'forest');
  await S.storageSet({ qornote_settings: { theme: 'midnight' } });
  await S.storageRemove('unrelated');
  assert.equal((await S.getSettings()).theme, 'midnight', 'any remove drops the settings copy');
});

test('generateId and isDesktopRuntime', () => {
  const { S } = openStore();
  assert.match(S.generateId('note'), /^note_\d{13}_[0-9a-z]{1,6}$/);
  assert.match(S.generateId(), /^item_\d+_/);
  assert.equal(S.isDesktopRuntime(), false);
  const desktop = openStore({ beforeScripts(w) { w.__PENDYX_INTERNALS__ = {}; } });
  assert.equal(desktop.S.isDesktopRuntime(), true);
});
