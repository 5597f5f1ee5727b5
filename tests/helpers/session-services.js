'use strict';
// Desktop tests: the fake session services built with the program (see
// native/tests/fake_dbus_service.cpp), the tray item they see, and the
// window's X properties.
//
//   const server = await startService(t, 'notifications');  server.lines()
//   const service = await startFakeService(kind, { extra });  ...  await service.stop()
//   const item = await trayItem(watcher);  await itemProperty(item, 'Status')
//   await windowState(app)  -> { above, maximized, urgent, iconic, withdrawn }
//   const clip = await holdClipboard(htmlFile, textFile, sourceUrl);  ...  await clip.stop()
//       the X clipboard holding text/html and text/plain together, as a browser's copy
//       (with sourceUrl, also the address of the page copied from)
//   const opened = installFakeBrowser(dirs);  before startApp; opened() -> the addresses it was given
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile, spawn } = require('node:child_process');
const { ROOT, waitUntil, scaled } = require('./desktop');

const FAKE_SERVICE = path.join(ROOT, process.env.BUILD_DIR || 'build', 'pendyx-fake-dbus-service');
const FAKE_CLIPBOARD = path.join(ROOT, process.env.BUILD_DIR || 'build', 'pendyx-fake-clipboard');

function sh(cmd, args, { timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: scaled(timeout), encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${cmd} ${args.join(' ')}: ${stderr || err.message}`));
      else resolve(stdout);
    });
  });
}

/** Makes a fake browser the default handler of http, https and mailto addresses in `dirs`. */
function installFakeBrowser(dirs) {
  const log = path.join(dirs.root, 'opened.log');
  const browser = path.join(dirs.root, 'fake-browser');
  fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(dirs.xdgDataHome, 'applications'), { recursive: true });
  fs.writeFileSync(path.join(dirs.xdgDataHome, 'applications', 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${browser} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n');
  fs.mkdirSync(dirs.xdgConfigHome, { recursive: true });
  fs.writeFileSync(path.join(dirs.xdgConfigHome, 'mimeapps.list'), '[Default Applications]\n' +
    'x-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n' +
    'x-scheme-handler/mailto=fake-browser.desktop\n');
  return () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

// Starts a helper program and waits until it prints "ready"; stop() ends it.
async function startReady(name, binary, args) {
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let out = '';
  let ended = null;
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  exited.then((r) => { ended = r; });
  await waitUntil(() => {
    if (ended) throw new Error(`the ${name} ended (${JSON.stringify(ended)}): ${out}`);
    return out.includes('ready');
  }, { timeout: 10000, message: `the ${name} (${out})` });
  return {
    async stop() {
      if (!ended) child.kill('SIGTERM');
      await exited;
    },
  };
}

/** Starts one fake service of `kind` and waits until it is on the bus. */
async function startFakeService(kind, { extra = [] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `pendyx-${kind}-`));
  const log = path.join(dir, `${kind}.log`);
  fs.writeFileSync(log, '');
  const child = await startReady(`${kind} service`, FAKE_SERVICE, [kind, log, ...extra]);
  return {
    lines: () => fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map(JSON.parse),
    async stop() {
      await child.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The X clipboard holding the two files' contents as text/html and text/plain (and the page's address), until stop(). */
function holdClipboard(htmlFile, textFile, sourceUrl) {
  return startReady('clipboard owner', FAKE_CLIPBOARD, sourceUrl ? [htmlFile, textFile, sourceUrl] : [htmlFile, textFile]);
}

// A fake session service, stopped after the test; lines() are its logged calls.
async function startService(t, kind, extra = []) {
  const service = await startFakeService(kind, { extra });
  t.after(() => service.stop());
  return service;
}

// The tray item the fake watcher saw registering: its bus name and path.
async function trayItem(watcher) {
  const reg = await waitUntil(() => watcher.lines().find((l) => l.method === 'RegisterStatusNotifierItem'),
    { message: 'the tray item to register' });
  const slash = reg.item.indexOf('/');
  return { dest: reg.item.slice(0, slash), objectPath: reg.item.slice(slash) };
}

async function itemProperty(item, name) {
  return sh('gdbus', ['call', '--session', '--dest', item.dest, '--object-path', item.objectPath, '--method',
    'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name]);
}

// The main window's id, taken while it is mapped: once it is hidden or
// minimised, other windows of the process carry the same title.
const windowIds = new WeakMap();
async function windowId(app) {
  if (!windowIds.has(app)) windowIds.set(app, (await app.waitForWindow((w) => w.mapped)).id);
  return windowIds.get(app);
}

async function windowState(app) {
  const out = await sh('xprop', ['-id', await windowId(app), '_NET_WM_STATE', 'WM_HINTS', 'WM_STATE']);
  return {
    above: out.includes('_NET_WM_STATE_ABOVE'),
    maximized: out.includes('_NET_WM_STATE_MAXIMIZED_VERT'),
    urgent: out.includes('urgency hint bit is set'),
    iconic: /window state: Iconic/.test(out),
    withdrawn: !/window state: (Normal|Iconic)/.test(out),
  };
}

module.exports = { sh, installFakeBrowser, startFakeService, startService, holdClipboard, trayItem, itemProperty, windowId, windowState, FAKE_SERVICE };
