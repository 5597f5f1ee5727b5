'use strict';
// Alarms while the window stays hidden in the tray: tasks fall due one to
// three minutes apart, and each one rings (its desktop notification and the
// page's banner) within 2 s of its minute, and only once. Each alarm poll's
// lateness against its timer is logged as well.
//
// A soak is long and hangs on the wall clock, so it runs only when asked:
// PENDYX_SOAK_MINUTES=60 for the hour, PENDYX_SOAK_MINUTES=0 for a short
// check (two alarms a minute apart), PENDYX_SOAK_SEED to replay its gaps.
// tests/desktop/alarms.test.js covers ringing in every run.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, waitUntil, sleep, scaled } = require('../helpers/desktop');
const { random } = require('../helpers/seeded-random');
const { startService, trayItem, windowId, windowState } = require('../helpers/session-services');

const MINUTES = Number(process.env.PENDYX_SOAK_MINUTES) || 0;
const SEED = Number(process.env.PENDYX_SOAK_SEED) || Date.now() % 100000;
const ON_TIME_MS = 2000;
// Time to store the tasks, reload and hide the window before the first one.
const LEAD_MS = 20000;

// Due moments on whole minutes: the first at least LEAD_MS ahead, then gaps
// of one to three minutes for the long run, two a minute apart otherwise.
function dueMoments(now, rand) {
  const first = Math.ceil((now + LEAD_MS) / 60000) * 60000;
  if (!MINUTES) return [first, first + 60000];
  const moments = [];
  for (let at = first; at <= first + MINUTES * 60000; at += (1 + rand(3)) * 60000) moments.push(at);
  return moments;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

// Records, in the page, when each alarm poll's timer fires against when it
// was due, and when each banner appears with its title. The page's timers
// are looked up on the window at each call, so a wrapper sees the next polls.
const RECORDER = `
  if (window.__soak) return true;
  const soak = window.__soak = { polls: [], banners: [] };
  const setTimer = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    if (typeof fn !== 'function' || fn.name !== 'checkDueTaskAlarms') return setTimer.call(window, fn, ms, ...rest);
    const due = performance.now() + (Number(ms) || 0);
    return setTimer.call(window, function () {
      soak.polls.push({ delay: ms, late: performance.now() - due, at: Date.now() });
      return fn.apply(this, arguments);
    }, ms, ...rest);
  };
  new MutationObserver((records) => {
    for (const r of records) for (const node of r.addedNodes) {
      if (node.id === 'pendyx-alarm-alert-banner') {
        const title = node.querySelector('.alarm-banner-title');
        soak.banners.push({ title: title ? title.textContent : '', at: Date.now() });
      }
    }
  }).observe(document.body, { childList: true });
  return true;`;

test(`alarms ring on time while the window is hidden (${MINUTES ? `${MINUTES} minutes, seed ${SEED}` : 'short run'})`,
  { skip: !process.env.PENDYX_SOAK_MINUTES && 'set PENDYX_SOAK_MINUTES to run the soak', timeout: scaled(240000 + MINUTES * 60000) }, async (t) => {
    const watcher = await startService(t, 'watcher');
    const server = await startService(t, 'notifications');
    const dirs = makeDirs();
    const app = await startApp({ dirs });
    t.after(async () => {
      await app.stop();
      dirs.remove();
    });
    await trayItem(watcher);
    await windowId(app);
    await app.waitFor('return !!window.QorStorage && document.documentElement.hasAttribute("data-started")', { timeout: 20000 });
    await app.eval(RECORDER);
    // The first poll, 2 s after the page started, has found no alarm and
    // armed its two-minute wait.
    await app.waitFor("return performance.now() - performance.getEntriesByType('navigation')[0].loadEventEnd > 3000", { timeout: 20000 });

    const moments = dueMoments(Date.now(), random(SEED));
    const alarms = moments.map((due, i) => ({ due, text: `Soak alarm ${i + 1} at ${new Date(due).toISOString().slice(11, 16)}Z` }));
    await app.evalAsync(`const p = (n) => String(n).padStart(2, '0');
      for (const { due, text } of arguments[0]) {
        const d = new Date(due);
        const day = d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
        const task = await QorStorage.addTask(text, null, null, day, p(d.getHours()) + ':' + p(d.getMinutes()), true);
        if (!task || !task.hasAlarm) throw new Error('no task stored');
      }
      if ((await QorStorage.whenPersisted()) === false) throw new Error('the tasks were not stored');`, alarms);
    // No reload: the tasks are written while the poll waits its two-minute
    // period of a store without alarms, as when someone adds them by hand.
    await app.requestClose();
    await waitUntil(async () => (await windowState(app)).withdrawn, { timeout: 5000, message: 'the window to hide' });
    assert.ok(Date.now() < moments[0] - 1000, 'the window was hidden before the first alarm');

    // Notifications as they arrive, with the moment each was first seen.
    const seen = [];
    const byText = new Map(alarms.map((a) => [a.text, a]));
    // Past the last alarm, one 15 s poll more: a second ring would come there.
    const end = moments[moments.length - 1] + 16000;
    let lines = 0;
    while (Date.now() < end) {
      const all = server.lines().filter((l) => l.method === 'Notify');
      for (const l of all.slice(lines)) seen.push({ text: l.body, at: Date.now() });
      lines = all.length;
      if (!app.running()) throw new Error(`the program ended: ${app.stderr().slice(-2000)}`);
      await sleep(100);
    }

    const page = await app.eval('return window.__soak');
    const stillHidden = (await windowState(app)).withdrawn;
    const rows = alarms.map((a) => {
      const notes = seen.filter((s) => s.text === a.text);
      const banners = page.banners.filter((b) => b.title === a.text);
      // The poll that rang it: the last to fire before its banner.
      const poll = banners.length ? page.polls.filter((q) => q.at <= banners[0].at).pop() : null;
      return { text: a.text, notifies: notes.length, banners: banners.length, pollLate: poll ? poll.at - a.due : null,
        notifyLate: notes.length ? notes[0].at - a.due : null, bannerLate: banners.length ? banners[0].at - a.due : null };
    });
    const strangers = seen.filter((s) => !byText.has(s.text)).map((s) => s.text);
    const pollLate = page.polls.map((p) => p.late);
    const rung = rows.filter((r) => r.notifies > 0);
    const lateness = rung.map((r) => r.notifyLate);
    const fmt = (ms) => (Number.isFinite(ms) ? `${Math.round(ms)} ms` : '-');
    t.diagnostic(`alarms due ${alarms.length}, rung ${rung.length}, doubles ${rows.filter((r) => r.notifies > 1 || r.banners > 1).length}; ` +
      `notification lateness max ${fmt(Math.max(...lateness))}, median ${fmt(median(lateness))}; ` +
      `banner lateness max ${fmt(Math.max(...rows.map((r) => r.bannerLate ?? -Infinity)))}, median ${fmt(median(rows.filter((r) => r.bannerLate !== null).map((r) => r.bannerLate)))}`);
    t.diagnostic(`polls ${pollLate.length}: lateness max ${fmt(Math.max(...pollLate))}, median ${fmt(median(pollLate))}; ` +
      `delays ${[...new Set(page.polls.map((p) => p.delay))].sort((a, b) => a - b).join(', ')} ms`);
    for (const r of rows) {
      t.diagnostic(`${r.text}: poll ${fmt(r.pollLate)}, banner ${fmt(r.bannerLate)} (${r.banners}x), notification ${fmt(r.notifyLate)} (${r.notifies}x)`);
    }

    assert.deepEqual(strangers, [], 'no other notification');
    const off = rows.filter((r) => r.notifies !== 1 || r.banners !== 1 || !(r.notifyLate >= 0 && r.notifyLate <= ON_TIME_MS) ||
      !(r.bannerLate >= 0 && r.bannerLate <= ON_TIME_MS));
    assert.deepEqual(off, [], `each alarm rings once within ${ON_TIME_MS} ms of its minute`);
    assert.ok(stillHidden, 'the window stays hidden');
  });
