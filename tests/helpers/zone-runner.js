'use strict';
// Runs a node:test file in a child process under a time zone: TZ takes
// effect only if it is set before the process first uses Date. The time-out
// only bounds a child that hangs: on a loaded machine a zone can take minutes.
const { execFile } = require('node:child_process');
const { scaled } = require('./timeouts');

function runInZone(file, zone, { timeout = 240000 } = {}) {
  const env = { ...process.env, TZ: zone, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' };
  delete env.NODE_TEST_CONTEXT;
  return new Promise((resolve) => {
    execFile(process.execPath, ['--test', '--test-reporter=tap', file], { env, timeout: scaled(timeout) },
      (error, stdout, stderr) => resolve({ code: error ? (error.code ?? 1) : 0, output: stdout + stderr }));
  });
}

module.exports = { runInZone };
