'use strict';
// One Chromium and one static server per test file; each test opens the page
// in a fresh context with the fake host bridge and, unless told otherwise,
// the stand-in store of tests/fixtures/fake-storage.js.
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, installFakeHost, watchErrors } = require('./browser');

const FAKE_STORAGE = fs.readFileSync(path.join(__dirname, '../fixtures/fake-storage.js'), 'utf8');

function pageSession(t, before, after) {
  const session = {};
  before(async () => {
    session.server = await startServer();
    session.browser = await launchBrowser();
  });
  after(async () => {
    await session.browser.close();
    await session.server.close();
  });

  /**
   * Opens the page. options.routes: { '/shared/x.js': 'body' } replaces files;
   * options.realStorage keeps src/shared/storage.js; options.host false leaves
   * the host bridge out; options.hostAnswers; options.init(page) runs before
   * the page loads (clock, init scripts); options.settings seeds settings.
   */
  session.open = async (options = {}) => {
    const page = await session.browser.context.newPage();
    const routes = Object.assign({}, options.realStorage ? {} : { '/shared/storage.js': FAKE_STORAGE }, options.routes);
    for (const [p, body] of Object.entries(routes)) {
      await page.route(session.server.url + p, (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body }));
    }
    if (options.host !== false) await installFakeHost(page, options.hostAnswers || {});
    if (options.settings || options.notes) {
      await page.addInitScript(({ settings, notes }) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('test_store', JSON.stringify({ notes: notes || null, settings: settings || {}, active: {} }));
      }, { settings: options.settings || {}, notes: options.notes || null });
    }
    if (options.init) await options.init(page);
    const errors = watchErrors(page);
    await page.goto(session.server.url + '/index.html');
    return { page, errors };
  };

  // Closes every page left open (each test's context is shared, so clear storage).
  session.reset = async () => {
    for (const p of session.browser.context.pages()) {
      await p.evaluate(() => { try { localStorage.clear(); sessionStorage.clear(); } catch (_) { /* closed */ } }).catch(() => {});
      await p.close();
    }
  };
  return session;
}

const CLOCK_START = Date.UTC(2026, 0, 2, 9, 0, 0);

/** options.init for a fake clock; call pauseClock(page) once the page is loaded. */
const withFakeClock = { init: (page) => page.clock.install({ time: CLOCK_START }) };

/** Lets start-up run, then stops time: from here only runFor moves it. */
async function pauseClock(page) {
  // On a loaded machine the page's clock may pass the chosen moment before
  // the pause arrives: choose again from its new time.
  for (let attempt = 1; ; attempt++) {
    const pageNow = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(Math.max(CLOCK_START + 5000, pageNow + 10));
      break;
    } catch (err) {
      if (attempt >= 20 || !/fast-forward to the past/.test(String(err && err.message))) throw err;
    }
  }
  await page.clock.runFor(10);
}

/** Waits until the page has opened a note into the editor. */
async function waitForNote(page, title) {
  await page.waitForFunction((t) => {
    const el = document.getElementById('note-title-input');
    return el && (t === undefined ? el.value !== '' : el.value === t);
  }, title);
}

module.exports = { pageSession, waitForNote, withFakeClock, pauseClock, CLOCK_START, FAKE_STORAGE };
