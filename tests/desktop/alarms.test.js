'use strict';
// Alarms in the real program: a task falls due and the page rings it with
// its banner, a desktop notification on the session bus, the window's
// urgency hint, the tray item's attention state and running audio; also
// while the window is hidden in the tray.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeDirs, startApp, waitUntil, scaled } = require('../helpers/desktop');
const { startService, trayItem, itemProperty, windowId, windowState } = require('../helpers/session-services');

async function started(t, dirs) {
  const watcher = await startService(t, 'watcher');
  const server = await startService(t, 'notifications');
  const app = await startApp({ dirs });
  t.after(async () => {
    await app.stop();
    dirs.remove();
  });
  return { app, server, item: await trayItem(watcher) };
}

// Stores a task with an alarm due `minutesAhead` whole minutes from the
// current one; the write itself re-arms the page's alarm poll.
async function seedAlarm(app, text, minutesAhead) {
  await app.waitFor('return !!window.QorStorage && !!window.QorAlarmAudio && document.documentElement.hasAttribute("data-started")');
  await app.evalAsync(`
    const d = new Date(Date.now() + ${minutesAhead} * 60000);
    const p = (n) => String(n).padStart(2, '0');
    const day = d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
    const task = await QorStorage.addTask(${JSON.stringify(text)}, null, null, day, p(d.getHours()) + ':' + p(d.getMinutes()), true);
    if (!task || !task.hasAlarm) throw new Error('no task stored');
    await QorStorage.whenPersisted();`);
}

const notifyOf = (server, body) => () => server.lines().find((l) => l.method === 'Notify' && l.body === body);

test('a task due now rings: banner, notification, urgency, tray attention and audio without a gesture', async (t) => {
  const { app, server, item } = await started(t, makeDirs());
  await windowId(app);
  await seedAlarm(app, 'Pay <b>rent</b> & tea', 0);
  await app.waitFor('return !!document.getElementById("pendyx-alarm-alert-banner")', { timeout: 20000 });
  assert.equal(await app.eval('return document.querySelector(".alarm-banner-title").textContent'), 'Pay rent & tea');

  // The server parses body markup, so the host sends the text escaped.
  const note = await waitUntil(notifyOf(server, 'Pay rent &amp; tea'), { message: 'the notification' });
  assert.equal(note.summary, '⏰ Task Due: Pendyx');
  await waitUntil(async () => (await windowState(app)).urgent, { timeout: 5000, message: 'the urgency hint' });
  await waitUntil(async () => /'NeedsAttention'/.test(await itemProperty(item, 'Status')), { timeout: 5000, message: 'the tray item to ask for attention' });

  await app.waitFor('return window.QorAlarmAudio.getAudioContext().state === "running"', { timeout: 10000 });
  const peak = await app.evalAsync(`
    const ctx = new OfflineAudioContext(1, 44100 * 2, 44100);
    QorAlarmAudio.playPresetOnce('chime', 0.8, ctx);
    const data = (await ctx.startRendering()).getChannelData(0);
    return data.reduce((m, v) => Math.max(m, Math.abs(v)), 0);`);
  assert.ok(peak > 0.2, `the chime renders audibly (peak ${peak})`);

  await app.eval('document.querySelector(".alarm-btn-dismiss").click()');
  await waitUntil(async () => !(await windowState(app)).urgent, { timeout: 5000, message: 'the urgency hint to go' });
  await waitUntil(async () => /'Active'/.test(await itemProperty(item, 'Status')), { timeout: 5000, message: 'the tray item to be quiet again' });
  assert.equal(await app.eval('return document.getElementById("pendyx-alarm-alert-banner")'), null);
});

test('an alarm rings while the window is hidden in the tray', { timeout: scaled(180000) }, async (t) => {
  const { app, server, item } = await started(t, makeDirs());
  await windowId(app);
  // Due at the start of a coming minute, far enough off to hide the window first.
  const seconds = new Date().getSeconds();
  await seedAlarm(app, 'Water the plants', seconds > 45 ? 2 : 1);
  await app.requestClose();
  await waitUntil(async () => (await windowState(app)).withdrawn, { timeout: 5000, message: 'the window to hide' });

  // A hidden page's timers that each set the next one (as the alarm poll
  // does) get aligned to whole seconds unless the host turns that off.
  const late = await app.evalAsync(`return await new Promise((resolve) => {
    const late = [];
    let due = 0;
    const step = (i) => {
      if (i > 8) late.push(performance.now() - due);
      if (late.length === 8) { resolve(late.sort((a, b) => a - b)); return; }
      const ms = i > 7 ? 150 + 97 * (i % 5) : 1;
      due = performance.now() + ms;
      setTimeout(() => step(i + 1), ms);
    };
    setTimeout(() => step(0), 1);
  });`);
  assert.ok(late[5] < 250, `page timers run late while hidden: ${late.map(Math.round).join(', ')} ms`);

  await waitUntil(notifyOf(server, 'Water the plants'), { timeout: 150000, interval: 500, message: 'the notification while hidden' });
  assert.ok((await windowState(app)).withdrawn, 'the window stays hidden');
  await waitUntil(async () => /'NeedsAttention'/.test(await itemProperty(item, 'Status')), { timeout: 5000, message: 'the tray item to ask for attention' });
  assert.equal(await app.eval('return document.querySelector(".alarm-banner-title").textContent'), 'Water the plants');
});

test('after a restart within the window a dismissed alarm stays quiet and one never answered rings again', { timeout: scaled(120000) }, async (t) => {
  await startService(t, 'watcher');
  const server = await startService(t, 'notifications');
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const notices = (body) => server.lines().filter((l) => l.method === 'Notify' && l.body === body).length;
  const bannerTitle = 'const t = document.querySelector(".alarm-banner-title"); return t && t.textContent';

  const first = await startApp({ dirs });
  t.after(() => first.stop());
  await seedAlarm(first, 'Call the bank', 0);
  await first.waitFor('return !!document.querySelector(".alarm-btn-dismiss")', { timeout: 20000 });
  await waitUntil(notifyOf(server, 'Call the bank'), { message: 'the first notification' });
  await first.eval('document.querySelector(".alarm-btn-dismiss").click()');
  await first.waitFor('return !document.getElementById("pendyx-alarm-alert-banner")');
  // The user is away: this one's banner stays up until the program ends.
  await seedAlarm(first, 'Feed the cat', 0);
  await waitUntil(notifyOf(server, 'Feed the cat'), { timeout: 20000, message: 'the second task to ring' });
  assert.equal(await first.eval(bannerTitle), 'Feed the cat');
  await first.evalAsync('await QorStorage.whenPersisted();');
  await first.stop();

  // The poll after the restart walks both tasks.
  const again = await startApp({ dirs });
  t.after(() => again.stop());
  await waitUntil(() => notices('Feed the cat') === 2, { timeout: 20000, message: 'the unanswered alarm to ring again' });
  assert.equal(await again.waitFor(bannerTitle), 'Feed the cat');
  assert.equal(notices('Call the bank'), 1, 'the dismissed alarm rang again after the restart');
});
