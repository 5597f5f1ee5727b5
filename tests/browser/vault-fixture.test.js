'use strict';
// The stored vaults open in Chromium exactly as in Node.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, watchErrors } = require('../helpers/browser');
const { inPage, expected } = require('../helpers/vault-fixture');

const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="/shared/vault-engine.js"></script></head><body></body></html>';

test('stored vaults open in Chromium, old and current format', async (t) => {
  const server = await startServer({ '/vault-page.html': PAGE, '/favicon.ico': '' });
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await server.close(); });
  const page = await browser.context.newPage();
  const errors = watchErrors(page);
  await page.goto(server.url + '/vault-page.html');
  const result = await page.evaluate(`(async () => { ${inPage} })()`);
  assert.deepEqual(result, expected);
  assert.deepEqual(errors, []);
});
