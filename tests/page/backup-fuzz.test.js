'use strict';
// Damaged backup files: truncated, bit-flipped, huge, deeply nested,
// wrong-typed and with repeated ids. Whatever the file, the import answers
// (never throws); a refused file leaves every stored byte as it was, and an
// accepted one holds each file record, the later of two with one id.
// PENDYX_BACKUP_FUZZ_CASES sets the number of cases, PENDYX_BACKUP_FUZZ_SEED the seed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openStore } = require('../helpers/store-env');
const { libraryRecords, asLocal, storedBytes, BACKUP_KEYS } = require('../helpers/backup-fixture');
const { rng } = require('../helpers/markdown-corpus');

const CASES = Number(process.env.PENDYX_BACKUP_FUZZ_CASES) || 300;
const SEED = Number(process.env.PENDYX_BACKUP_FUZZ_SEED) || 20260203;
const MAX_TEXT = 8 * 1024 * 1024;

const COLLECTIONS = {
  notes: 'qornote_notes', tasks: 'qornote_tasks', folders: 'qornote_folders',
  customTemplates: 'qornote_custom_templates', tasksHistory: 'qornote_tasks_history', taskLists: 'qornote_task_lists',
};
const ODD_VALUES = [0, 1.5, -1, true, false, null, '', 'text', [], {}, [1, 2], { a: 1 }, '0'];
const FIELDS = ['id', 'text', 'title', 'content', 'name', 'folder', 'folderId', 'tags', 'isLocked', 'lockMetadata', 'listId', 'parentId'];

function makeFuzzer(rand) {
  const int = (n) => Math.floor(rand() * n);
  const pick = (list) => list[int(list.length)];
  const someRecord = (doc) => {
    const lists = Object.keys(COLLECTIONS).filter((m) => Array.isArray(doc[m]) && doc[m].length);
    const member = pick(lists);
    return { member, list: doc[member], index: int(doc[member].length) };
  };
  return {
    truncated: (base) => base.slice(0, int(base.length)),
    bitFlipped: (base) => {
      const chars = base.split('');
      for (let n = 1 + int(3); n > 0; n -= 1) {
        const i = int(chars.length);
        chars[i] = String.fromCharCode(chars[i].charCodeAt(0) ^ (1 << int(7)));
      }
      return chars.join('');
    },
    huge: (base) => {
      const doc = JSON.parse(base);
      if (rand() < 0.5) {
        const { list, index } = someRecord(doc);
        list[index][pick(['content', 'text', 'title', 'name', 'extra'])] = 'x'.repeat(MAX_TEXT + 1 + int(1000));
      } else {
        for (let i = 0; i < 1000 + int(1000); i += 1) doc.notes.push({ id: 'many-' + i, title: 'n' + i, content: '' });
      }
      return JSON.stringify(doc);
    },
    deep: (base) => {
      const depth = 60 + int(rand() < 0.8 ? 200 : 20000);
      const [open, close] = rand() < 0.5 ? ['[', ']'] : ['{"a":', '}'];
      const nested = open.repeat(depth) + '1' + close.repeat(depth);
      if (rand() < 0.2) return nested;
      const doc = JSON.parse(base);
      const { list, index } = someRecord(doc);
      list[index][pick(['extra', 'tags', 'lockMetadata', 'content'])] = '@@NEST@@';
      return JSON.stringify(doc).replace('"@@NEST@@"', nested);
    },
    wrongTyped: (base) => {
      const doc = JSON.parse(base);
      const where = int(10);
      if (where === 0) doc[pick(Object.keys(COLLECTIONS).concat(['settings']))] = pick(ODD_VALUES);
      else if (where === 1) doc.settings[pick(['vaultSalt', 'vaultCheckHash', 'collapsedFolderIds', 'theme'])] = pick(ODD_VALUES);
      else {
        const { list, index } = someRecord(doc);
        if (where === 2) list[index] = pick(ODD_VALUES);
        else list[index][pick(FIELDS)] = pick(ODD_VALUES);
      }
      return JSON.stringify(doc);
    },
    duplicateIds: (base) => {
      const doc = JSON.parse(base);
      for (let n = 1 + int(3); n > 0; n -= 1) {
        const { list, index } = someRecord(doc);
        const copy = { ...list[index], title: 'copy ' + n, text: 'copy ' + n, name: 'copy ' + n };
        list.splice(int(list.length + 1), 0, copy);
      }
      return JSON.stringify(doc);
    },
  };
}

// The last record of the file for each id, as it must be stored: General
// keeps its name and its place at the root whatever the file says.
function lastById(list, member) {
  const out = new Map();
  list.forEach((r) => {
    const general = member === 'folders' && r.id === 'general' && (r.name !== 'General' || r.parentId) ? { ...r, name: 'General', parentId: null } : r;
    out.set(String(r.id), JSON.stringify(general));
  });
  return out;
}

function checkAccepted(file, stored, label) {
  const before = new Map(libraryRecords().qornote_notes.map((r) => [r.id, JSON.stringify(r)]));
  const vaultHere = file.settings && file.settings.vaultSalt === 'salt-A';
  for (const [member, key] of Object.entries(COLLECTIONS)) {
    if (!Array.isArray(file[member])) continue;
    const kept = new Map((stored[key] || []).map((r) => [String(r.id), JSON.stringify(r)]));
    for (const [id, record] of lastById(file[member], member)) {
      if (member === 'notes' && !vaultHere && JSON.parse(record).isLocked) {
        assert.equal(kept.get(id), before.get(id), label + ': a locked note of another vault is not taken in');
        continue;
      }
      assert.equal(kept.get(id), record, label + ': ' + member + ' ' + id + ' as the file has it last');
    }
  }
}

test('damaged backup files never throw, and never change the store unless accepted whole', async () => {
  const env = openStore({ local: asLocal(libraryRecords()) });
  env.window.console.error = () => {};
  env.window.console.warn = () => {};
  const { S } = env;
  const base = await S.exportBackupJSON();
  const rand = rng(SEED);
  const fuzz = makeFuzzer(rand);
  const kinds = Object.keys(fuzz);
  const tally = { accepted: 0, refused: 0 };
  for (let n = 0; n < CASES; n += 1) {
    const kind = kinds[n % kinds.length];
    const label = `case ${n} (${kind}, seed ${SEED})`;
    await S.storageSet(libraryRecords());
    await S.storageRemove(['qornote_latest_auto_backup']);
    const text = fuzz[kind](base);
    const before = await storedBytes(env);
    let result;
    try {
      result = await S.importBackupJSON(text);
    } catch (err) {
      assert.fail(label + ': the import threw ' + err);
    }
    assert.equal(typeof result.success, 'boolean', label);
    if (!result.success) {
      tally.refused += 1;
      assert.equal(typeof result.error, 'string', label);
      assert.ok(result.error.length > 0 && result.error.length < 300, label + ': a short message, got ' + result.error.slice(0, 300));
      assert.equal(await storedBytes(env), before, label + ': stored data unchanged');
    } else {
      tally.accepted += 1;
      checkAccepted(JSON.parse(text), await S.storageGet(BACKUP_KEYS), label);
    }
  }
  assert.ok(tally.accepted > 0 && tally.refused > 0, 'both outcomes met: ' + JSON.stringify(tally));
});
