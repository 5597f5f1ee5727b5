'use strict';
// A stand-in tray host for desktop tests: the fake StatusNotifierWatcher
// built with the program, and a way to click the tray menu's items over
// D-Bus the way a panel would.
//
//   const tray = await startTrayHost();    before startApp
//   await tray.click('Open Pendyx');       the item with that label
//   tray.stop();
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitUntil } = require('./desktop');
const { FAKE_SERVICE: SERVICE } = require('./session-services');

function gdbus(args) {
  return new Promise((resolve, reject) => {
    execFile('gdbus', ['call', '--session', ...args], { timeout: 10000, encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err) return reject(new Error(`gdbus ${args.join(' ')}: ${stderr || err.message}`));
      resolve(stdout.trim());
    });
  });
}

async function startTrayHost() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pendyx-tray-'));
  const log = path.join(dir, 'watcher.log');
  const child = spawn(SERVICE, ['watcher', log], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  await waitUntil(() => out.includes('ready'), { timeout: 10000, message: `the tray host (${out})` });

  const lines = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map(JSON.parse) : []);

  // The registered item: its bus name, then the object path of its menu.
  async function menu() {
    const reg = await waitUntil(() => lines().find((l) => l.method === 'RegisterStatusNotifierItem'),
      { timeout: 15000, message: 'the tray item to register' });
    const slash = reg.item.indexOf('/');
    const busName = reg.item.slice(0, slash);
    const itemPath = reg.item.slice(slash);
    const prop = await gdbus(['--dest', busName, '--object-path', itemPath, '--method',
      'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu']);
    const menuPath = (prop.match(/objectpath '([^']+)'/) || [])[1];
    if (!menuPath) throw new Error(`no menu on the tray item: ${prop}`);
    return { busName, menuPath };
  }

  return {
    lines,
    /** Clicks the menu item whose label is `label`, as a panel does. */
    async click(label) {
      const { busName, menuPath } = await menu();
      const target = ['--dest', busName, '--object-path', menuPath];
      const layout = await gdbus([...target, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '["label"]']);
      // Items read: (<id>, {'label': <'Text'>}, [])
      const escaped = label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      const id = (layout.match(new RegExp(`\\((\\d+), \\{'label': <'${escaped}'>`)) || [])[1];
      if (!id) throw new Error(`no item "${label}" in the tray menu: ${layout}`);
      await gdbus([...target, '--method', 'com.canonical.dbusmenu.Event', '--', id, 'clicked', '<"">', '0']);
    },
    stop() {
      child.kill('SIGTERM');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startTrayHost };
