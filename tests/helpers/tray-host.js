'use strict';
// A tray host made of one of the fake session services: the fake
// StatusNotifierWatcher, with a way to read the registered item and click
// its menu's items over D-Bus the way a panel would.
//
//   const tray = await startTrayHost();  before startApp
//   await tray.click('Open Pendyx');     the item with that label
//   const quit = await tray.clickerFor('Quit Pendyx'); ... await quit();
//   await tray.labels();  await tray.property('Status');
//   await tray.stop();
const { execFile } = require('node:child_process');
const { waitUntil, scaled } = require('./desktop');
const { startFakeService } = require('./session-services');

function gdbus(args) {
  return new Promise((resolve, reject) => {
    execFile('gdbus', ['call', '--session', ...args], { timeout: scaled(10000), encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err) return reject(new Error(`gdbus ${args.join(' ')}: ${stderr || err.message}`));
      resolve(stdout.trim());
    });
  });
}

async function startTrayHost() {
  const watcher = await startFakeService('watcher');

  // The registered item (the latest, after a restart): its bus name and object path.
  async function item() {
    const reg = await waitUntil(() => watcher.lines().filter((l) => l.method === 'RegisterStatusNotifierItem').pop(),
      { timeout: 15000, message: 'the tray item to register' });
    const slash = reg.item.indexOf('/');
    return { dest: reg.item.slice(0, slash), objectPath: reg.item.slice(slash) };
  }

  async function property(name) {
    const { dest, objectPath } = await item();
    return gdbus(['--dest', dest, '--object-path', objectPath, '--method',
      'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name]);
  }

  // The menu's entries as [id, label] pairs, through the menu's own protocol.
  async function menu() {
    const { dest } = await item();
    const prop = await property('Menu');
    const menuPath = (prop.match(/objectpath '([^']+)'/) || [])[1];
    if (!menuPath) throw new Error(`no menu on the tray item: ${prop}`);
    const target = ['--dest', dest, '--object-path', menuPath];
    const layout = await gdbus([...target, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '["label"]']);
    // Items read: (<id>, {'label': <'Text'>}, []); the root (id 0) is no item.
    const entries = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)]
      .map((m) => [m[1], m[2]]).filter(([id]) => id !== '0');
    return { target, entries, layout };
  }

  async function clickerFor(label) {
    const { target, entries, layout } = await menu();
    const entry = entries.find(([, l]) => l === label);
    if (!entry) throw new Error(`no item "${label}" in the tray menu: ${layout}`);
    return () => gdbus([...target, '--method', 'com.canonical.dbusmenu.Event', '--', entry[0], 'clicked', '<"">', '0']);
  }

  return {
    lines: watcher.lines,
    item,
    property,
    async labels() { return (await menu()).entries.map(([, label]) => label); },
    /** Clicks the menu item whose label is `label`, as a panel does. */
    async click(label) { await (await clickerFor(label))(); },
    /** The click, looked up now: a later call sends only the click itself. */
    clickerFor,
    stop: watcher.stop,
  };
}

module.exports = { startTrayHost };
