'use strict';
// `make install` and `make uninstall`, into a staging folder (DESTDIR) and
// into a temporary ~/.local: the program, its desktop entry and its icons;
// the installed program run under the test display.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT, makeDirs, startApp, filesContaining, scaled } = require('../helpers/desktop');

// The application id: the desktop entry's, the icons' and the window's name.
const { identifier: id } = require('../../native/config/app.json');
const PREFIX = '/opt/pendyx';
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const RECORD = `lib/${id}/installed-files.txt`;

function run(cmd, args, options = {}) {
  return new Promise((resolve) => {
    execFile(cmd, args, { cwd: ROOT, timeout: scaled(60000), encoding: 'utf8', ...options },
      (err, stdout, stderr) => resolve({ code: err ? err.code : 0, stdout, stderr }));
  });
}

// The Makefile's own targets; `-o build` takes the build as done (make test built it).
async function make(target, vars) {
  const r = await run('make', ['-o', 'build', target, ...Object.entries(vars).map(([k, v]) => `${k}=${v}`)],
    { env: { ...process.env, DESTDIR: '' } });
  assert.equal(r.code, 0, `make ${target}: ${r.stderr}${r.stdout}`);
}

function filesUnder(dir) {
  return fs.readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => !e.isDirectory())
    .map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name)))
    .sort();
}

function desktopEntry(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter(Boolean);
  assert.equal(lines[0], '[Desktop Entry]');
  return Object.fromEntries(lines.slice(1).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
}

function pngSize(file) {
  const b = fs.readFileSync(file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

const INSTALLED_FILES = [
  'bin/pendyx',
  RECORD,
  `share/applications/${id}.desktop`,
  ...ICON_SIZES.map((s) => `share/icons/hicolor/${s}x${s}/apps/${id}.png`),
  `share/icons/hicolor/scalable/apps/${id}.svg`,
].sort();

test('make install with DESTDIR stages the program, a valid desktop entry and the icons for PREFIX; make uninstall takes all of it away', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const stage = path.join(dirs.root, 'stage');
  const installed = path.join(stage, PREFIX);
  await make('install', { DESTDIR: stage, PREFIX });

  assert.deepEqual(filesUnder(installed), INSTALLED_FILES);
  for (const s of ICON_SIZES) assert.deepEqual(pngSize(path.join(installed, `share/icons/hicolor/${s}x${s}/apps/${id}.png`)), [s, s]);

  const entryFile = path.join(installed, `share/applications/${id}.desktop`);
  const validation = await run('desktop-file-validate', [entryFile]);
  assert.equal(validation.code, 0, validation.stdout + validation.stderr);
  assert.doesNotMatch(validation.stdout, /error:|warning:/);
  const entry = desktopEntry(entryFile);
  assert.deepEqual(entry, {
    Type: 'Application',
    Name: 'Pendyx',
    Comment: entry.Comment,
    Exec: `${PREFIX}/bin/pendyx`,
    Icon: id,
    Terminal: 'false',
    Categories: 'Office;Utility;',
    StartupNotify: 'true',
    StartupWMClass: id,
  });
  assert.match(entry.Comment, /^[^\n]{10,80}$/);

  await make('uninstall', { DESTDIR: stage, PREFIX });
  assert.deepEqual(fs.readdirSync(installed), []);
});

test('a Pendyx installed in ~/.local runs with the class its entry names and keeps its data in the per-user folder', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const prefix = path.join(dirs.home, '.local');
  await make('install', { PREFIX: prefix });
  const entry = desktopEntry(path.join(prefix, `share/applications/${id}.desktop`));
  assert.equal(entry.Exec, path.join(prefix, 'bin/pendyx'));

  // A "data" folder beside an installed program belongs to whatever else
  // shares its bin folder: the data goes to the per-user folder all the same.
  const stray = path.join(prefix, 'bin/data');
  fs.mkdirSync(stray);
  const app = await startApp({ dirs, binary: entry.Exec, args: ['--portable'], localAppData: false });
  t.after(() => app.stop());
  // Every window of the program, its hidden group leader too: docks match the class of either.
  const wins = await app.windows();
  assert.ok(wins.some((w) => w.mapped && w.title === 'Pendyx'));
  for (const w of wins) {
    const wmClass = await run('xprop', ['-id', w.id, 'WM_CLASS']);
    assert.equal(wmClass.stdout.trim(), `WM_CLASS(STRING) = "${id}", "${entry.StartupWMClass}"`, `window ${w.id}`);
  }
  // The tray shows the same drawing as the theme icons.
  assert.deepEqual(fs.readFileSync(path.join(dirs.runtime, `pendyx-tray/${id}.png`)),
    fs.readFileSync(path.join(prefix, `share/icons/hicolor/64x64/apps/${id}.png`)));
  const marker = `installed-${Date.now()}`;
  await app.eval(`localStorage.setItem('probe', ${JSON.stringify(marker)}); return true`);
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  const data = path.join(dirs.xdgDataHome, 'Halvorn.Inc/Pendyx/data');
  assert.ok(filesContaining(data, marker).length > 0, 'the data is in the per-user folder under XDG_DATA_HOME');
  // The installation shares ~/.local/share with the data: none of its files may pass for old data.
  const installedNames = new Set(INSTALLED_FILES.map((f) => path.basename(f)));
  assert.deepEqual(filesUnder(data).filter((f) => installedNames.has(path.basename(f))), []);
  assert.deepEqual(fs.readdirSync(stray), []);
  assert.equal(fs.existsSync(dirs.localAppData), false);

  fs.rmdirSync(stray);
  await make('uninstall', { PREFIX: prefix });
  // Only the data stays.
  const left = fs.readdirSync(prefix, { recursive: true });
  assert.deepEqual(left.filter((f) => f !== 'share' && !f.startsWith('share/Halvorn.Inc')), []);
});
