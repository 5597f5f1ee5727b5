'use strict';
// The theme cascade as the browser computes it: exception groups and the
// switch back to Paper.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser } = require('../helpers/browser');

const FIXTURE = `<!doctype html><html><head>
<link rel="stylesheet" href="/shared/global.css"></head>
<body><span class="token token-variable">v</span><span class="token token-keyword">k</span>
<span id="ink" style="color: var(--text-color-red)">r</span></body></html>`;

// theme | variable | keyword | red ink | --success
const ROWS = [
  ['paper', 'rgb(144, 50, 229)', 'rgb(124, 58, 237)', 'rgb(202, 35, 35)', '#10b981'],
  ['espresso', 'rgb(144, 50, 229)', 'rgb(192, 132, 252)', 'rgb(248, 113, 113)', '#34d399'],
  ['nordic', 'rgb(232, 121, 249)', 'rgb(192, 132, 252)', 'rgb(248, 113, 113)', '#10b981'],
  ['obsidian', 'rgb(232, 121, 249)', 'rgb(192, 132, 252)', 'rgb(248, 113, 113)', '#34d399'],
  ['sepia', 'rgb(144, 50, 229)', 'rgb(124, 58, 237)', 'rgb(202, 35, 35)', '#10b981'],
];

test('code colours, inks and status colours follow their theme groups; Paper leaves nothing behind', async (t) => {
  const server = await startServer({ '/theme-fixture.html': FIXTURE });
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await server.close(); });
  const page = await browser.context.newPage();
  await page.goto(server.url + '/theme-fixture.html');
  const read = () => page.evaluate(() => [
    getComputedStyle(document.querySelector('.token-variable')).color,
    getComputedStyle(document.querySelector('.token-keyword')).color,
    getComputedStyle(document.getElementById('ink')).color,
    getComputedStyle(document.body).getPropertyValue('--success').trim(),
  ]);
  const paper = await read();
  for (const [theme, ...expected] of ROWS) {
    await page.evaluate((name) => document.body.setAttribute('data-theme', name), theme);
    assert.deepEqual(await read(), expected, theme);
  }
  await page.evaluate(() => document.body.setAttribute('data-theme', 'paper'));
  assert.deepEqual(await read(), paper);
});
