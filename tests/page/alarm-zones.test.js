'use strict';
// When alarms fall due, once per time zone around both clock changes, each
// zone in a child process: TZ takes effect only if set before Date is used.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');

const ZONES = ['UTC', 'Europe/Berlin', 'America/New_York', 'Pacific/Auckland', 'Asia/Kolkata'];
const RUNNER = path.join(__dirname, 'fixtures', 'alarm-window-in-zone.js');

function runInZone(zone) {
  const env = { ...process.env, TZ: zone, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' };
  delete env.NODE_TEST_CONTEXT;
  return new Promise((resolve) => {
    execFile(process.execPath, ['--test', '--test-reporter=spec', RUNNER], { env, timeout: 60000 },
      (error, stdout, stderr) => resolve({ code: error ? (error.code ?? 1) : 0, output: stdout + stderr }));
  });
}

test('alarms fall due at the local wall-clock time in every zone', { concurrency: true }, async (t) => {
  await Promise.all(ZONES.map((zone) => t.test(zone, async () => {
    const { code, output } = await runInZone(zone);
    assert.equal(code, 0, output);
    assert.match(output, /pass [1-9]/, output);
  })));
});
