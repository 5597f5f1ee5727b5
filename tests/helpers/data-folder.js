'use strict';
// The real program's per-user data folder in a test's dirs (from makeDirs),
// a wait until no process holds a file in a folder (the web engine's
// processes outlive a killed program for a moment), and a stored value
// rewritten on disk between two starts.
//
//   const { dataFolder, untilNothingHolds } = require('../helpers/data-folder');
//   await untilNothingHolds(dataFolder(dirs));
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { waitUntil } = require('./desktop');

function dataFolder(dirs) {
  return path.join(dirs.localAppData, 'Halvorn.Inc/Pendyx/data');
}

function holdsFileIn(pid, folder) {
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try { return fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith(folder + path.sep); } catch { return false; }
    });
  } catch {
    return false;
  }
}

function untilNothingHolds(folder, { timeout = 10000 } = {}) {
  const held = () => fs.readdirSync('/proc').some((pid) => /^\d+$/.test(pid) && holdsFileIn(pid, folder));
  return waitUntil(() => !held(), { timeout, message: `no process holding files in ${folder}` });
}

// The engine's local storage files: SQLite, each value UTF-16 text.
const SQL_TEXT = `
import json, sqlite3, sys
file, key, op = sys.argv[1], sys.argv[2], sys.argv[3]
db = sqlite3.connect(file)
if op == 'read':
    row = db.execute('SELECT value FROM ItemTable WHERE key = ?', (key,)).fetchone()
    print(json.dumps(None if row is None else bytes(row[0]).decode('utf-16-le')))
elif op == 'delete':
    db.execute('DELETE FROM ItemTable WHERE key = ?', (key,))
else:
    db.execute('INSERT OR REPLACE INTO ItemTable (key, value) VALUES (?, ?)', (key, json.loads(sys.stdin.read()).encode('utf-16-le')))
db.commit()
db.close()
`;

/**
 * Replaces the text local storage holds under key on disk by change(text)
 * (text null when the key is absent; change answering null removes it), as
 * a write cut short or a failing disk leaves it. Waits until the program's
 * processes have let go of the data folder.
 */
async function rewriteStoredText(dirs, key, change) {
  await untilNothingHolds(dataFolder(dirs), { timeout: 20000 });
  const folder = path.join(dataFolder(dirs), 'localstorage');
  const files = fs.readdirSync(folder).filter((f) => f.endsWith('.localstorage')).map((f) => path.join(folder, f));
  if (files.length !== 1) throw new Error(`one local storage file expected in ${folder}: ${files.join(', ')}`);
  const text = JSON.parse(execFileSync('python3', ['-c', SQL_TEXT, files[0], key, 'read'], { encoding: 'utf8' }));
  const next = change(text);
  if (next === null) execFileSync('python3', ['-c', SQL_TEXT, files[0], key, 'delete']);
  else execFileSync('python3', ['-c', SQL_TEXT, files[0], key, 'write'], { input: JSON.stringify(next) });
}

module.exports = { dataFolder, untilNothingHolds, rewriteStoredText };
