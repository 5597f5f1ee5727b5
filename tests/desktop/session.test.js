'use strict';
// The program on the user's session: copies with their own data side by side,
// and the system ending the program (logout, a service stop) without losing
// the last typing.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { BINARY, makeDirs, startApp, launch, waitUntil, filesContaining, scaled } = require('../helpers/desktop');

const PER_USER = 'Halvorn.Inc/Pendyx/data';

function iconic(windowId) {
  return new Promise((resolve, reject) => {
    execFile('xprop', ['-id', windowId, 'WM_STATE'], { encoding: 'utf8', timeout: scaled(5000) }, (err, stdout) => {
      if (err) reject(err);
      else resolve(/window state: Iconic/.test(stdout));
    });
  });
}

const pageReady = (app) =>
  app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 15000 });

test('an installed and a portable copy run side by side, each with its own window and data', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const folder = path.join(dirs.root, 'stick');
  fs.mkdirSync(folder);
  const portableBinary = path.join(folder, 'pendyx');
  fs.copyFileSync(BINARY, portableBinary);
  fs.chmodSync(portableBinary, 0o755);

  const installed = await startApp({ dirs });
  t.after(() => installed.stop());
  // Before, this copy handed over to the running one and ended at once.
  const portable = await startApp({ dirs, binary: portableBinary, args: ['--portable'] });
  t.after(() => portable.stop());

  const [a, b] = [await installed.window(), await portable.window()];
  assert.ok(a && a.mapped && b && b.mapped, 'both windows are shown');
  assert.notEqual(a.id, b.id);

  const mine = { installed: `installed-${Date.now()}`, portable: `portable-${Date.now()}` };
  await installed.eval(`localStorage.setItem('who', ${JSON.stringify(mine.installed)}); return true`);
  await portable.eval(`localStorage.setItem('who', ${JSON.stringify(mine.portable)}); return true`);
  assert.equal(await installed.eval("return localStorage.getItem('who')"), mine.installed);
  assert.equal(await portable.eval("return localStorage.getItem('who')"), mine.portable);

  // A second launch of the same copy still shows that copy's window.
  await portable.evalAsync("await window.__PENDYX__.invoke('minimize_window'); return true;");
  await waitUntil(() => iconic(b.id), { timeout: 5000, message: 'the portable window to minimise' });
  const again = await launch(dirs, ['--portable'], { binary: portableBinary });
  assert.equal(again.code, 0, again.stderr);
  await waitUntil(async () => !(await iconic(b.id)), { timeout: 5000, message: 'the portable window to return' });
  assert.equal(await iconic(a.id), false);
  const pendyxWindows = [...await installed.windows(), ...await portable.windows()]
    .filter((w) => w.title === 'Pendyx' && w.mapped);
  assert.equal(pendyxWindows.length, 2);

  assert.deepEqual(await installed.stop(), { code: 0, signal: null });
  assert.deepEqual(await portable.stop(), { code: 0, signal: null });
  const perUser = path.join(dirs.localAppData, PER_USER);
  assert.ok(filesContaining(path.join(folder, 'data'), mine.portable).length > 0);
  assert.deepEqual(filesContaining(path.join(folder, 'data'), mine.installed), []);
  assert.ok(filesContaining(perUser, mine.installed).length > 0);
  assert.deepEqual(filesContaining(perUser, mine.portable), []);
});

test('started on another per-user data folder, Pendyx runs beside the running one instead of handing over', async (t) => {
  const [first, second] = [makeDirs(), makeDirs()];
  t.after(() => { first.remove(); second.remove(); });
  const a = await startApp({ dirs: first });
  t.after(() => a.stop());
  // Before, this one handed over to the running one and ended at once (exit 0, no window).
  const b = await startApp({ dirs: second, localAppData: false });
  t.after(() => b.stop());
  const [wa, wb] = [await a.window(), await b.window()];
  assert.ok(wa && wa.mapped && wb && wb.mapped, 'both windows are shown');
  assert.notEqual(wa.id, wb.id);
  // The same folder again still hands over.
  const again = await launch(first, []);
  assert.equal(again.code, 0, again.stderr);
  assert.deepEqual(await b.stop(), { code: 0, signal: null });
  assert.deepEqual(await a.stop(), { code: 0, signal: null });
});

test('typing, then SIGTERM at once, keeps the text for the next start', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await pageReady(app);
  const marker = `sigterm${Date.now() % 1e6}`;
  await app.xdotool('windowactivate', '--sync', '%w');
  await app.eval("document.getElementById('note-textarea').focus(); return true");
  await app.xdotool('type', '--delay', '30', ` ${marker}`);
  const typed = () => app.eval("return document.getElementById('note-textarea').value");
  await waitUntil(async () => (await typed()).includes(marker), { timeout: 10000, interval: 20, message: marker })
    .catch(async (e) => { throw new Error(`${e.message}; the note holds ${JSON.stringify(await typed())}`); });
  // Well inside the auto-save delay: only the flush before quitting stores it.
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  app = await startApp({ dirs });
  await pageReady(app);
  const text = await app.eval("return document.getElementById('note-textarea').value");
  assert.ok(text.includes(marker), `the text after restart: ${JSON.stringify(text)}`);
});
