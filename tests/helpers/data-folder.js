'use strict';
// The real program's per-user data folder in a test's dirs (from makeDirs),
// and a wait until no process holds a file in a folder: the web engine's
// processes outlive a killed program for a moment.
//
//   const { dataFolder, untilNothingHolds } = require('../helpers/data-folder');
//   await untilNothingHolds(dataFolder(dirs));
const fs = require('node:fs');
const path = require('node:path');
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

module.exports = { dataFolder, untilNothingHolds };
