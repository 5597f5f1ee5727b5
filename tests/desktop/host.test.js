'use strict';
// The real program under Xvfb: window, page origin, storage, close and relaunch.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { BINARY, makeDirs, startApp, sharedProgram, launch, screenshot, filesContaining, waitUntil } = require('../helpers/desktop');
const { installFakeBrowser } = require('../helpers/session-services');

const SHOTS = path.resolve(__dirname, '../../test-results/desktop');

// Tests that need no set-up before the start share one program, started
// afresh in place for each; one with set-up has its own, alone.
const program = sharedProgram(test);

async function started(t, options) {
  if (!options) return program.fresh();
  await program.stop();
  const app = await startApp(options);
  t.after(() => app.stop());
  return app;
}

test('one frameless window titled Pendyx at 1080x720 shows the page from the app origin', async (t) => {
  const app = await started(t);
  const { dirs } = app;

  const wins = (await app.windows()).filter((w) => w.title === 'Pendyx' && w.mapped);
  assert.equal(wins.length, 1);
  const page = await app.eval('return { href: location.href, w: innerWidth, h: innerHeight, title: document.title }');
  assert.equal(page.href, 'pendyx://localhost/index.html');
  assert.deepEqual([page.w, page.h], [1080, 720]);
  // No system title bar: the window is the page plus at most thin resize edges.
  const win = await app.window();
  assert.ok(win.width >= 1080 && win.width <= 1080 + 20, `width ${win.width}`);
  assert.ok(win.height >= 720 && win.height <= 720 + 20, `height ${win.height}`);
  assert.ok(fs.statSync(path.join(dirs.localAppData, 'Halvorn.Inc/Pendyx/data')).isDirectory());

  await screenshot(path.join(SHOTS, 'main-window.png'));

  // Zoom keys and Ctrl+wheel reach the page but never zoom it.
  await app.eval(`window.__keys = [];
    addEventListener('keydown', (e) => __keys.push((e.ctrlKey ? 'ctrl+' : '') + e.key)); return true`);
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.xdotool('mousemove', '--window', '%w', '400', '300');
  await app.xdotool('key', '--clearmodifiers', 'ctrl+plus', 'ctrl+equal', 'ctrl+minus');
  await app.xdotool('keydown', 'ctrl', 'click', '4', 'click', '4', 'keyup', 'ctrl');
  await app.xdotool('key', 'x');
  const keys = await app.waitFor('return __keys.includes("x") && __keys');
  assert.ok(keys.includes('ctrl+-'), `keys ${keys}`);
  assert.deepEqual(await app.eval('return [innerWidth, innerHeight, devicePixelRatio]'), [1080, 720, 1]);

  // The window may grow and shrink, but not below 460x480.
  await app.resize(300, 300);
  const small = await app.waitFor('return innerWidth < 1080 && [innerWidth, innerHeight]');
  assert.ok(small[0] >= 460 && small[1] >= 480, `shrunk to ${small}`);
});

test('the page is a secure context with working Web Crypto and storage', async (t) => {
  const app = await started(t);
  const env = await app.evalAsync(`
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
    const hex = Array.from(new Uint8Array(digest)).map((b) => b.toString(16).padStart(2, '0')).join('');
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open('probe', 1);
      r.onupgradeneeded = () => r.result.createObjectStore('s');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    db.close();
    localStorage.setItem('probe', '1');
    return { secure: isSecureContext, origin: location.origin, hex, ls: localStorage.getItem('probe'),
             clipboard: typeof navigator.clipboard };`);
  assert.equal(env.secure, true);
  assert.equal(env.hex, 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  assert.equal(env.ls, '1');
  assert.equal(env.clipboard, 'object');
});

test('the page policy allows the app\'s own scripts only and the view stays on the app origin', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const opened = installFakeBrowser(dirs);
  const app = await started(t, { dirs });
  const result = await app.evalAsync(`
    const load = (setup) => new Promise((resolve) => {
      const s = document.createElement('script');
      setup(s);
      s.onload = () => resolve('loaded');
      s.onerror = () => resolve('refused');
      document.head.appendChild(s);
      setTimeout(() => resolve('timeout'), 3000);
    });
    window.__inline = false;
    const inline = document.createElement('script');
    inline.textContent = 'window.__inline = true';
    document.head.appendChild(inline);
    const own = await load((s) => { s.src = '/shared/markdown.js'; });
    const foreign = await load((s) => { s.src = 'https://example.invalid/x.js'; });
    const csp = (await fetch('/index.html')).headers.get('content-security-policy');
    return { inline: window.__inline, own, foreign, markdown: typeof window.QorMarkdown, csp };`);
  assert.equal(result.inline, false, 'an inline script ran');
  assert.equal(result.own, 'loaded');
  assert.equal(result.markdown, 'object');
  assert.equal(result.foreign, 'refused');
  assert.match(result.csp, /script-src 'self'/);

  // A main-frame navigation away from the app is refused.
  // The refused web address goes to the browser; it is decided after the file one.
  await app.eval('location.href = "file:///etc/hostname"; return true');
  await app.eval('location.href = "https://example.invalid/"; return true');
  await waitUntil(() => opened().includes('https://example.invalid/'), { message: 'the refused address to reach the browser' });
  assert.equal(await app.eval('return location.href'), 'pendyx://localhost/index.html');
  const fallback = await app.evalAsync(`
    const r = await fetch('/no/such/page');
    return { status: r.status, type: r.headers.get('content-type'), same: (await r.text()) === (await (await fetch('/index.html')).text()) };`);
  assert.deepEqual(fallback, { status: 200, type: 'text/html; charset=utf-8', same: true });
});

test('a value written by the page survives a restart and lies inside the data folder', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const marker = `survives-${Date.now()}`;
  let app = await startApp({ dirs });
  // Stops whichever run is current, also when a step fails half way.
  t.after(() => app.stop());
  await app.evalAsync(`
    localStorage.setItem('pendyx-probe', ${JSON.stringify(marker)});
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open('pendyx-probe', 1);
      r.onupgradeneeded = () => r.result.createObjectStore('kv');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction('kv', 'readwrite');
      tx.objectStore('kv').put(${JSON.stringify(marker + '-idb')}, 'k');
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();`);
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  const folder = path.join(dirs.localAppData, 'Halvorn.Inc/Pendyx/data');
  assert.ok(filesContaining(folder, marker).length > 0, 'local storage is not in the data folder');
  assert.ok(filesContaining(folder, marker + '-idb').length > 0, 'IndexedDB is not in the data folder');
  const outside = filesContaining(dirs.root, marker).filter((f) => !f.startsWith(folder + path.sep));
  assert.deepEqual(outside, []);

  app = await startApp({ dirs });
  const back = await app.evalAsync(`
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open('pendyx-probe', 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const value = await new Promise((resolve) => {
      const q = db.transaction('kv').objectStore('kv').get('k');
      q.onsuccess = () => resolve(q.result);
    });
    db.close();
    return [localStorage.getItem('pendyx-probe'), value];`);
  assert.deepEqual(back, [marker, marker + '-idb']);
});

test('closing hides the window, the program keeps running, and a second launch shows it again', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  // No LOCALAPPDATA: the data goes under the XDG data home.
  const app = await started(t, { dirs, localAppData: false });
  assert.ok(fs.statSync(path.join(dirs.xdgDataHome, 'Halvorn.Inc/Pendyx/data')).isDirectory());
  await app.eval('window.__kept = "state"; return true');
  await app.xdotool('windowmove', '%w', '200', '150');
  const placed = await app.waitForWindow((w) => w.mapped && w.x === 200 && w.y === 150);

  for (let round = 0; round < 2; round++) {
    await app.requestClose();
    await app.waitForWindow((w) => !w.mapped);
    assert.equal(app.running(), true);
    // The hidden page keeps running its timers (alarms ring from the tray).
    await app.eval('window.__ticks = 0; window.__timer = setInterval(() => __ticks++, 100); return true');
    await app.waitFor('return __ticks >= 5', { timeout: 10000 });
    await app.eval('clearInterval(__timer); return true');

    const second = await launch(dirs, [], { localAppData: false });
    assert.equal(second.code, 0, second.stderr);
    // It comes back where it was, at its size (it came back elsewhere).
    const back = await app.waitForWindow((w) => w.mapped);
    await app.waitForWindow((w) => w.mapped && w.x === placed.x && w.y === placed.y).catch(async () => {
      const w = await app.window();
      assert.fail(`round ${round}: back at ${w.x},${w.y}, it was at ${placed.x},${placed.y} (first mapped at ${back.x},${back.y})`);
    });
    const now = await app.window();
    assert.deepEqual([now.width, now.height], [placed.width, placed.height], 'its size is kept');
  }
  const mapped = (await app.windows()).filter((w) => w.title === 'Pendyx' && w.mapped);
  assert.equal(mapped.length, 1);
  assert.equal(await app.eval('return window.__kept'), 'state', 'the page was reloaded');
});

test('with --portable the data lies next to the executable', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const bin = path.join(dirs.root, 'portable-app');
  fs.mkdirSync(bin);
  fs.copyFileSync(BINARY, path.join(bin, 'pendyx'));
  fs.chmodSync(path.join(bin, 'pendyx'), 0o755);
  const marker = `portable-${Date.now()}`;

  const app = await startApp({ dirs, binary: path.join(bin, 'pendyx'), args: ['--portable'] });
  t.after(() => app.stop());
  await app.eval(`localStorage.setItem('probe', ${JSON.stringify(marker)}); return true`);
  await app.stop();

  assert.ok(filesContaining(path.join(bin, 'data'), marker).length > 0);
  assert.equal(fs.existsSync(path.join(dirs.localAppData, 'Halvorn.Inc')), false);
});
