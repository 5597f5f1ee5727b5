'use strict';
// Desktop tests: drives the real program (build/pendyx) under the display
// that scripts/with-display.sh provides (Xvfb + openbox + a private D-Bus).
//
//   const { makeDirs, startApp, launch, screenshot, waitUntil } = require('../helpers/desktop');
//
//   makeDirs() -> dirs
//       Fresh temp folders { root, home, localAppData, xdgDataHome, ... }; pass
//       the same dirs to several startApp calls to restart on the same data.
//       dirs.remove() deletes them (startApp's t.after does not).
//   startApp({ dirs, args, binary, env, localAppData }) -> Promise<app>
//       Starts the program with the automation switch and a WebKitWebDriver
//       session attached to its one web view, and waits until its window is
//       mapped and the page has loaded. `args` are extra arguments
//       (e.g. ['--portable']), `binary` another copy of the program,
//       `env` extra variables, `localAppData: false` leaves LOCALAPPDATA unset.
//   app.eval(body, ...args)       runs `body` (a function body: use `return`)
//                                 in the page and answers its JSON value.
//   app.evalAsync(body, ...args)  the same for an async body (may `await`).
//   app.waitFor(body, { timeout }) polls app.eval(body) until it is truthy.
//   app.window()                  the program's window titled "Pendyx":
//                                 { id, title, x, y, width, height, mapped }
//                                 or null; app.windows() lists them all.
//   app.waitForWindow(pred)       polls app.window() until pred(win) holds.
//   app.requestClose()            asks the window manager to close the window,
//                                 as Alt+F4 or a title bar's close would.
//   app.resize(width, height)     asks the window manager for another size.
//   app.xdotool(...args)          runs xdotool against the window (its id
//                                 replaces the "%w" argument), e.g. keys.
//   app.running()                 true while the process lives.
//   app.stderr()                  what the program wrote on standard error.
//   app.stop() -> { code, signal } ends it the way the system does (SIGTERM:
//                                 the page flushes first, for at most 1.5 s),
//                                 then the driver; safe to call twice.
//   sharedProgram(test, options) -> { fresh() }
//       One program for the tests of a file that need no fresh process;
//       fresh() answers it started afresh in place (see below).
//   launch(dirs, args, opts) -> Promise<{ code, signal, stderr }>
//       Runs the program once more, without automation, and waits for it to
//       end (a second launch hands over to the running instance and exits).
//   kill(app, tree)               SIGKILL for the program (and its web
//                                 processes at once with tree), as a crash.
//   screenshot(file)              saves the whole screen as PNG; answers file.
//   waitUntil(fn, { timeout, interval, message }) polls an async predicate.
//   filesContaining(dir, text)    files under dir holding text (UTF-8 or
//                                 UTF-16, as the engine's databases keep it).
// Every wait has a timeout and fails with a message; nothing sleeps blindly.
// Time-outs are multiplied by PENDYX_TIMEOUT_SCALE (see timeouts.js).
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { scaled } = require('./timeouts');

const ROOT = path.resolve(__dirname, '../..');
const BINARY = path.join(ROOT, process.env.BUILD_DIR || 'build', 'pendyx');
const TITLE = 'Pendyx';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * What `promise` settles to, or `fallback` once `ms` have passed; the timer
 * goes with the answer, so a wait that ended early keeps no file running.
 */
function settleWithin(promise, ms, fallback = null) {
  let timer;
  const late = new Promise((r) => { timer = setTimeout(() => r(fallback), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function waitUntil(fn, { timeout = 15000, interval = 100, message = 'condition' } = {}) {
  const end = Date.now() + scaled(timeout);
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out after ${scaled(timeout)} ms waiting for ${message}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

function run(cmd, args, { timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: scaled(timeout), encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err && err.code !== 1) return reject(new Error(`${cmd} ${args.join(' ')}: ${stderr || err.message}`));
      resolve({ code: err ? err.code : 0, stdout, stderr });
    });
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function makeDirs() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pendyx-desktop-'));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    localAppData: path.join(root, 'localappdata'),
    xdgDataHome: path.join(root, 'home/.local/share'),
    xdgConfigHome: path.join(root, 'home/.config'),
    xdgCacheHome: path.join(root, 'home/.cache'),
    runtime: path.join(root, 'runtime'),
    remove() { fs.rmSync(root, { recursive: true, force: true }); },
  };
  for (const d of [dirs.home, dirs.runtime]) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  return dirs;
}

function appEnv(dirs, { env = {}, localAppData = true } = {}) {
  const e = {
    ...process.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.xdgDataHome,
    XDG_CONFIG_HOME: dirs.xdgConfigHome,
    XDG_CACHE_HOME: dirs.xdgCacheHome,
    XDG_RUNTIME_DIR: dirs.runtime,
    NO_AT_BRIDGE: '1',
    ...env,
  };
  if (localAppData) e.LOCALAPPDATA = dirs.localAppData;
  else delete e.LOCALAPPDATA;
  return e;
}

// Windows of a process, by the _NET_WM_PID GTK sets on them.
async function windowsOf(pid) {
  const { stdout } = await run('xdotool', ['search', '--all', '--pid', String(pid)]);
  const wins = [];
  for (const id of stdout.split('\n').filter(Boolean)) {
    const info = await run('xwininfo', ['-id', id]).catch(() => null);
    if (!info || info.code !== 0) continue;
    const out = info.stdout;
    const num = (label) => Number((out.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
    const title = (out.match(/xwininfo: Window id: \S+ "(.*)"/) || [])[1] || '';
    wins.push({
      id, title,
      x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'),
      width: num('Width'), height: num('Height'),
      mapped: /Map State:\s+IsViewable/.test(out),
    });
  }
  return wins;
}

class WebDriver {
  constructor(base) { this.base = base; this.session = null; }

  async request(method, route, body) {
    const res = await fetch(this.base + route, {
      method, headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (json.value && json.value.error) {
      const e = new Error(`WebDriver ${json.value.error}: ${json.value.message}`);
      e.webdriver = json.value.error;
      throw e;
    }
    return json.value;
  }

  async open(timeout) {
    await waitUntil(async () => (await fetch(this.base + '/status')).ok, { timeout, interval: 20, message: 'WebKitWebDriver' });
    const value = await waitUntil(() => this.request('POST', '/session', { capabilities: {} }),
      { timeout, interval: 50, message: 'a WebDriver session' });
    this.session = value.sessionId;
    await this.request('POST', `/session/${this.session}/timeouts`, { script: scaled(30000) });
  }

  exec(script, args) { return this.request('POST', `/session/${this.session}/execute/sync`, { script, args }); }
  execAsync(script, args) { return this.request('POST', `/session/${this.session}/execute/async`, { script, args }); }
}

function spawnLogged(cmd, args, env) {
  const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stdout.on('data', () => {});
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, stderr: () => stderr };
}

async function startApp({ dirs = makeDirs(), args = [], binary = BINARY, env = {}, localAppData = true, timeout = 30000 } = {}) {
  const inspectorPort = await freePort();
  const driverPort = await freePort();
  const e = appEnv(dirs, { env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` }, localAppData });
  const proc = spawnLogged(binary, ['--automation', ...args], e);
  let exit = null;
  proc.exited.then((r) => { exit = r; });
  const driver = spawnLogged('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], e);
  const wd = new WebDriver(`http://127.0.0.1:${driverPort}`);

  const app = {
    pid: proc.child.pid,
    dirs,
    wd,
    stderr: proc.stderr,
    exited: proc.exited,
    running: () => exit === null,
    eval: (body, ...a) => wd.exec(body, a),
    async evalAsync(body, ...a) {
      const wrapped = `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e && e.stack || e) }));`;
      const r = await wd.execAsync(wrapped, a);
      if (r && r.err) throw new Error(`page: ${r.err}`);
      return r.ok;
    },
    waitFor: (body, opts = {}) => waitUntil(() => wd.exec(body, []), { message: body, ...opts }),
    windows: () => windowsOf(proc.child.pid),
    async window() {
      const wins = (await windowsOf(proc.child.pid)).filter((w) => w.title === TITLE);
      return wins.find((w) => w.mapped) || wins[0] || null;
    },
    waitForWindow: (pred, opts = {}) =>
      waitUntil(async () => { const w = await app.window(); return w && pred(w) ? w : null; },
        { message: 'the window', ...opts }),
    // On a loaded machine one look can miss the window (the search or
    // xwininfo answers nothing for a moment): look again for a while.
    async windowToDrive() {
      return (await app.window())
        || app.waitForWindow(() => true, { timeout: 5000 }).catch(() => null);
    },
    async requestClose() {
      const w = await app.windowToDrive();
      if (!w) throw new Error('no window to close');
      await run('wmctrl', ['-i', '-c', w.id]);
    },
    async resize(width, height) {
      const w = await app.windowToDrive();
      if (!w) throw new Error('no window to resize');
      await run('xdotool', ['windowsize', w.id, String(width), String(height)]);
    },
    async xdotool(...a) {
      const w = await app.windowToDrive();
      if (!w) throw new Error('no window');
      await run('xdotool', a.map((x) => (x === '%w' ? w.id : x)));
    },
    async stop() {
      if (exit === null) {
        proc.child.kill('SIGTERM');
        const r = await settleWithin(proc.exited, scaled(10000));
        if (!r) proc.child.kill('SIGKILL');
      }
      driver.child.kill('SIGTERM');
      await settleWithin(driver.exited, scaled(3000));
      return proc.exited;
    },
  };

  try {
    await Promise.race([
      wd.open(timeout),
      proc.exited.then((r) => { throw new Error(`the program ended (${JSON.stringify(r)}): ${proc.stderr()}`); }),
    ]);
    await app.waitFor('return document.readyState === "complete" && location.href', { timeout, interval: 25 });
    await app.waitForWindow((w) => w.mapped, { timeout });
  } catch (err) {
    await app.stop();
    throw err;
  }
  return app;
}

// The page's own start-up again, on an empty store: this page writes
// nothing more (its unload flush included), local storage and its databases
// are emptied, and it reloads. Deleting a database this page holds open
// waits until the reload closes it, and the next page's open waits for that.
const RESTART_PAGE = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const refuse = function () { throw new DOMException('the page is being reset', 'InvalidStateError'); };
    const clear = Storage.prototype.clear;
    Storage.prototype.setItem = function () {};
    Storage.prototype.removeItem = function () {};
    Storage.prototype.clear = function () {};
    for (const m of ['put', 'add', 'delete', 'clear']) IDBObjectStore.prototype[m] = refuse;
    clear.call(localStorage);
    clear.call(sessionStorage);
    for (const { name } of await indexedDB.databases()) indexedDB.deleteDatabase(name);
    window.__pendyxRestarting = true;
    setTimeout(() => location.reload(), 0);
  })().then(() => done(null), (e) => done(String(e && e.stack || e)));`;

// Back to how the program started: no urgency, not kept above, not
// maximised, shown at its first size and place, its page started afresh and
// the home folder holding no files of earlier tests. Throws where it cannot
// (a dialog of the program is open, the window is gone).
async function restartInPlace(app, first) {
  const others = (await app.windows()).filter((w) => w.mapped && w.id !== first.id);
  if (others.length) throw new Error(`windows of the program are open: ${others.map((w) => w.title).join(', ')}`);
  const invoke = (cmd) => app.evalAsync(`return await window.__PENDYX__.invoke(${JSON.stringify(cmd)})`);
  await invoke('clear_flash_window');
  if (await invoke('is_always_on_top')) await invoke('toggle_always_on_top');
  if (await invoke('is_window_maximized')) await invoke('toggle_maximize_window');
  await run('xdotool', ['windowmap', first.id]);
  await run('xdotool', ['windowactivate', '--sync', first.id]);
  await run('xdotool', ['windowsize', first.id, String(first.width), String(first.height)]);
  await run('xdotool', ['windowmove', first.id, String(first.x), String(first.y)]);
  await waitUntil(async () => {
    const w = (await windowsOf(app.pid)).find((x) => x.id === first.id);
    const state = (await run('xprop', ['-id', first.id, '_NET_WM_STATE'])).stdout;
    return w && w.mapped && !/_NET_WM_STATE_(ABOVE|MAXIMIZED|HIDDEN)/.test(state) &&
      w.x === first.x && w.y === first.y && w.width === first.width && w.height === first.height;
  }, { timeout: 10000, message: 'the window at its first size and place' });
  const failed = await app.wd.execAsync(RESTART_PAGE, []);
  if (failed) throw new Error(`the page could not be reset: ${failed}`);
  await app.waitFor('return !window.__pendyxRestarting && document.readyState === "complete"', { timeout: 30000, interval: 25 });
  for (const entry of fs.readdirSync(app.dirs.home)) {
    if (!entry.startsWith('.')) fs.rmSync(path.join(app.dirs.home, entry), { recursive: true, force: true });
  }
}

/**
 * One program for the tests of a file that need no fresh process:
 *   const program = sharedProgram(test);     at the top of the file
 *   const app = await program.fresh();       in each test (no app.stop())
 * The first fresh() starts it (with the startApp options given here, on
 * folders of its own); each later one hands over the same program started
 * afresh in place: the page reloaded on an empty store, the window shown,
 * not kept above nor maximised, at its first size and place, and the home
 * folder emptied of files (its dot folders stay). Where that cannot be done
 * (a dialog still open, the program ended) it starts another program on new
 * folders. The file's end stops it, as stop() does at once (before a test
 * whose own program must be the only one on the display and the bus).
 */
function sharedProgram(test, options = {}) {
  let app = null;
  let first = null;
  const end = async () => {
    if (!app) return;
    const ended = app;
    app = null;
    await ended.stop();
    ended.dirs.remove();
  };
  test.after(end);
  return {
    // Ends it now: before a test whose own program must be the only one.
    stop: end,
    async fresh() {
      if (app && app.running()) {
        try {
          await restartInPlace(app, first);
          return app;
        } catch (err) {
          process.stderr.write(`# a fresh program instead of a reset in place: ${err.message}\n`);
        }
      }
      await end();
      app = await startApp({ ...options, dirs: makeDirs() });
      first = await app.window();
      return app;
    },
  };
}

async function launch(dirs, args = [], { binary = BINARY, env = {}, localAppData = true, timeout = 20000 } = {}) {
  const proc = spawnLogged(binary, args, appEnv(dirs, { env, localAppData }));
  const r = await settleWithin(proc.exited, scaled(timeout));
  if (!r) {
    proc.child.kill('SIGKILL');
    throw new Error(`the program did not end within ${scaled(timeout)} ms: ${proc.stderr()}`);
  }
  return { ...r, stderr: proc.stderr() };
}

// Children of a process, by the parent ids the kernel reports.
function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push(Number(entry), ...childrenOf(Number(entry)));
    } catch { /* gone meanwhile */ }
  }
  return found;
}

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

// SIGKILL for the program alone, as a crash ends it (its web processes then
// see their connection close), or with its web processes at once (tree), as
// the OOM killer may. Waits until they are all gone, so the next start finds
// the data folder free.
async function kill(app, tree = false) {
  const children = childrenOf(app.pid);
  process.kill(app.pid, 'SIGKILL');
  if (tree) for (const pid of children) if (alive(pid)) process.kill(pid, 'SIGKILL');
  await app.exited;
  await app.stop();
  await waitUntil(() => children.every((pid) => !alive(pid)), { timeout: 15000, message: 'the web processes to end' })
    .catch((err) => {
      for (const pid of children) if (alive(pid)) process.kill(pid, 'SIGKILL');
      throw err;
    });
}

async function screenshot(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await run('import', ['-window', 'root', file]);
  return file;
}

// A digest of what one X window shows.
function windowLook(id) {
  return new Promise((resolve, reject) => {
    execFile('import', ['-window', String(id), 'rgb:-'], { timeout: scaled(10000), encoding: 'buffer', maxBuffer: 64 << 20 }, (err, out) => {
      if (err) return reject(err);
      resolve(require('node:crypto').createHash('sha1').update(out).digest('hex'));
    });
  });
}

/**
 * Waits until a window's drawing has come to rest (two looks in a row the
 * same) and, with `from`, differs from that earlier look. Answers the look.
 */
async function settledLook(id, { from = null, timeout = 15000, message = 'the window to be drawn' } = {}) {
  let last = null;
  return waitUntil(async () => {
    const look = await windowLook(id);
    const rested = look === last && look !== from;
    last = look;
    return rested && look;
  }, { timeout, interval: 150, message });
}

// Files under `dir` whose bytes hold `text` in UTF-8 or UTF-16 (how the web
// engine's databases keep strings).
function filesContaining(dir, text) {
  const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  const found = [];
  const walk = (d) => {
    let entries = [];
    try { entries = fs.readdirSync(d, { withFileTypes: true }); } catch { return; }
    for (const e of entries) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile()) {
        const bytes = fs.readFileSync(p);
        if (needles.some((n) => bytes.includes(n))) found.push(p);
      }
    }
  };
  walk(dir);
  return found;
}

// Screen position of an element's centre (the web view fills the window
// inside an even resize border).
async function screenPoint(app, selector) {
  const [cx, cy, iw, ih] = await app.eval(`const b = document.querySelector(arguments[0]).getBoundingClientRect();
    return [b.left + b.width / 2, b.top + b.height / 2, innerWidth, innerHeight]`, selector);
  const win = await app.window();
  return { x: Math.round(win.x + (win.width - iw) / 2 + cx), y: Math.round(win.y + (win.height - ih) / 2 + cy) };
}

// Moves the pointer there and waits until the page sees it over the element.
// The window manager may still be placing a window that has just been
// shown, and a pointer already resting on the spot moves nothing: each try
// reads the place again and moves by a pixel so the page sees a motion.
async function pointAt(app, selector) {
  const hovered = `return document.querySelector(${JSON.stringify(selector)}).matches(':hover')`;
  let p;
  let tries = 0;
  await waitUntil(async () => {
    p = await screenPoint(app, selector);
    await app.xdotool('mousemove', String(p.x + (tries++ % 2)), String(p.y));
    return app.waitFor(hovered, { interval: 20, timeout: 500 }).then(() => true, () => false);
  }, { timeout: 5000, interval: 0, message: `the pointer over ${selector}` });
  return p;
}

async function clickOn(app, selector, repeat = 1) {
  await pointAt(app, selector);
  await app.xdotool('click', '--repeat', String(repeat), '--delay', '80', '1');
}

// Scrolls a windowed list down with the real wheel over `grip` (a spot in
// its first card) until the card at its top is past `past` and the list is
// at rest, and answers the
// row numbers of the cards at its top, middle and bottom (null for a blank
// spot) and how many cards are built. Rows are numbered by their data key
// after a prefix: `lib_12` is 12. `bottomInset` leaves out the list's own
// room below its last card.
async function wheelThroughList(app, { list, card, key, prefix, grip, past, bottomInset }) {
  const shown = `const list = document.getElementById(${JSON.stringify(list)});
    const box = list.getBoundingClientRect();
    const at = (y) => [y, y + 7].map((v) => document.elementFromPoint(box.left + 40, v)).map((h) => h && h.closest(${JSON.stringify(card)})).find(Boolean);
    return { ids: [box.top + 16, box.top + box.height / 2, box.bottom - ${bottomInset}].map((y) => { const c = at(y); return c ? Number(c.dataset.${key}.slice(${prefix.length})) : null; }),
      built: list.querySelectorAll(${JSON.stringify(card)}).length };`;
  await pointAt(app, grip);
  for (let i = 0; i < 40; i++) await app.xdotool('click', '--repeat', '10', '--delay', '10', '5');
  // The engine scrolls smoothly: the list comes to rest a while after the last click.
  let last = null;
  await waitUntil(async () => {
    const top = await app.eval(`return document.getElementById(${JSON.stringify(list)}).scrollTop`);
    const rested = top === last;
    last = top;
    return rested;
  }, { timeout: 15000, interval: 250, message: `the ${list} at rest` });
  return app.waitFor(`const v = (() => { ${shown} })(); return v.ids[0] > ${past} && v.ids.every((n) => n !== null) && v;`, { timeout: 15000 })
    .catch(async (err) => { throw new Error(err.message + ': ' + JSON.stringify(await app.eval(shown))); });
}

module.exports = { BINARY, ROOT, makeDirs, startApp, sharedProgram, launch, kill, screenshot, settledLook, waitUntil, settleWithin, filesContaining, sleep, scaled, screenPoint, pointAt, clickOn,
  wheelThroughList };
