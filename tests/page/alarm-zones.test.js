'use strict';
// When alarms fall due, once per time zone around both clock changes, each
// zone in a child process: TZ takes effect only if set before Date is used.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { runInZone } = require('../helpers/zone-runner');

const ZONES = ['UTC', 'Europe/Berlin', 'America/New_York', 'Pacific/Auckland', 'Asia/Kolkata'];
const RUNNER = path.join(__dirname, 'fixtures', 'alarm-window-in-zone.js');

test('alarms fall due at the local wall-clock time in every zone', { concurrency: true }, async (t) => {
  await Promise.all(ZONES.map((zone) => t.test(zone, async () => {
    const { code, output } = await runInZone(RUNNER, zone);
    assert.equal(code, 0, output);
    assert.match(output, /pass [1-9]/, output);
  })));
});
