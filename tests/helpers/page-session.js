'use strict';
// One static server and one Chromium per test file (the run's shared one
// where scripts/run-tests.sh started it); each test opens the page with the
// fake host bridge and, unless told otherwise, the stand-in store of
// tests/fixtures/fake-storage.js, on a clean store. Prefer realStorage: the
// stand-in is for tests that make the store slow, refuse or count saves,
// and tests/page/stand-ins.test.js holds it to the real store.
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, installFakeHost, watchErrors } = require('./browser');
const { scaled } = require('./timeouts');

const FAKE_STORAGE = fs.readFileSync(path.join(__dirname, '../fixtures/fake-storage.js'), 'utf8');

// Calls after which a page or context is not handed to the next test: what
// they change outlives a new document (permissions, bindings, routes), so
// that test gets a fresh context instead.
const CHANGES_KEPT = {
  page: ['exposeFunction', 'exposeBinding', 'setExtraHTTPHeaders', 'routeFromHAR',
    'routeWebSocket', 'setDefaultTimeout', 'setDefaultNavigationTimeout'],
  context: ['grantPermissions', 'clearPermissions', 'setGeolocation', 'setOffline', 'setExtraHTTPHeaders', 'addInitScript',
    'exposeBinding', 'exposeFunction', 'route', 'routeFromHAR', 'routeWebSocket', 'addCookies', 'setHTTPCredentials',
    'setDefaultTimeout', 'setDefaultNavigationTimeout'],
};
// Calls whose change a reset of the context undoes in place (its clock, the
// page's viewport and media): the page is kept after them too.
const CHANGES_RESET = {
  page: ['emulateMedia', 'setViewportSize'],
  clock: ['install', 'fastForward', 'pauseAt', 'resume', 'runFor', 'setFixedTime', 'setSystemTime'],
};
// Events a test may listen to on its page; the next test starts with none.
const PAGE_EVENTS = ['console', 'pageerror', 'dialog', 'download', 'filechooser', 'popup', 'request', 'requestfailed',
  'requestfinished', 'response', 'load', 'domcontentloaded', 'frameattached', 'framedetached', 'framenavigated',
  'crash', 'worker', 'websocket'];

function markOnUse(target, names, mark) {
  for (const name of names) {
    const fn = target && target[name];
    if (typeof fn !== 'function') continue;
    target[name] = function (...args) { mark(); return fn.apply(this, args); };
  }
}

// Run in the emptied page: leaves the origin's stores as a new context has
// them. A database the page just left may still be open for a moment: its
// deletion waits for that ('blocked' only says so), for a few seconds.
async function clearOrigin(limit) {
  localStorage.clear();
  sessionStorage.clear();
  const gone = Promise.all((await indexedDB.databases()).map((db) => new Promise((resolve, reject) => {
    const req = indexedDB.deleteDatabase(db.name);
    req.onsuccess = resolve;
    req.onerror = () => reject(req.error);
  })));
  const late = new Promise((resolve) => setTimeout(() => resolve(false), limit));
  if (!(await Promise.race([gone.then(() => true), late]))) return false;
  return localStorage.length === 0 && sessionStorage.length === 0 && (await indexedDB.databases()).length === 0;
}

function pageSession(t, before, after) {
  const session = {};
  // The page the tests of this session open first, kept from one test to the
  // next while nothing it holds outlives a new document: opening it again is
  // a navigation in a warm renderer, a few times cheaper than a new context
  // and page, which is most of a test's time on a small machine.
  let kept = null;
  let resetting = false;
  before(async () => {
    session.server = await startServer();
    session.browser = await launchBrowser({ resettable: true });
  });
  after(async () => {
    await session.browser.close();
    await session.server.close();
  });

  async function keptPage(context) {
    if (kept && (kept.context !== context || kept.page.isClosed())) kept = null;
    if (kept) {
      if (kept.taken) return context.newPage();
      kept.taken = true;
      return kept.page;
    }
    const page = await context.newPage();
    const state = kept = { context, page, taken: true, changed: false, reset: false, scripts: [] };
    markOnUse(page, CHANGES_KEPT.page, () => { if (!resetting) state.changed = true; });
    markOnUse(page, CHANGES_RESET.page, () => { if (!resetting) state.reset = true; });
    // The context outlives kept pages; its calls mark whichever it holds.
    if (!context.__keptMarks) {
      context.__keptMarks = true;
      const mark = (what) => () => { if (kept && kept.context === context && !resetting) kept[what] = true; };
      markOnUse(context, CHANGES_KEPT.context, mark('changed'));
      markOnUse(context.clock, CHANGES_RESET.clock, mark('reset'));
    }
    const add = page.addInitScript.bind(page);
    page.addInitScript = async (...args) => {
      const script = await add(...args);
      state.scripts.push(script);
      return script;
    };
    return page;
  }

  async function openIn(context, options) {
    const page = await keptPage(context);
    // A page opened after the last reset (a late popup) is in front of this
    // one, and Chromium draws a page behind another about once a second:
    // every wait on a frame, each click among them, would take that long.
    await page.bringToFront();
    const routes = Object.assign({}, options.realStorage ? {} : { '/shared/storage.js': FAKE_STORAGE }, options.routes);
    // Served by the test's server for this page (and its reloads) only.
    const query = Object.keys(routes).length ? '?' + session.server.override(routes) : '';
    if (options.host !== false) await installFakeHost(page, options.hostAnswers || {});
    if (options.settings || options.notes) {
      // The real store's own keys, or the stand-in's one record.
      await page.addInitScript(({ settings, notes, real }) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        if (!real) {
          localStorage.setItem('test_store', JSON.stringify({ notes: notes || null, settings: settings || {}, active: {} }));
          return;
        }
        if (notes) localStorage.setItem('qornote_notes', JSON.stringify(notes));
        localStorage.setItem('qornote_settings', JSON.stringify(settings || {}));
      }, { settings: options.settings || {}, notes: options.notes || null, real: !!options.realStorage });
    }
    await page.addInitScript(recordToasts);
    if (options.init) await options.init(page);
    const errors = watchErrors(page);
    await page.goto(session.server.url + '/index.html' + query);
    return { page, errors };
  }

  // Empties the kept page for the next test: its scripts, routes and
  // listeners gone, the document left (its unload handlers run and write
  // there), the context reset where its clock, viewport or media changed,
  // the origin's stores cleared. Answers false where the page cannot be
  // handed on as a new one; the next test then gets a fresh context.
  async function emptyKept() {
    const state = kept;
    if (!state) return false;
    state.taken = false;
    const { page, context } = state;
    if (state.changed || page.isClosed() || context !== session.browser.context) return false;
    try {
      await Promise.all(context.pages().filter((p) => p !== page).map((p) => p.close()));
      await Promise.all(state.scripts.splice(0).map((script) => script.dispose()));
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      for (const type of PAGE_EVENTS) page.removeAllListeners(type);
      if (state.reset) {
        // The reset sets the context's time-outs again: that is no change of the test's.
        resetting = true;
        try {
          if (!(await session.browser.resetContext()) || page.isClosed()) return false;
        } finally {
          resetting = false;
        }
        state.reset = false;
      }
      await page.goto(session.server.url + '/blank.html');
      await page.mouse.move(0, 0);
      return await page.evaluate(clearOrigin, scaled(5000));
    } catch (err) {
      // Not a failure of the test: its page is simply not reused.
      return false;
    }
  }

  /**
   * Opens the page in the test's context (session.browser.context; pages
   * opened until the next reset share its storage). options.routes:
   * { '/shared/x.js': 'body' } replaces files for this page and its reloads;
   * options.realStorage keeps src/shared/storage.js; options.host false
   * leaves the host bridge out; options.hostAnswers; options.init(page) runs
   * before the page loads (clock, init scripts); options.settings and
   * options.notes seed the store (the real one with realStorage).
   */
  session.open = (options = {}) => openIn(session.browser.context, options);

  // Ends the test's pages: the next test gets a clean store, and a fresh
  // context (its own clock and permissions) where the test changed those.
  session.reset = async () => {
    if (await emptyKept()) return;
    kept = null;
    await session.browser.renewContext();
  };
  return session;
}

/**
 * options.init that records the promises of the page's start-up handlers
 * (its DOMContentLoaded listeners); startupSettled(page) then waits until
 * each has settled, so a test reads errors of a start-up that is over.
 */
const watchStartup = (page) => page.addInitScript(() => {
  const add = EventTarget.prototype.addEventListener;
  window.__startups = [];
  document.addEventListener = function (type, fn, options) {
    if (type !== 'DOMContentLoaded' || typeof fn !== 'function') return add.call(this, type, fn, options);
    return add.call(this, type, function (event) {
      const result = fn.call(this, event);
      window.__startups.push(Promise.resolve(result));
      return result;
    }, options);
  };
});

async function startupSettled(page) {
  await page.waitForFunction(() => document.readyState === 'complete');
  await page.evaluate(async () => {
    await Promise.allSettled(window.__startups);
    // Errors the settled start-up left queued are reported by the next
    // task (a channel message: a fake clock does not hold it).
    await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(null); });
  });
}

// Every toast the page shows, as it is shown: a toast leaves after a few
// seconds, and on a loaded machine the check after an action may come later.
function recordToasts() {
  window.__toastsShown = [];
  document.addEventListener('DOMContentLoaded', () => {
    const box = document.getElementById('toast-container');
    if (!box) return;
    new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => {
      if (n.classList && n.classList.contains('toast-item')) window.__toastsShown.push({ text: n.textContent, taken: false });
    }))).observe(box, { childList: true });
  });
}

/**
 * Waits until the page has shown a toast reading `text` that no earlier call
 * took (each call takes one), whether or not it is still shown.
 */
function toastShown(page, text) {
  return page.waitForFunction((t) => {
    const hit = (window.__toastsShown || []).find((r) => !r.taken && r.text === t);
    if (hit) hit.taken = true;
    return !!hit;
  }, text);
}

/**
 * The texts of the toasts the page has shown (since it loaded) that no
 * earlier call took, in order; this call takes them.
 */
const newToasts = (page) => page.evaluate(() => (window.__toastsShown || []).filter((r) => !r.taken)
  .map((r) => { r.taken = true; return r.text; }));

/**
 * Records from now on each element that takes class `name` (a pulse, a
 * flash), with its dataset and classes at that moment: such a class leaves
 * after a moment, which a loaded machine may outlast between steps.
 * classTaken(page, name, dataset) then waits for one whose dataset holds
 * those values and that had none of the classes in `without`.
 */
const recordClass = (page, name) => page.evaluate((n) => {
  const log = (window.__classesTaken = window.__classesTaken || {});
  log[n] = [];
  new MutationObserver((records) => records.forEach((r) => {
    if (r.target.classList.contains(n) && !(r.oldValue || '').split(/\s+/).includes(n)) {
      log[n].push({ dataset: { ...r.target.dataset }, classes: Array.from(r.target.classList) });
    }
  })).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
}, name);

const classTaken = (page, name, dataset, without = []) => page.waitForFunction(({ n, d, w }) =>
  ((window.__classesTaken || {})[n] || []).some((r) => Object.entries(d).every(([k, v]) => r.dataset[k] === v)
    && !w.some((c) => r.classes.includes(c))), { n: name, d: dataset, w: without });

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

/**
 * Waits until an async page function answers a truthy value. Playwright's
 * waitForFunction takes the promise an async function answers as truthy
 * at once, so a condition on the store must be polled this way.
 */
async function waitForPage(page, fn, arg, { timeout = 10000, interval = 50 } = {}) {
  const until = Date.now() + scaled(timeout);
  let last;
  for (;;) {
    last = await page.evaluate(fn, arg);
    if (last) return last;
    if (Date.now() > until) throw new Error(`page condition not met within ${scaled(timeout)} ms: ${fn}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

// What a windowed list shows: the cards (selector card, id in data attribute
// key) at the top, the middle and the bottom of the list's box (inset px
// above its bottom edge), and how many cards are built.
function cardsInView(page, { list, card, key, inset = 24 }) {
  return page.evaluate(({ list, card, key, inset }) => {
    const el = document.getElementById(list);
    const box = el.getBoundingClientRect();
    // A point in the gap between two cards tries a little lower.
    const cardAt = (y) => [y, y + 7].map((at) => document.elementFromPoint(box.left + 40, at))
      .map((hit) => hit && hit.closest(card)).find(Boolean);
    const ids = [box.top + 16, box.top + box.height / 2, box.bottom - inset].map((y) => {
      const c = cardAt(y);
      return c ? c.dataset[key] : null;
    });
    return { ids, built: el.querySelectorAll(card).length, scrollTop: el.scrollTop };
  }, { list, card, key, inset });
}

module.exports = { pageSession, cardsInView, waitForNote, waitForPage, withFakeClock, pauseClock, CLOCK_START, FAKE_STORAGE, watchStartup, startupSettled,
  toastShown, newToasts, recordClass, classTaken };
