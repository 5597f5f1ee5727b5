'use strict';
// Times the storage clean-up in the real program on a large library: 3,000
// notes of about 10 KB (some 30 MB, kept in IndexedDB) and one locked note.
// Each round times a quit (SIGTERM to the end of the process: the page's
// flush, the engine's end and the clean-up), a start after that quit (nothing
// left to clean) and a start after a kill (the clean-up runs before the
// window is made). A start is timed to the loaded page, so it includes the
// driver's session: compare the two starts, and the same figures of another
// build (BASELINE=path/to/its/pendyx).
// Run: node bench/storage-wipe.js   (NOTES=n, WORDS=n per note, ROUNDS=n)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

if (!process.env.PENDYX_TEST_DISPLAY_READY) {
  const script = path.join(__dirname, '../scripts/with-display.sh');
  const r = spawnSync(script, [process.execPath, __filename], { stdio: 'inherit' });
  process.exit(r.status === null ? 1 : r.status);
}

const { BINARY, makeDirs, startApp } = require('../tests/helpers/desktop');
const { seedLargeLibrary } = require('../tests/helpers/large-library');
const { dataFolder, untilNothingHolds } = require('../tests/helpers/data-folder');

const NOTES = Number(process.env.NOTES) || 3000;
const WORDS = Number(process.env.WORDS) || 1250;
const ROUNDS = Number(process.env.ROUNDS) || 3;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function databaseBytes(dirs) {
  let total = 0;
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (/localstorage|IndexedDB\.sqlite3/.test(e.name)) total += fs.statSync(p).size;
    }
  };
  walk(dataFolder(dirs));
  return total;
}

async function timedStart(dirs, binary) {
  const t0 = performance.now();
  const app = await startApp({ dirs, binary, timeout: 120000 });
  return { app, ms: performance.now() - t0 };
}

async function timedQuit(app) {
  const t0 = performance.now();
  process.kill(app.pid, 'SIGTERM');
  await app.exited;
  const ms = performance.now() - t0;
  await app.stop();
  return ms;
}

async function measure(binary) {
  const dirs = makeDirs();
  try {
    let { app } = await timedStart(dirs, binary);
    await app.waitFor('return document.getElementById("note-title-input").value !== ""', { timeout: 60000 });
    await seedLargeLibrary(app, { count: NOTES, words: WORDS });
    await app.evalAsync(`const S = window.QorStorage;
      await S.setMasterVault('bench-pass', '', window.QorVaultEngine.generateRecoveryKey());
      const note = await S.saveNote({ title: 'Locked', content: 'bench secret' });
      await S.lockNoteById(note.id);
      if (!(await S.whenPersisted())) throw new Error('not stored');`);
    const quits = [], cleanStarts = [], killedStarts = [];
    for (let round = 0; round < ROUNDS; round++) {
      // Something to clean: each round saves the library once more.
      await app.evalAsync(`const S = window.QorStorage;
        await S.saveNote({ id: 'lib_0', title: 'Library note 0', content: 'round ' + args[0] });
        if (!(await S.whenPersisted())) throw new Error('not stored');`, round);
      quits.push(await timedQuit(app));
      let started = await timedStart(dirs, binary);
      cleanStarts.push(started.ms);
      process.kill(started.app.pid, 'SIGKILL');
      await started.app.stop();
      await untilNothingHolds(dataFolder(dirs));
      started = await timedStart(dirs, binary);
      killedStarts.push(started.ms);
      app = started.app;
    }
    await app.stop();
    return { bytes: databaseBytes(dirs), quit: median(quits), cleanStart: median(cleanStarts),
      killedStart: median(killedStarts) };
  } finally {
    dirs.remove();
  }
}

(async () => {
  const builds = [['this build', BINARY]];
  if (process.env.BASELINE) builds.push(['baseline', path.resolve(process.env.BASELINE)]);
  console.log(`storage clean-up: ${NOTES} notes of ${WORDS} words, median of ${ROUNDS} rounds`);
  for (const [name, binary] of builds) {
    const r = await measure(binary);
    console.log(`  ${name}: databases ${(r.bytes / 1048576).toFixed(1)} MB; quit ${r.quit.toFixed(0)} ms; ` +
      `start after a quit ${r.cleanStart.toFixed(0)} ms; start after a kill ${r.killedStart.toFixed(0)} ms`);
  }
})().catch((err) => { console.error(err); process.exit(1); });
