'use strict';
// Password change and removal over 50 locked notes (ten in the trash) on the
// real store and engine, under every fault a workflow can meet: an earlier
// save that reached no tier, a write that throws, a write no tier takes, a
// stop after each write, a key not confirmed. Each row records what the
// workflow answered (what its dialog shows) and which password opens how
// many notes after a restart; exactly one way in must open all 50, and it
// must be the one the answer told. The table is printed as a diagnostic.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openVaultStore } = require('../helpers/vault-env');
const { failDatabasePuts, refuseKey, plain } = require('../helpers/store-env');

const OLD = 'old-pass';
const NEW = 'new-pass';
const RECOVERY_KEY = 'PDYX-ABCD-EFGH-JKLM-NPQR';
const NEW_RECOVERY_KEY = 'PDYX-2345-6789-WXYZ-QRST';
const JOURNAL = 'qornote_vault_journal';
const LOCKED = 50;
const TRASHED = 10;
const SUCCESS = { change: 'Master Password changed & notes re-encrypted ✓', removal: 'Master Vault removed: 50 locked note(s) converted to regular notes.' };
const STOPPED = '(stopped before it answered)';
const bodyOf = (i) => 'locked body ' + i + ' #tag' + i;

function quiet(env) {
  env.window.console.warn = () => {};
  return env;
}

// The library once; every row starts from a copy of its local storage.
let library = null;
async function libraryTiers() {
  if (library) return library;
  const env = quiet(openVaultStore({ local: { qornote_notes: '[]' } }));
  const { S } = env;
  await S.setMasterVault(OLD, 'hint', RECOVERY_KEY);
  const ids = [];
  for (let i = 0; i < LOCKED; i += 1) {
    const note = await S.saveNote({ title: 'Note ' + String(i).padStart(2, '0'), content: bodyOf(i) });
    await S.lockNoteById(note.id);
    ids.push(note.id);
  }
  for (const id of ids.slice(0, TRASHED)) await S.trashNote(id);
  await S.saveNote({ title: 'Plain', content: 'plain body' });
  assert.equal(await S.whenPersisted(), true);
  const settings = await S.getSettings();
  const opened = await env.V.openVault(OLD, settings);
  library = { local: env.local(), salt: settings.vaultSalt, oldKey: opened.key, firstLocked: ids[TRASHED] };
  env.page.close();
  return library;
}

// Every note that was locked, from notes and trash, by title.
async function lockedOnes(S) {
  const trash = (await S.storageGet('qornote_trash')).qornote_trash || [];
  return (await S.getNotes()).concat(trash).filter((n) => /^Note \d\d$/.test(n.title));
}

const TYPED = 'typed while storage was full';

// Its own body, or what was typed into it in the session (held in memory).
function bodyIsRight(note, body) {
  return body === bodyOf(Number(note.title.slice(5))) || body === TYPED;
}

// How many notes each way in opens: a password opens the notes sealed under
// the key it gives, once the lock screen accepts it, which it does only
// under the salt it was set up with (its key under any other opens
// nothing); "plain" counts notes that need none.
async function openedBy(env, salts) {
  const { S, V } = env;
  const settings = await S.getSettings();
  const notes = await lockedOnes(S);
  const counts = { [OLD]: 0, [NEW]: 0, plain: notes.filter((n) => !n.isLocked && bodyIsRight(n, n.content)).length };
  for (const password of [OLD, NEW]) {
    if (!salts[password] || settings.vaultSalt !== salts[password]) continue;
    const opened = password === OLD && settings.vaultSalt === library.salt ? { key: library.oldKey } : await V.openVault(password, settings);
    if (!opened) continue;
    for (const note of notes.filter((n) => n.isLocked)) {
      const body = await V.decryptText(note.lockMetadata.cipherText, note.lockMetadata.iv, opened.key).catch(() => null);
      if (bodyIsRight(note, body)) counts[password] += 1;
    }
  }
  return counts;
}

// Drops every local storage write after the first `count`, as a program
// closed at that moment would; answers how many were attempted.
function stopAfterWrites(env, count) {
  const proto = env.window.Storage.prototype;
  const set = proto.setItem;
  const remove = proto.removeItem;
  let attempted = 0;
  const gate = (fn) => function (...args) { attempted += 1; return attempted <= count ? fn.apply(this, args) : undefined; };
  proto.setItem = gate(set);
  proto.removeItem = gate(remove);
  return () => attempted;
}

// The next store write (or removal) holding `key` throws, once.
function throwOnce(env, key, op = 'set') {
  const store = env.S.store;
  const original = store[op];
  let thrown = false;
  store[op] = function (items, ...rest) {
    const keys = op === 'set' ? Object.keys(items) : [].concat(items);
    if (!thrown && keys.includes(key)) {
      thrown = true;
      return Promise.reject(new Error('write failed: ' + key));
    }
    return original.call(this, items, ...rest);
  };
}

const WORKFLOWS = {
  change: (S, options) => S.changeMasterPassword(OLD, NEW, '', NEW_RECOVERY_KEY, options),
  removal: (S) => S.removeMasterVault(OLD),
};

// A save of an unlocked locked note that no tier takes: memory runs ahead
// (with `still`, storage goes on refusing the notes).
async function failedSave(env, still) {
  const { S, V } = env;
  V.setActiveMasterKey(library.oldKey);
  V.setDecryptedContent(library.firstLocked, TYPED);
  const undo = refuseKey(env, 'qornote_notes');
  await S.saveNote({ id: library.firstLocked, content: TYPED });
  assert.equal(await S.whenPersisted(), false);
  if (still) env.undoRefusal = undo;
  else undo();
  V.lockAllNotesNow();
}

// Each fault: its name, what it does before the workflow runs, and options.
// The store writes the journal in one call, then notes, trash, the vault
// record and settings in one more, pair by pair.
const CALLS = [['the journal', JOURNAL], ['the notes, trash, vault and settings', 'qornote_settings']];
const PAIRS = [['the journal', JOURNAL], ['the notes', 'qornote_notes'], ['the trash', 'qornote_trash'], ['the vault record', 'qornote_vault'],
  ['the settings', 'qornote_settings']];
const FAULTS = [
  { name: 'none' },
  { name: 'an earlier save reached no tier', before: (env) => failedSave(env, false), sharesDatabase: true },
  { name: 'an earlier save reached no tier, nor do the notes now', before: (env) => failedSave(env, true), sharesDatabase: true },
  ...CALLS.map(([what, key]) => ({ name: 'the write of ' + what + ' throws', before: (env) => throwOnce(env, key) })),
  { name: 'removing the journal throws', before: (env) => throwOnce(env, JOURNAL, 'remove') },
  ...PAIRS.map(([what, key]) => ({ name: 'no tier takes ' + what, before: (env) => { env.undoRefusal = refuseKey(env, key); }, sharesDatabase: true })),
  { name: 'the new recovery key is not confirmed', only: 'change', options: { beforeCommit: async () => false } },
];

// Rows whose fault refuses database puts (a switch all pages share) run one
// at a time; the others run together, each on a page of its own.
async function rows(workflow, runs) {
  const together = Promise.all(runs.map((r) => (r.fault.sharesDatabase ? null : row(workflow, r.fault, r.stopAt))));
  const alone = [];
  for (const r of runs) alone.push(r.fault.sharesDatabase ? await row(workflow, r.fault, r.stopAt) : null);
  return (await together).map((r, i) => r || alone[i]);
}

// The writes of a workflow, in order; a stop before the first is also a
// stop while the new key is shown and not yet confirmed.
const WRITTEN = ['the journal', 'the notes', 'the trash', 'the vault record', 'the settings'];
const stopName = (n) => (n === 0 ? 'stop before any write' : 'stop after writing ' + (WRITTEN[n - 1] || 'write ' + n));

// Runs one workflow under one fault; answers the table row.
async function row(workflow, fault, stopAt) {
  const tiers = await libraryTiers();
  const env = quiet(openVaultStore({ local: tiers.local }));
  const salts = { [OLD]: tiers.salt };
  const create = env.V.createVaultSecrets;
  env.V.createVaultSecrets = async (...args) => {
    const made = await create(...args);
    salts[NEW] = made.fields.vaultSalt;
    return made;
  };
  if (fault.before) await fault.before(env);
  const attempted = stopAt === undefined ? null : stopAfterWrites(env, stopAt);
  let said;
  try {
    await WORKFLOWS[workflow](env.S, fault.options);
    said = SUCCESS[workflow];
  } catch (err) {
    said = err.message;
  }
  await env.S.whenPersisted();
  if (env.undoRefusal) env.undoRefusal();
  // In this session, what the answer told already holds.
  const now = stopAt === undefined ? await openedBy(env, salts) : null;
  const journalNow = (await env.S.storageGet(JOURNAL))[JOURNAL] !== undefined;
  const writes = attempted ? attempted() : null;
  const after = quiet(env.restart());
  const warnings = [];
  after.S.setWarningHandler((text) => warnings.push(text));
  const opened = await openedBy(after, salts);
  const journalLeft = after.local()[JOURNAL] !== undefined;
  after.page.close();
  // What the next start tells of a change it found unfinished.
  const notice = warnings.find((text) => /^Pendyx closed while/.test(text)) || null;
  return { fault: stopAt === undefined ? fault.name : stopName(stopAt), said: stopAt === undefined ? said : STOPPED, now, opened, writes, journalLeft, journalNow, stopAt, notice };
}

// The one way in that opens every note, or a description of the mix.
function wayIn(counts) {
  const full = Object.keys(counts).filter((k) => counts[k] === LOCKED);
  const partial = Object.keys(counts).filter((k) => counts[k] > 0 && counts[k] < LOCKED);
  return full.length === 1 && !partial.length ? full[0] : 'mix ' + JSON.stringify(counts);
}

const told = (workflow, said) => (said === SUCCESS[workflow] ? (workflow === 'change' ? NEW : 'plain') : OLD);

function describe(counts) {
  return Object.keys(counts).filter((k) => counts[k]).map((k) => (k === 'plain' ? 'no password: ' : k + ': ') + counts[k]).join(', ') || 'none opens any';
}

test('password change and removal over 50 locked notes: under every fault one way in opens all, the one the dialog told', async (t) => {
  t.after(() => failDatabasePuts(null));
  const found = [];
  for (const workflow of Object.keys(WORKFLOWS)) {
    // Every write the workflow makes, with nothing going wrong.
    const writes = (await row(workflow, FAULTS[0], Infinity)).writes;
    const runs = FAULTS.filter((f) => !f.only || f.only === workflow).map((fault) => ({ fault }))
      .concat(Array.from({ length: writes }, (_, stopAt) => ({ fault: FAULTS[0], stopAt })));
    for (const r of await rows(workflow, runs)) found.push(Object.assign({ workflow, way: wayIn(r.opened) }, r));
  }
  const table = found.map((r) => [r.workflow, r.fault, r.said, describe(r.opened), r.notice ? 'next start: ' + r.notice.replace(/^.*\. The \w+ /, '') : '']);
  const widths = [0, 1, 2, 3, 4].map((i) => Math.max(...table.map((r) => r[i].length)));
  table.forEach((r) => t.diagnostic(r.map((c, i) => c.padEnd(widths[i])).join(' | ')));

  for (const r of found) {
    const where = `${r.workflow}, ${r.fault} (said "${r.said}")`;
    assert.equal(r.journalLeft, false, where + ': the journal is settled');
    // A change found unfinished is told, and what is told is what holds.
    const between = r.said === STOPPED && r.stopAt > 0 && r.stopAt < r.writes;
    if (between) assert.ok(r.notice, where + ': the next start tells which password holds');
    if (r.notice) {
      const made = /was completed/.test(r.notice);
      assert.equal(made ? told(r.workflow, SUCCESS[r.workflow]) : OLD, r.way, `${where}: told "${r.notice}"`);
    }
    if (r.said === STOPPED) {
      assert.ok(r.way === OLD || r.way === told(r.workflow, SUCCESS[r.workflow]), `${where}: ${describe(r.opened)}`);
    } else {
      assert.equal(r.way, told(r.workflow, r.said), `${where}, after a restart: ${describe(r.opened)}`);
      assert.equal(wayIn(r.now), r.way, `${where}, in the same session: ${describe(r.now)}`);
      if (r.way === OLD) assert.equal(r.journalNow, false, where + ': no journal is left in the same session');
    }
  }
  for (const workflow of Object.keys(WORKFLOWS)) {
    // Before the settings write the old vault stands, from it the new one.
    const stops = found.filter((r) => r.workflow === workflow && r.said === STOPPED).map((r) => r.way);
    const done = told(workflow, SUCCESS[workflow]);
    const flip = stops.indexOf(done);
    assert.ok(flip > 0, workflow + ': ' + stops);
    assert.deepEqual(stops, [...Array(flip).fill(OLD), ...Array(stops.length - flip).fill(done)], workflow);
  }
  // What each fault answered, as the dialog shows it.
  const said = Object.fromEntries(table.filter((r) => r[0] === 'change').map((r) => [r[1], r[2]]));
  assert.equal(said['an earlier save reached no tier'], 'Your latest changes are not stored on disk yet, so nothing was changed. Make room on the disk and try again.');
  assert.equal(said['the write of the notes, trash, vault and settings throws'], 'The vault change could not be stored; nothing was changed.');
  assert.equal(said['no tier takes the trash'], 'The vault change could not be stored; nothing was changed.');
  assert.equal(said['removing the journal throws'], SUCCESS.change);
  assert.equal(said['the new recovery key is not confirmed'], 'The new recovery key was not confirmed as saved, so nothing was changed.');
});

test('a set-up whose settings write fails leaves the vault unconfigured, also after the next settings save', async (t) => {
  t.after(() => failDatabasePuts(null));
  for (const fault of ['throws', 'reaches no tier']) {
    const env = quiet(openVaultStore());
    const { S, V } = env;
    let undo = null;
    if (fault === 'throws') throwOnce(env, 'qornote_settings');
    else undo = refuseKey(env, 'qornote_settings');
    await assert.rejects(S.setMasterVault('pass1234', '', RECOVERY_KEY), { message: 'The vault change could not be stored; nothing was changed.' }, fault);
    if (undo) undo();
    assert.equal(V.getActiveMasterKey(), null, fault);
    assert.equal(await S.isVaultConfigured(), false, fault);
    await S.saveSettings({ theme: 'forest' });
    S.invalidateStorageCache();
    assert.equal(await S.isVaultConfigured(), false, fault + ': after the next settings save');
    const after = env.restart();
    const settings = await after.S.getSettings();
    assert.deepEqual([settings.theme, settings.vaultEnabled, settings.vaultSalt], ['forest', false, null], fault);
    after.page.close();
  }
});

test('a journal found at start is completed when the settings are the new ones and undone when they are the old ones', async (t) => {
  // A reset stopped after each of its writes (it makes no key, so this runs on the library's copy quickly).
  const tiers = await libraryTiers();
  const states = [];
  for (let stopAt = 0; ; stopAt += 1) {
    const env = quiet(openVaultStore({ local: tiers.local }));
    const attempted = stopAfterWrites(env, stopAt);
    await env.S.resetMasterVault();
    await env.S.whenPersisted();
    const writes = attempted();
    const after = quiet(env.restart());
    const notes = await lockedOnes(after.S);
    states.push(plain({ configured: await after.S.isVaultConfigured(), locked: notes.length, journal: after.local()[JOURNAL] !== undefined }));
    after.page.close();
    if (stopAt >= writes) break;
  }
  const before = { configured: true, locked: LOCKED, journal: false };
  const done = { configured: false, locked: 0, journal: false };
  assert.deepEqual(states[0], before);
  assert.deepEqual(states[states.length - 1], done);
  const flip = states.findIndex((s) => !s.configured);
  assert.deepEqual(states, [...Array(flip).fill(before), ...Array(states.length - flip).fill(done)]);
});

test('a journal whose patch does not match a stored note leaves the settings and every note as stored', async (t) => {
  const tiers = await libraryTiers();
  const env = quiet(openVaultStore({ local: tiers.local }));
  // Only the journal reaches the disk.
  stopAfterWrites(env, 1);
  await env.S.changeMasterPassword(OLD, NEW, '', NEW_RECOVERY_KEY);
  const local = env.local();
  env.page.close();
  // One patch names a lock state the disk does not hold, as a journal taken
  // from a memory copy ahead of the disk would.
  const journal = JSON.parse(local[JOURNAL]);
  journal.notes[0].from = 'locked:not-on-disk';
  local[JOURNAL] = JSON.stringify(journal);
  const after = quiet(openVaultStore({ local }));
  t.after(() => after.page.close());
  assert.deepEqual(await openedBy(after, { [OLD]: tiers.salt, [NEW]: journal.fields.vaultSalt }), { [OLD]: LOCKED, [NEW]: 0, plain: 0 });
  assert.equal((await after.S.getSettings()).vaultSalt, tiers.salt);
  assert.equal(after.local()[JOURNAL], undefined);
});
