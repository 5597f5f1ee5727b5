'use strict';
// Browser tests: serves src/ on 127.0.0.1 and drives Debian's Chromium
// through playwright-core. A fake host bridge can stand in for the native host.
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const SRC = path.resolve(__dirname, '../../src');
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.ico': 'image/x-icon', '.woff2': 'font/woff2',
};

/** Starts a static server over src/ (extra routes: { '/path': 'body' }). */
async function startServer(extraRoutes = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let rel = decodeURIComponent(url.pathname);
    if (extraRoutes[rel] !== undefined) {
      res.writeHead(200, { 'content-type': TYPES[path.extname(rel)] || 'text/html; charset=utf-8' });
      return res.end(extraRoutes[rel]);
    }
    if (rel === '/') rel = '/index.html';
    const file = path.join(SRC, path.normalize(rel));
    if (!file.startsWith(SRC + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404); return res.end('not found');
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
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

async function launchBrowser() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pendyx-chromium-'));
  const config = path.join(root, 'config');
  // A configuration folder of its own: the crash handlers this browser
  // starts (they leave its process group) name it, so close() can end
  // exactly those.
  const context = await chromium.launchPersistentContext(path.join(root, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    env: { ...process.env, XDG_CONFIG_HOME: config },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic'],
    viewport: { width: 1080, height: 720 },
  });
  return {
    context,
    async close() {
      await context.close();
      for (const pid of processesNaming(config)) {
        try { process.kill(pid, 'SIGTERM'); } catch (_) { /* already gone */ }
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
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

module.exports = { startServer, launchBrowser, installFakeHost, watchErrors, SRC };
