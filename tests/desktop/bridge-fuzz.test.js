'use strict';
// A seeded batch of random calls from the real page to the real host:
// random command names, missing, extra and wrong-typed arguments, values the
// bridge cannot carry (functions, symbols, cycles, BigInt), lone surrogates,
// huge texts and deep nesting. Every call settles, the host stays up and
// still answers a good call, nothing escapes the page, the stored library is
// as it was, and backups land only in the test's home.
// Commands that open a dialog (the folder picker), hide or end the program,
// or open another program (addresses it would allow) are left out.
// Seeded: see tests/helpers/fuzz.js for replaying a run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp, waitUntil } = require('../helpers/desktop');
const { startService } = require('../helpers/session-services');
const { BACKUP_KEYS } = require('../helpers/backup-fixture');
const { fuzzRun } = require('../helpers/fuzz');

const LEFT_OUT = new Set(['pick_backup_folder', 'exit_app', 'close_window']);
const COMMANDS = ['open_external_url', 'save_backup_to_pc', 'show_notification', 'flash_window', 'clear_flash_window',
  'toggle_always_on_top', 'is_always_on_top', 'minimize_window', 'toggle_maximize_window', 'is_window_maximized',
  'start_drag', 'get_data_folder_state'];
const KEYS = ['url', 'title', 'body', 'filename', 'content', 'folderPath', 'folderName'];
const OWN_KEYS = {
  open_external_url: ['url'], show_notification: ['title', 'body'],
  save_backup_to_pc: ['filename', 'content', 'folderPath', 'folderName'],
};
// Addresses the host refuses, so that no other program is started.
const REFUSED_URLS = ['javascript:alert(1)', 'data:text/html,x', 'ftp://x', 'notepad', 'rel/path', 'file://otherhost/x', ''];

// Values are described here and built in the page, where the ones JSON
// cannot carry exist: { v } is a JSON value as it stands, { t } a special one.
function makeCalls(f, home) {
  const { int, pick, chance, text } = f;
  const special = () => pick([
    { t: 'undefined' }, { t: 'nan' }, { t: 'infinity' }, { t: 'negativeZero' }, { t: 'bigint' }, { t: 'function' },
    { t: 'symbol' }, { t: 'date' }, { t: 'cycle' }, { t: 'map' }, { t: 'bytes' }, { t: 'throwingGetter' },
    { t: 'huge', n: pick([1 << 16, 1 << 20, 8 << 20]) }, { t: 'deep', n: pick([100, 5000, 100000]), arrays: chance(0.5) },
    { t: 'lone', s: text(10) },
  ]);
  const value = (depth = 2) => {
    const r = int(10);
    if (r < 2) return special();
    if (r < 4) return { v: pick([null, true, false, 0, -1, 1.5, 1e308, '', '0', 'null']) };
    if (r < 7 || depth === 0) return { v: text(30) };
    if (r < 8) return { t: 'array', items: Array.from({ length: int(4) }, () => value(depth - 1)) };
    return { t: 'object', entries: keepHome(Array.from({ length: int(4) }, () => [chance(0.5) ? pick(KEYS) : text(8), value(depth - 1)])) };
  };
  // A folder path that would be built as text is always one of ours.
  const keepHome = (entries) => entries.map(([k, d]) =>
    (k === 'folderPath' && (typeof d.v === 'string' || d.t === 'lone' || d.t === 'huge') ? [k, goodText(k)] : [k, d]));
  const goodText = (key) => {
    if (key === 'url') return { v: pick(REFUSED_URLS) + (chance(0.5) ? text(20) : '') };
    if (key === 'filename') return { v: text(12) + (chance(0.7) ? '.json' : '') };
    // The writer writes wherever it is told: into the test's home, or a relative path (refused).
    if (key === 'folderPath') return { v: chance(0.8) ? path.join(home, 'picked', text(15).replace(/\./g, '')) : text(15).replace(/^\/+/, '') };
    if (key === 'folderName') return chance(0.3) ? { v: null } : { v: text(15) };
    return { v: text(60) };
  };
  // No text here holds a colon after a scheme the host allows, so no
  // address is ever opened.
  const argFor = (key) => (chance(0.8) ? goodText(key) : value(1));
  const command = () => {
    const r = int(10);
    if (r === 0) return pick([{ v: 42 }, { v: null }, { t: 'symbol' }, { t: 'throwingString' }, { t: 'object', entries: [] }]);
    let name = pick(COMMANDS);
    if (r === 1) name = text(20);
    if (r === 2) name = name.toUpperCase();
    if (r === 3) name += text(2);
    return { v: LEFT_OUT.has(name) ? 'is_always_on_top' : name };
  };
  return () => {
    const cmd = command();
    const own = OWN_KEYS[cmd.v] || [];
    let args;
    if (chance(0.1)) args = value(2);
    else {
      const entries = own.filter(() => !chance(0.1)).map((k) => [k, argFor(k)]);
      for (let n = int(3); n > 0; n -= 1) {
        const k = pick(KEYS);
        entries.push([k, argFor(k)]);
      }
      args = { t: 'object', entries: keepHome(entries) };
    }
    return { cmd, args, together: chance(0.2) };
  };
}

// Builds the described values and makes every call, a few of them at once,
// leaving in window.__fuzz each call's outcome and what escaped the page.
const START_CALLS = `
  const [calls, limitMs] = arguments;
  const run = window.__fuzz = { outcomes: [], escaped: [], done: false };
  const build = (d) => {
    if ('v' in d) return d.v;
    switch (d.t) {
      case 'undefined': return undefined;
      case 'nan': return NaN;
      case 'infinity': return -Infinity;
      case 'negativeZero': return -0;
      case 'bigint': return 10n ** 30n;
      case 'function': return () => 1;
      case 'symbol': return Symbol('s');
      case 'date': return new Date(0);
      case 'cycle': { const o = { a: 1 }; o.self = o; return o; }
      case 'map': return new Map([[1, 2]]);
      case 'bytes': return new Uint8Array([0, 255, 128]);
      case 'throwingGetter': return { get url() { throw new Error('getter'); } };
      case 'throwingString': return { toString() { throw new Error('toString'); } };
      case 'huge': return 'x'.repeat(d.n);
      case 'deep': { let v = 1; for (let i = 0; i < d.n; i++) v = d.arrays ? [v] : { a: v }; return v; }
      case 'lone': return d.s + '\\ud800' + d.s + '\\udfff';
      case 'array': return d.items.map(build);
      case 'object': { const o = {}; for (const [k, v] of d.entries) o[k] = build(v); return o; }
      default: throw new Error('unknown value ' + d.t);
    }
  };
  const escaped = run.escaped;
  const onError = (e) => escaped.push(String(e.message || e.type));
  const onRejection = (e) => escaped.push('unhandled: ' + String(e.reason && e.reason.message || e.reason));
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  const one = (c) => {
    let settled;
    try {
      settled = window.__PENDYX__.invoke(build(c.cmd), build(c.args)).then(
        (v) => ({ value: v === undefined ? 'undefined' : v }), (e) => ({ error: String(e && e.message) }));
    } catch (e) {
      return Promise.resolve({ threw: String(e && e.message) });
    }
    const hang = new Promise((r) => setTimeout(() => r({ hang: true }), limitMs));
    return Promise.race([settled, hang]);
  };
  const brief = (o) => JSON.stringify(o, (k, v) => (typeof v === 'string' && v.length > 200 ? v.slice(0, 200) + '…' : v));
  (async () => {
    for (let i = 0; i < calls.length;) {
      let j = i + 1;
      while (j < calls.length && calls[j].together && j - i < 5) j++;
      run.outcomes.push(...(await Promise.all(calls.slice(i, j).map(one))).map(brief));
      i = j;
    }
    await new Promise((r) => setTimeout(r, 0));
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
    run.done = true;
  })();
`;

// The store's own readers run first: the first reads seed what a new library lacks.
const library = (app) => app.evalAsync(`const S = window.QorStorage;
  for (const read of ['getSettings', 'getNotes', 'getFolders', 'getTaskLists', 'getCustomTemplates', 'getTasks', 'getTasksHistory']) await S[read]();
  await S.whenPersisted();
  return await S.storageGet(args[0]);`, BACKUP_KEYS);

function filesUnder(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(full));
    else out.push(full);
  }
  return out;
}

test('random calls from the page: each settles, the host stays up, the library stays as it was', async (t) => {
  const f = fuzzRun(t, 120);
  const dirs = makeDirs();
  await startService(t, 'notifications');
  const app = await startApp({ dirs });
  t.after(async () => {
    await app.stop();
    dirs.remove();
  });
  const home = dirs.home;
  // Once the first note shows, start-up has written what it writes.
  await app.waitFor("return document.getElementById('note-title-input').value !== '' && !!window.QorStorage", { timeout: 20000 });
  const before = await library(app);
  const homeBefore = new Set(filesUnder(home));
  const nextCall = makeCalls(f, home);
  const calls = Array.from({ length: f.cases }, nextCall);

  await app.eval(START_CALLS, calls, 10000);
  const { outcomes, escaped } = await app.waitFor('return window.__fuzz.done && window.__fuzz',
    { timeout: 30000 + calls.length * 1000 });
  const label = (i) => `call ${i} (seed ${f.seed}): ${JSON.stringify(calls[i]).slice(0, 300)} -> ${outcomes[i]}`;
  outcomes.forEach((o, i) => {
    const got = JSON.parse(o);
    assert.ok(!got.hang, label(i) + ': the call never settled');
    assert.ok(!got.threw, label(i) + ': invoke threw instead of rejecting');
    if ('error' in got) assert.ok(got.error && got.error !== 'undefined', label(i) + ': a rejection says why');
  });
  assert.deepEqual(escaped, [], 'nothing escaped the page (seed ' + f.seed + ')');
  assert.ok(app.running(), 'the host is still running (seed ' + f.seed + ')\n' + app.stderr());
  assert.equal(typeof await app.evalAsync('return await window.__PENDYX__.invoke("is_always_on_top")'), 'boolean',
    'a good call still answers');
  const after = await library(app);
  for (const key of BACKUP_KEYS) {
    assert.equal(JSON.stringify(after[key]), JSON.stringify(before[key]), key + ' is unchanged (seed ' + f.seed + ')');
  }
  const written = filesUnder(home).filter((p) => !homeBefore.has(p) && !p.startsWith(home + path.sep + '.'));
  for (const p of written) {
    assert.ok(p.startsWith(path.join(home, 'Downloads') + path.sep) || p.startsWith(path.join(home, 'picked') + path.sep),
      'only backups are written, under the home: ' + p);
    assert.ok(p.endsWith('.json'), 'a backup file: ' + p);
  }
  const tally = { values: 0, errors: 0 };
  outcomes.forEach((o) => { tally['value' in JSON.parse(o) ? 'values' : 'errors'] += 1; });
  t.diagnostic(`answered ${tally.values} with a value, ${tally.errors} with an error; ${written.length} backups written`);
});

// Calls the fuzz found: each once left its promise unanswered for ever, or
// was refused as if it came from a foreign page.
// why | call, built in the page | outcome
const FOUND = [
  ['a symbol among the arguments is dropped, as JSON drops it',
    "invoke('is_always_on_top', { a: Symbol('s') })", { value: false }],
  ['a function as the arguments means none', "invoke('is_always_on_top', () => 1)", { value: false }],
  ['a getter that throws rejects the call with its error',
    "invoke('is_always_on_top', { get url() { throw new Error('getter'); } })", { error: 'getter' }],
  ['nesting too deep to carry rejects the call',
    "invoke('is_always_on_top', (() => { let v = 1; for (let i = 0; i < 100000; i++) v = [v]; return v; })())",
    { error: 'Maximum call stack size exceeded.' }],
  ['a lone surrogate in a text shows as U+FFFD',
    "invoke('show_notification', { title: 'half \\ud83d', body: '\\udfff tail' })", { value: null }],
];

test('rows the fuzz found: calls the engine cannot carry settle, lone surrogates reach the host', async (t) => {
  const dirs = makeDirs();
  const server = await startService(t, 'notifications');
  const app = await startApp({ dirs });
  t.after(async () => {
    await app.stop();
    dirs.remove();
  });
  for (const [why, call, outcome] of FOUND) {
    const got = await app.evalAsync(`const invoke = (c, a) => window.__PENDYX__.invoke(c, a);
      const settled = ${call}.then((value) => ({ value }), (e) => ({ error: e.message }));
      return Promise.race([settled, new Promise((r) => setTimeout(() => r({ hang: true }), 5000))]);`);
    assert.deepEqual(got, outcome, why);
  }
  const note = await waitUntil(() => server.lines().find((l) => l.method === 'Notify'), { message: 'the notification' });
  assert.deepEqual([note.summary, note.body], ['half \ufffd', '\ufffd tail']);
});
