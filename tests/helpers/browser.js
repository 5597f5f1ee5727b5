'use strict';
// Browser tests: serves src/ on 127.0.0.1 and drives Debian's Chromium
// through playwright-core. A fake host bridge can stand in for the native host.
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { scaled } = require('./timeouts');

const SRC = path.resolve(__dirname, '../../src');
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.ico': 'image/x-icon', '.woff2': 'font/woff2',
};

/**
 * Starts a static server over src/ (extra routes: { '/path': 'body' }).
 * server.override({ '/shared/x.js': 'body' }) answers a query for the page's
 * address ('o=1'): that page and the files it asks for (told apart by their
 * Referer) get those bodies instead. The server answers them itself, so the
 * browser need not stop every request of the page for the test process to
 * look at, which costs seconds per page load on a busy machine.
 * Each answer names its body (an ETag) and is checked again at each use: a
 * body the browser already holds is answered "not modified", whichever page
 * asks, and V8 then takes the scripts' compiled code from its cache instead
 * of parsing them again, half of a cold page load.
 */
const tagOf = (body) => `"${crypto.createHash('sha1').update(body).digest('base64url')}"`;

function send(req, res, { body, tag }, type) {
  const headers = { 'content-type': type, 'cache-control': 'no-cache', etag: tag };
  if (req.headers['if-none-match'] === tag) {
    res.writeHead(304, headers);
    return res.end();
  }
  res.writeHead(200, headers);
  return res.end(body);
}

async function startServer(extraRoutes = {}) {
  const files = new Map();
  const overrides = new Map();
  const read = (file) => {
    if (!files.has(file)) {
      let body = null;
      try { if (fs.statSync(file).isFile()) body = fs.readFileSync(file); } catch (_) { /* not there */ }
      files.set(file, body && { body, tag: tagOf(body) });
    }
    return files.get(file);
  };
  const overridesOf = (req, url) => {
    let token = url.searchParams.get('o');
    if (token === null && req.headers.referer) {
      try { token = new URL(req.headers.referer).searchParams.get('o'); } catch (_) { /* not an address */ }
    }
    return (token !== null && overrides.get(token)) || {};
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let rel = decodeURIComponent(url.pathname);
    if (rel === '/') rel = '/index.html';
    // An empty page of the origin, where a kept page's stores are cleared.
    // Its icon is given: Chromium would ask for /favicon.ico, and the 404
    // could reach the console of the next test's page.
    if (rel === '/blank.html') {
      res.writeHead(200, { 'content-type': TYPES['.html'], 'cache-control': 'no-store' });
      return res.end('<!doctype html><title>blank</title><link rel="icon" href="data:,">');
    }
    const own = overridesOf(req, url);
    const given = own[rel] !== undefined ? own[rel] : extraRoutes[rel];
    if (given !== undefined) {
      return send(req, res, { body: given, tag: tagOf(given) }, TYPES[path.extname(rel)] || 'text/html; charset=utf-8');
    }
    const file = path.join(SRC, path.normalize(rel));
    const found = file.startsWith(SRC + path.sep) ? read(file) : null;
    if (!found) { res.writeHead(404); return res.end('not found'); }
    send(req, res, found, TYPES[path.extname(file)] || 'application/octet-stream');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    override(routes) {
      const token = String(overrides.size + 1);
      overrides.set(token, routes);
      return `o=${token}`;
    },
    close: () => new Promise((r) => server.close(r)),
  };
}

// Processes whose command line names `dir`: the crash handlers of a browser
// whose configuration lives there.
function processesNaming(dir) {
  const pids = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(dir)) pids.push(Number(pid));
    } catch (_) { /* ended meanwhile */ }
  }
  return pids;
}

// Debian's wrapper turns GPU rasterization on (/etc/chromium.d/default-flags);
// without a GPU that rasters through SwiftShader's emulated GL. Skia's own
// software raster is cheaper on two busy cores (pairs of browser test files
// took 17 % less in all, from 50 % less to 7 % more).
const SWITCHES = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-gpu-rasterization', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic'];
const VIEWPORT = { width: 1080, height: 720 };

/**
 * Launches Debian's Chromium; `args` are extra switches. Answers
 * { browser, close() }: close() also ends its crash handlers.
 */
async function launchChromium(args = []) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pendyx-chromium-'));
  const config = path.join(root, 'config');
  // A configuration folder of its own: the crash handlers this browser
  // starts (they leave its process group) name it, so close() can end
  // exactly those.
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    env: { ...process.env, XDG_CONFIG_HOME: config },
    args: [...SWITCHES, ...args],
    timeout: scaled(180000),
  });
  return {
    browser,
    async close() {
      await browser.close();
      for (const pid of processesNaming(config)) {
        try { process.kill(pid, 'SIGTERM'); } catch (_) { /* already gone */ }
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// One Chromium per test process, whose contexts every launchBrowser() and
// harness of the file share: the run's own (scripts/run-tests.sh starts one
// and names it in PENDYX_CHROMIUM_ENDPOINT), else one launched for the
// process. A test file ends it in a root `after` hook once nothing uses it;
// elsewhere (benchmarks) the last close() does.
const shared = { opening: null, users: 0, fileEnded: false };
const IN_TEST_FILE = !!process.env.NODE_TEST_CONTEXT || /\.test\.js$/.test((require.main && require.main.filename) || '');

async function openShared() {
  const endpoint = process.env.PENDYX_CHROMIUM_ENDPOINT;
  if (endpoint) {
    try {
      const browser = await chromium.connectOverCDP(endpoint, { timeout: scaled(30000) });
      return { browser, close: () => browser.close() };
    } catch (err) {
      process.stderr.write(`The run's Chromium at ${endpoint} did not answer (${err.message}): launching one for this file.\n`);
    }
  }
  const own = await launchChromium();
  return { browser: own.browser, close: () => own.close() };
}

async function endShared() {
  const opening = shared.opening;
  shared.opening = null;
  if (opening) await (await opening).close();
}

if (IN_TEST_FILE) {
  // Registered while the file loads, so it belongs to the file, not to a test.
  require('node:test').after(() => {
    shared.fileEnded = true;
    if (shared.users === 0) return endShared();
    return undefined;
  });
}

function sharedBrowser() {
  if (!shared.opening) shared.opening = openShared().catch((err) => { shared.opening = null; throw err; });
  return shared.opening.then((opened) => opened.browser);
}

// The context playwright can reset in place (one per connection, through
// the reuse its own test runner has): a reset undoes its clock, viewport and
// media and empties its stores, in the same renderer. A fresh context costs
// a new renderer and a cold start of the page, seconds of both cores on a
// small machine. A playwright without it gives fresh contexts, as before
// (tests/browser/page-session.test.js then fails on the kept page).
let resettable = null;

/**
 * A fresh context (its own storage, clock and permissions) in the shared
 * Chromium; with `{ resettable: true }` one that resetContext() can renew in
 * place, where no other such context is open.
 */
async function newContext(options = {}, { resettable: wanted = false } = {}) {
  const browser = await sharedBrowser();
  const params = { viewport: VIEWPORT, ...options };
  let context;
  if (wanted && !resettable && typeof browser._newContextForReuse === 'function') {
    context = resettable = await browser._newContextForReuse(params);
    context.once('close', () => { if (resettable === context) resettable = null; });
  } else {
    context = await browser.newContext(params);
  }
  context.setDefaultTimeout(scaled(30000));
  context.setDefaultNavigationTimeout(scaled(60000));
  return context;
}

/**
 * Resets a context newContext() made resettable, in place: other pages
 * closed, the first one left on about:blank, the clock, viewport and media
 * as a new context has them, the stores emptied. Answers false for any
 * other context (permissions, bindings, routes and init scripts of the
 * context are not undone: such a context is replaced instead).
 */
async function resetContext(context) {
  if (!context || context !== resettable) return false;
  const browser = await sharedBrowser();
  const again = await browser._newContextForReuse({ viewport: VIEWPORT });
  if (again !== context) {
    resettable = null;
    await again.close();
    throw new Error('the context could not be reset in place');
  }
  // Playwright gives a reset context its default time-outs again.
  context.setDefaultTimeout(scaled(30000));
  context.setDefaultNavigationTimeout(scaled(60000));
  return true;
}

/**
 * A browser for one test file or harness: `context` is a fresh context in
 * the shared Chromium; renewContext() gives a new one (a clean store, clock
 * and permissions for the next test); with `{ resettable: true }`,
 * resetContext() resets the context in place where it can; close() closes
 * them all.
 */
async function launchBrowser({ resettable: wanted = false } = {}) {
  shared.users += 1;
  let context;
  try {
    context = await newContext({}, { resettable: wanted });
  } catch (err) {
    shared.users -= 1;
    throw err;
  }
  // A test's own after hooks may still use its context (they run after the
  // file's afterEach): it is closed at the next renewal.
  let retired = [];
  const closeRetired = async () => {
    const old = retired;
    retired = [];
    await Promise.all(old.map((c) => c.close().catch(() => {})));
  };
  const handle = {
    context,
    newContext,
    async renewContext() {
      await closeRetired();
      retired.push(handle.context);
      handle.context = await newContext({}, { resettable: wanted });
      return handle.context;
    },
    /** Resets the context in place where it can be (see resetContext); answers whether it was. */
    resetContext: () => resetContext(handle.context),
    async close() {
      await closeRetired();
      await handle.context.close().catch(() => {});
      shared.users -= 1;
      if (shared.users === 0 && (shared.fileEnded || !IN_TEST_FILE)) await endShared();
    },
  };
  return handle;
}

/**
 * Installs a fake host bridge before the page's scripts run. Every call is
 * recorded in window.__hostCalls as {cmd, args}; answers come from
 * window.__hostAnswers[cmd] (a value, or {error: 'text'} to reject), which a
 * test may set, with `answers` as the start values.
 */
async function installFakeHost(page, answers = {}) {
  await page.addInitScript((initial) => {
    window.__hostCalls = [];
    window.__hostAnswers = Object.assign({
      is_always_on_top: false, is_window_maximized: false, toggle_always_on_top: true,
      toggle_maximize_window: true, default_backup_dir: '/home/user/Downloads/Pendyx-Backups',
    }, initial);
    const invoke = (cmd, args) => {
      window.__hostCalls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
      const a = Object.prototype.hasOwnProperty.call(window.__hostAnswers, cmd) ? window.__hostAnswers[cmd] : null;
      if (a && typeof a === 'object' && 'error' in a) return Promise.reject(new Error(a.error));
      return Promise.resolve(a);
    };
    window.__PENDYX__ = { invoke };
    window.__PENDYX_INTERNALS__ = { invoke };
  }, answers);
}

/** Collects uncaught page errors and console errors into arrays. */
function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack || e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  return errors;
}

module.exports = { startServer, launchBrowser, launchChromium, newContext, installFakeHost, watchErrors, SRC, SWITCHES };
