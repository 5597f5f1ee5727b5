#!/usr/bin/env node
'use strict';
// One Chromium for a whole run of the browser tier (scripts/run-tests.sh):
// test files connect to it (PENDYX_CHROMIUM_ENDPOINT) and open contexts of
// their own instead of each launching a browser.
//   shared-chromium.js <file>
// writes the browser's DevTools address to <file> once it answers, and
// keeps the browser until SIGTERM or SIGINT. It listens on 127.0.0.1 only.
const fs = require('node:fs');
const net = require('node:net');
const { launchChromium } = require('../tests/helpers/browser');
const { scaled } = require('../tests/helpers/timeouts');

const file = process.argv[2];
if (!file) {
  process.stderr.write('usage: shared-chromium.js <endpoint file>\n');
  process.exit(2);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// The port was free a moment ago; the answer tells whether this browser got it.
async function answers(endpoint) {
  const end = Date.now() + scaled(30000);
  while (Date.now() < end) {
    try {
      const res = await fetch(`${endpoint}/json/version`);
      if (res.ok) return true;
    } catch (_) { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

async function main() {
  for (let attempt = 1; attempt <= 3; attempt++) {
    const port = await freePort();
    const chromium = await launchChromium([`--remote-debugging-port=${port}`, '--remote-debugging-address=127.0.0.1']);
    const endpoint = `http://127.0.0.1:${port}`;
    if (await answers(endpoint)) {
      let ending = false;
      const end = async () => {
        if (ending) return;
        ending = true;
        await chromium.close().catch(() => {});
        process.exit(0);
      };
      process.on('SIGTERM', end);
      process.on('SIGINT', end);
      chromium.browser.on('disconnected', () => {
        if (!ending) { process.stderr.write('The shared Chromium ended.\n'); process.exit(1); }
      });
      fs.writeFileSync(`${file}.tmp`, endpoint);
      fs.renameSync(`${file}.tmp`, file);
      return;
    }
    await chromium.close().catch(() => {});
  }
  process.stderr.write('Chromium did not answer on a debugging port.\n');
  process.exit(1);
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});
