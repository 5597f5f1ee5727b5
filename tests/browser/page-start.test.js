'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, installFakeHost, watchErrors } = require('../helpers/browser');

test('the page opens in Chromium with its title and no uncaught error', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await server.close(); });
  const page = await browser.context.newPage();
  await installFakeHost(page);
  const errors = watchErrors(page);
  await page.goto(server.url + '/index.html');
  assert.equal(await page.title(), 'Pendyx — Minimalist Notes & To-Do');
  assert.deepEqual(errors, []);
});
