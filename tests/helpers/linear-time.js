'use strict';
// Time guard for code that must run in linear time. A loaded machine
// stretches every reading, so a case is held against the pace of this very
// run: the processor time of a reference task (ordinary, linear work of the
// same size) measured in the same process. Linear code stays within a small
// multiple of it however busy the machine is; a backtracking or quadratic
// pattern on a 1 MB input needs hundreds of times as long.
const assert = require('node:assert/strict');

const FACTOR = 8;
// So far beyond the bound that no pause explains it: not measured again.
const HOPELESS = 50;
const MIN_PACE_MS = 100;

function cpuTime(fn) {
  const start = process.cpuUsage();
  fn();
  const used = process.cpuUsage(start);
  return (used.user + used.system) / 1000;
}

/** Measures reference() once and answers check(name, work), which asserts that work() keeps pace. */
function linearTimeGuard(reference) {
  let pace = Math.max(MIN_PACE_MS, cpuTime(reference));
  return function check(name, work) {
    let ms = cpuTime(work);
    if (ms > FACTOR * pace && ms < HOPELESS * pace) {
      // One slow reading may be a pause of the machine: measure both again.
      pace = Math.max(MIN_PACE_MS, cpuTime(reference));
      ms = cpuTime(work);
    }
    assert.ok(ms <= FACTOR * pace,
      `${name}: ${ms.toFixed(0)} ms of processor time, over ${FACTOR} × the ${pace.toFixed(0)} ms of the reference`);
  };
}

module.exports = { linearTimeGuard };
