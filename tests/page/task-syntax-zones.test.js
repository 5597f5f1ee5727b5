'use strict';
// The due-date tables run once per time zone, each in a child process: TZ
// takes effect only if it is set before the process first uses Date.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');

const ZONES = ['UTC', 'Europe/Berlin', 'America/New_York', 'America/Los_Angeles', 'Asia/Kolkata', 'Pacific/Auckland'];
const RUNNER = path.join(__dirname, 'fixtures', 'due-dates-in-zone.js');

function runInZone(zone) {
  const env = { ...process.env, TZ: zone, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' };
  delete env.NODE_TEST_CONTEXT;
  return new Promise((resolve) => {
    execFile(process.execPath, ['--test', '--test-reporter=tap', RUNNER], { env, timeout: 60000 },
      (error, stdout, stderr) => resolve({ code: error ? (error.code ?? 1) : 0, output: stdout + stderr }));
  });
}

test('due dates resolve alike in every time zone', { concurrency: true }, async (t) => {
  await Promise.all(ZONES.map((zone) => t.test(zone, async () => {
    const { code, output } = await runInZone(zone);
    assert.equal(code, 0, output);
  })));
});
