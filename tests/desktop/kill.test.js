'use strict';
// Killing the real program (SIGKILL) at random moments while a note is typed
// into a 1,000-note library: during typing, during the auto-save, during a
// write of the whole library and during a backup. After each restart every
// note reads back, no text the page had called "Saved" is lost, and the store
// opens without a warning.
//
// A short run by default (two kills, the moments chosen by the seed, so that
// runs cover them all); PENDYX_KILL_ROUNDS=200 for the long one, and
// PENDYX_KILL_SEED to replay a run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { makeDirs, startApp, waitUntil, sleep, clickOn, scaled, kill } = require('../helpers/desktop');
const { random } = require('../helpers/seeded-random');

const ROUNDS = Number(process.env.PENDYX_KILL_ROUNDS) || 2;
const SEED = Number(process.env.PENDYX_KILL_SEED) || Date.now() % 100000;
const NOTES = 1000;
const TYPED = 'kill-test';
const MOMENTS = ['typing', 'auto-save', 'library write', 'backup'];

const pageReady = (app) =>
  app.waitFor("return document.getElementById('note-title-input').value !== '' && !!window.QorStorage", { timeout: 20000 });

// The library's first note open in the editor, as the last run left it.
async function typedNoteOpen(app) {
  await app.waitFor("return document.getElementById('note-textarea').value.startsWith('# Note 0')", { timeout: 20000 })
    .catch(async (err) => {
      const seen = await app.evalAsync(`return { ls: Object.keys(localStorage), open: document.getElementById('note-textarea').value.slice(0, 80),
        active: await window.QorStorage.getActiveNoteId(), notes: (await window.QorStorage.getNotes()).length };`);
      throw new Error(`${err.message}: ${JSON.stringify(seen)}`);
    });
}

// Appends text to the Raw text as typing does, and answers what the page
// shows in the same moment: the text and the save status.
function typeAndLook(app, text) {
  return app.eval(`const ta = document.getElementById('note-textarea');
    if (arguments[0]) { ta.focus(); ta.value += arguments[0]; ta.dispatchEvent(new Event('input')); }
    return { value: ta.value, status: document.getElementById('save-text').textContent };`, text);
}

function libraryBody(i) {
  const words = ['ledger', 'harbour', 'meeting', 'garden', 'école', 'budget', 'review', 'draft', 'idea', 'travel'];
  const parts = [`# Note ${i}`, ''];
  for (let w = 0; parts.join(' ').length < 1500; w++) parts.push(words[(i * 7 + w * 3) % words.length]);
  return parts.join(' ');
}

async function seedLibrary(app) {
  await app.evalAsync(`const S = window.QorStorage;
    const now = Date.now();
    const notes = [];
    for (let i = 0; i < ${NOTES}; i++) {
      notes.push({ id: 'lib_' + i, title: 'Library note ' + i, content: arguments[0][i], tags: [], folder: 'General',
        folderId: 'general', isLocked: false, lockMetadata: null, pinned: false, createdAt: now - i, updatedAt: now - i,
        sourceUrl: null, sourceTitle: null });
    }
    // In the repository's queue, after the first start's own writes of the notes.
    await S.runSerialized([S.STORAGE_KEYS.NOTES], () => S.storageSet({ [S.STORAGE_KEYS.NOTES]: notes }));
    await S.setActiveNoteId('lib_0');
    if ((await S.whenPersisted()) === false) throw new Error('the library was not stored');
    if ((await S.getNotes()).length !== notes.length) throw new Error('the library was written over');`,
  Array.from({ length: NOTES }, (_, i) => libraryBody(i)));
}

async function checkStore(app, expected, lastSaved, typedAll) {
  const found = await app.evalAsync(`const notes = await window.QorStorage.getNotes();
    const damaged = Object.keys(localStorage).filter((k) => k.includes('_damaged_'));
    const toasts = Array.from(document.querySelectorAll('.toast-item'), (el) => el.textContent);
    return { count: notes.length, bad: notes.filter((n) => typeof n.content !== 'string').map((n) => n.id),
      contents: Object.fromEntries(notes.map((n) => [n.id, n.content])), damaged, toasts };`);
  const problems = [];
  if (found.count !== NOTES) problems.push(`${found.count} notes instead of ${NOTES}`);
  if (found.bad.length) problems.push(`unreadable notes ${found.bad.join(', ')}`);
  for (const [id, content] of Object.entries(expected)) {
    if (id !== 'lib_0' && found.contents[id] !== content) problems.push(`${id} changed`);
  }
  const typed = found.contents.lib_0;
  if (typeof typed !== 'string' || !typed.startsWith(lastSaved)) {
    problems.push(`the typed note lost what was saved: ${JSON.stringify(lastSaved.slice(-40))} -> ${JSON.stringify(String(typed).slice(-40))}`);
  } else if (!typedAll.startsWith(typed)) {
    problems.push(`the typed note holds text never typed: ${JSON.stringify(typed.slice(-40))}`);
  }
  if (found.damaged.length) problems.push(`damaged values kept aside: ${found.damaged.join(', ')}`);
  const warnings = found.toasts.filter((t) => /Storage is full|could not be read/.test(t));
  if (warnings.length) problems.push(`warnings: ${warnings.join(' / ')}`);
  return { problems, typed };
}

function backupFilesIntact(dir) {
  if (!fs.existsSync(dir)) return [];
  const broken = [];
  for (const name of fs.readdirSync(dir)) {
    const file = path.join(dir, name);
    // A write cut short leaves only its hidden temporary file.
    if (name.startsWith('.') && name.endsWith('.tmp')) continue;
    try { JSON.parse(fs.readFileSync(file, 'utf8')); } catch { broken.push(name); }
  }
  return broken;
}

test(`SIGKILL at random moments loses no saved text (${ROUNDS} kills, seed ${SEED})`, { timeout: scaled(120000 + ROUNDS * 60000) }, async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const rand = random(SEED);
  let app = await startApp({ dirs });
  t.after(() => app.stop());
  await pageReady(app);
  await seedLibrary(app);
  assert.deepEqual(await app.stop(), { code: 0, signal: null });

  const expected = Object.fromEntries(Array.from({ length: NOTES }, (_, i) => [`lib_${i}`, libraryBody(i)]));
  const backups = path.join(dirs.home, 'Downloads', 'kill-backups');
  let lastSaved = expected.lib_0;
  let typedAll = lastSaved;
  const losses = [];
  const tally = Object.fromEntries(MOMENTS.map((m) => [m, 0]));
  // Every other round ends the web processes with the program, each moment both ways.
  let killTree = false;

  for (let round = 0; round < ROUNDS; round++) {
    app = await startApp({ dirs });
    await pageReady(app);
    await typedNoteOpen(app);
    const check = await checkStore(app, expected, lastSaved, typedAll);
    if (check.problems.length) losses.push(`round ${round}: ${check.problems.join('; ')}`);
    // Go on from what is stored, so later rounds check later saves.
    lastSaved = check.typed;
    typedAll = check.typed;

    const moment = MOMENTS[(round + SEED) % MOMENTS.length];
    killTree = (round + SEED + Math.floor(round / MOMENTS.length)) % 2 === 1;
    tally[moment] += 1;
    // Progress as it goes: a long run stopped early still tells what it found.
    console.log(`round ${round + 1}/${ROUNDS} ${new Date().toISOString().slice(11, 19)}: ` +
      `${check.problems.length ? `LOSS ${check.problems.join('; ')}` : 'store whole'}; next kill during ${moment}${killTree ? ' (with its web processes)' : ''}`);
    const look = (text) => typeAndLook(app, text).then((seen) => {
      if (seen.status === 'Saved') lastSaved = seen.value;
      return seen;
    });
    const burst = async (count) => {
      for (let i = 0; i < count; i++) {
        const ch = TYPED[rand(TYPED.length)];
        typedAll += ch;
        await look(ch);
      }
    };
    // A few saves first, so that the store holds something newer than the seed.
    await burst(3 + rand(6));
    await waitUntil(async () => (await look('')).status === 'Saved', { timeout: 15000, message: 'a save' });
    await burst(2 + rand(10));
    if (moment === 'auto-save') {
      // The moment the auto-save says "Saved", or a little before.
      const until = Date.now() + 300 + rand(400);
      while (Date.now() < until && (await look('')).status !== 'Saved');
      await kill(app, killTree);
      continue;
    } else if (moment === 'library write') {
      await app.eval(`window.QorStorage.togglePinNote('lib_${1 + rand(NOTES - 1)}'); return true;`);
      await sleep(rand(120));
    } else if (moment === 'backup') {
      await app.eval(`const S = window.QorStorage;
        S.exportBackupJSON().then((content) => window.__PENDYX__.invoke('save_backup_to_pc',
          { folderPath: null, folderName: 'kill-backups', filename: 'pendyx-backup-kill-${round}.json', content }));
        return true;`);
      await sleep(rand(200));
    }
    await look('');
    await kill(app, killTree);
  }

  app = await startApp({ dirs });
  await pageReady(app);
  await typedNoteOpen(app);
  const last = await checkStore(app, expected, lastSaved, typedAll);
  if (last.problems.length) losses.push(`after the last kill: ${last.problems.join('; ')}`);
  const brokenBackups = backupFilesIntact(backups);
  t.diagnostic(`kills: ${ROUNDS} (${MOMENTS.map((m) => `${m} ${tally[m]}`).join(', ')}); losses: ${losses.length}; seed ${SEED}`);
  assert.deepEqual(losses, []);
  assert.deepEqual(brokenBackups, [], 'a backup file is whole or absent');
});

// Typed without a pause, the note is still saved every two seconds or so.
const BURST_TEXT = Array.from({ length: 40 }, (_, i) => `word${i}`).join(' ');
const BURST_MS = 4500;
// A save started at the latest two seconds after the last one; this much
// more for it to reach the disk on a loaded machine.
const SAVE_SLACK_MS = 1000;

test('typing steadily, then a SIGKILL: only about the last two seconds are lost', { timeout: scaled(120000) }, async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  await pageReady(app);
  await app.eval("document.getElementById('btn-new-note').click(); return true;");
  await app.waitFor("return document.getElementById('note-title-input').value === '' && document.getElementById('save-text').textContent === 'Saved'");
  const noteId = await app.evalAsync('return await window.QorStorage.getActiveNoteId();');
  await clickOn(app, '#note-textarea');
  await app.eval(`const ta = document.getElementById('note-textarea');
    window.__typed = [];
    ta.addEventListener('input', () => window.__typed.push([Date.now(), ta.value]));
    return true;`);

  const typist = spawn('xdotool', ['type', '--delay', '40', BURST_TEXT], { stdio: 'ignore' });
  const typistEnded = new Promise((resolve) => typist.on('exit', resolve));
  t.after(async () => { if (typist.exitCode === null) typist.kill('SIGKILL'); await typistEnded; });
  const log = await waitUntil(async () => {
    const seen = await app.eval('return window.__typed;');
    return seen.length > 1 && seen[seen.length - 1][0] - seen[0][0] >= BURST_MS ? seen : null;
  }, { timeout: 30000, interval: 50, message: `${BURST_MS} ms of typing` });
  await kill(app, false);
  typist.kill('SIGKILL');
  const lastSeen = log[log.length - 1];
  assert.ok(lastSeen[1].length < BURST_TEXT.length, 'the typing was still going on at the kill');

  const again = await startApp({ dirs });
  t.after(() => again.stop());
  await pageReady(again);
  const stored = await again.evalAsync('return (await window.QorStorage.getNotes()).find((n) => n.id === arguments[0]).content;', noteId);
  const before = log.filter(([at]) => at <= lastSeen[0] - 2000 - SAVE_SLACK_MS);
  const surely = before.length ? before[before.length - 1][1] : '';
  t.diagnostic(`typed ${lastSeen[1].length} characters in ${lastSeen[0] - log[0][0]} ms; ${stored.length} stored`);
  assert.ok(BURST_TEXT.startsWith(stored), `the note holds text never typed: ${JSON.stringify(stored)}`);
  assert.ok(stored.length >= surely.length,
    `typed for ${lastSeen[0] - log[0][0]} ms; stored ${stored.length} characters, ${surely.length} were typed ${2000 + SAVE_SLACK_MS} ms before the kill`);
});
