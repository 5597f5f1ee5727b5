'use strict';
// The calendar picker's dates, once per time zone, each in a child process:
// TZ takes effect only if it is set before the process first uses Date.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { runInZone } = require('../helpers/zone-runner');

const ZONES = ['UTC', 'Europe/Berlin', 'America/New_York', 'Pacific/Auckland', 'Asia/Kolkata'];
const RUNNER = path.join(__dirname, 'fixtures', 'calendar-in-zone.js');

test('calendar dates resolve alike in every time zone', { concurrency: true }, async (t) => {
  await Promise.all(ZONES.map((zone) => t.test(zone, async () => {
    const { code, output } = await runInZone(RUNNER, zone);
    assert.equal(code, 0, output);
  })));
});
