'use strict';
// The page session hands each test a page as a new context has it: a page
// kept from the test before is reset in place where its clock, viewport or
// media changed, and replaced where its permissions did.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, withFakeClock, pauseClock, CLOCK_START } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

// The stores as the page found them, before its own start wrote there.
const storesAtStart = (page) => page.addInitScript(() => {
  window.__storedAtStart = indexedDB.databases().then((dbs) => localStorage.length + sessionStorage.length + dbs.length);
});

// What a test sees of the page's clock, window, media, stores and permissions.
const looks = (page) => page.evaluate(async () => ({
  now: Date.now(),
  // A real clock fires a timer without the test moving it.
  timerFires: await new Promise((resolve) => { setTimeout(() => resolve(true), 20); setTimeout(() => resolve(false), 3000); }),
  size: [innerWidth, innerHeight],
  dark: matchMedia('(prefers-color-scheme: dark)').matches,
  reducedMotion: matchMedia('(prefers-reduced-motion: reduce)').matches,
  stored: await window.__storedAtStart,
  clipboard: (await navigator.permissions.query({ name: 'clipboard-read' })).state,
}));

function assertNew(seen) {
  assert.ok(Math.abs(seen.now - Date.now()) < 60000, `the real time, not ${new Date(seen.now).toISOString()}`);
  assert.deepEqual({ ...seen, now: 0 }, {
    now: 0, timerFires: true, size: [1080, 720], dark: false, reducedMotion: false, stored: 0, clipboard: 'prompt',
  });
}

let first;

test('a test changes the clock, the viewport, the media and the stores', async () => {
  const { page } = await session.open({ init: (p) => Promise.all([withFakeClock.init(p), storesAtStart(p)]) });
  await pauseClock(page);
  await page.setViewportSize({ width: 500, height: 600 });
  await page.emulateMedia({ colorScheme: 'dark', reducedMotion: 'reduce' });
  await page.evaluate(() => new Promise((resolve) => {
    localStorage.setItem('left', '1');
    sessionStorage.setItem('left', '1');
    indexedDB.open('left').onsuccess = (e) => { e.target.result.close(); resolve(); };
  }));
  assert.ok((await page.evaluate(() => Date.now())) < CLOCK_START + 60000);
  first = page;
});

test('the next test gets the same page, reset in place, as a new context has it', async () => {
  const { page } = await session.open({ init: storesAtStart });
  assert.equal(page, first, 'the page was kept');
  assertNew(await looks(page));
  await session.browser.context.grantPermissions(['clipboard-read'], { origin: session.server.url });
  assert.equal((await looks(page)).clipboard, 'granted');
});

test('after a change of permissions the next test gets a new context', async () => {
  const { page } = await session.open({ init: storesAtStart });
  assert.notEqual(page, first);
  assertNew(await looks(page));
});

// The browser keeps src/'s files: a page opened with overrides must still get
// its own, and the pages after it the real ones again, on a reload too.
test('a page opened with overrides gets its own files; the pages before and after it the real ones', async () => {
  const modules = (page) => page.evaluate(() => [typeof window.QorMarkdown, typeof window.QorGuides]);
  for (const [removed, expected] of [[null, ['object', 'object']], ['/shared/markdown.js', ['undefined', 'object']],
    ['/shared/guides.js', ['object', 'undefined']], [null, ['object', 'object']]]) {
    const { page } = await session.open({ routes: removed ? { [removed]: '// removed' } : {} });
    await page.waitForFunction(() => document.readyState === 'complete');
    assert.deepEqual(await modules(page), expected, `${removed || 'nothing'} removed`);
    await page.reload();
    await page.waitForFunction(() => document.readyState === 'complete');
    assert.deepEqual(await modules(page), expected, `${removed || 'nothing'} removed, after a reload`);
    await session.reset();
  }
});
