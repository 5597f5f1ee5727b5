'use strict';
// Desktop tests: the fake session services built with the program (see
// native/tests/fake_dbus_service.cpp), the tray item they see, and the
// window's X properties.
//
//   const server = await startService(t, 'notifications', dir);  server.lines()
//   const item = await trayItem(watcher);  await itemProperty(item, 'Status')
//   await windowState(app)  -> { above, maximized, urgent, iconic, withdrawn }
const fs = require('node:fs');
const path = require('node:path');
const { execFile, spawn } = require('node:child_process');
const { ROOT, waitUntil } = require('./desktop');

const FAKE_SERVICE = path.join(ROOT, process.env.BUILD_DIR || 'build', 'pendyx-fake-dbus-service');

function sh(cmd, args, { timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout, encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${cmd} ${args.join(' ')}: ${stderr || err.message}`));
      else resolve(stdout);
    });
  });
}

// A fake session service, stopped after the test; lines() are its logged calls.
async function startService(t, kind, dir, extra = []) {
  const log = path.join(dir, `${kind}-${Date.now()}.log`);
  fs.writeFileSync(log, '');
  const child = spawn(FAKE_SERVICE, [kind, log, ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
  const stopped = new Promise((resolve) => child.on('exit', resolve));
  t.after(async () => {
    child.kill();
    await stopped;
  });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => String(d).includes('ready') && resolve());
    child.on('exit', (code) => reject(new Error(`${kind} service ended with ${code}`)));
  });
  const lines = () => fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  return { lines };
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

module.exports = { sh, startService, trayItem, itemProperty, windowId, windowState, FAKE_SERVICE };
