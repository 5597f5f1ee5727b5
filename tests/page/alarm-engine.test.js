'use strict';
// The alarm engine of the page controller on a hand-moved clock: when a task
// rings, what a ring does, the poll's cadence, rung keys, snooze, completion,
// flashing and its preview. Due moments across zones: alarm-zones.test.js.
process.env.TZ = 'Europe/Berlin';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openAlarmPage, alarmTask, settle } = require('../helpers/alarm-page');

const at = (y, mo, d, h, mi, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();
const FIRST_POLL = 2000;
const pollTimes = (p, from) => p.calls('getTasks').map(([, when]) => when - from);
const DAY = '2025-06-02';
const DUE = at(2025, 6, 2, 14, 30);

// A page whose first poll runs at `pollAt`.
async function pageAtFirstPoll(t, pollAt, options) {
  const p = openAlarmPage(t, Object.assign({ start: pollAt - FIRST_POLL }, options));
  await p.clock.tick(FIRST_POLL);
  return p;
}

test('a task rings once at the first poll inside its 15-minute window, with sound, flash, notification and banner',
  async (t) => {
    const p = await pageAtFirstPoll(t, DUE + 40000, { tasks: [alarmTask('a', DAY, '14:30', { text: '  <b>Pay</b> rent ' })] });
    assert.deepEqual(p.calls('play', 'flash_window', 'show_notification'), [
      ['play', { preset: 'chime', customDataUrl: null, volume: 80, playMode: 'once' }],
      ['flash_window', null],
      ['show_notification', { title: '⏰ Task Due: Pendyx', body: 'Pay rent' }],
    ]);
    const banner = p.banner();
    assert.equal(banner.getAttribute('role'), 'alert');
    assert.equal(banner.className, 'pendyx-alarm-banner');
    assert.equal(p.bannerTitle(), '  Pay rent ');
    assert.deepEqual([...banner.querySelectorAll('.alarm-snooze-menu [data-snooze]')].map((b) => [b.dataset.snooze, b.textContent]),
      [['10', '10 minutes'], ['15', '15 minutes'], ['30', '30 minutes'], ['60', '1 hour']]);
    assert.deepEqual(p.rungKeys(), ['a_2025-06-02_14:30']);
    // Later polls find the key rung.
    await p.clock.tick(15 * 60000);
    assert.equal(p.calls('show_notification').length, 1);
  });

test('the due window: from the due moment up to 15 minutes after it, never before or later', async (t) => {
  const rows = [
    ['a millisecond early', DUE - 1, false],
    ['at the due moment', DUE, true],
    ['the last millisecond', DUE + 899999, true],
    ['15 minutes late (the page started at 14:45)', DUE + 900000, false],
    ['20 minutes late (the page started at 14:50)', DUE + 1200000, false],
  ];
  for (const [name, pollAt, rings] of rows) {
    await t.test(name, async (t2) => {
      const p = await pageAtFirstPoll(t2, pollAt, { tasks: [alarmTask('a', DAY, '14:30')] });
      assert.equal(!!p.banner(), rings);
      assert.equal(p.calls('show_notification').length, rings ? 1 : 0);
    });
  }
});

test('what is skipped: completed, no alarm, no date, an unreadable date', async (t) => {
  const p = await pageAtFirstPoll(t, DUE, {
    tasks: [
      alarmTask('done', DAY, '14:30', { completed: true }),
      alarmTask('quiet', DAY, '14:30', { hasAlarm: false }),
      alarmTask('undated', null, '14:30'),
      alarmTask('nonsense', 'someday', '14:30'),
    ],
  });
  assert.equal(p.banner(), null);
  assert.deepEqual(p.calls('flash_window', 'show_notification', 'play'), []);
});

test('poll cadence follows the nearest alarm', async (t) => {
  const start = at(2025, 6, 2, 10, 0);
  const rows = [
    ['no tasks', [], 120000],
    ['tasks without alarms', [alarmTask('a', DAY, '10:05', { hasAlarm: false })], 120000],
    ['an alarm tomorrow', [alarmTask('a', '2025-06-03', '10:00')], 60000],
    ['an alarm long past', [alarmTask('a', '2025-06-01', '10:00')], 60000],
    ['an alarm with no due moment still counts', [alarmTask('a', 'someday', '10:00')], 60000],
    ['an alarm within 15 minutes', [alarmTask('a', DAY, '10:14')], 15000],
    ['the store fails', [alarmTask('a', DAY, '10:14')], 30000, { failGetTasks: true }],
  ];
  for (const [name, tasks, gap, extra] of rows) {
    await t.test(name, async (t2) => {
      const p = openAlarmPage(t2, Object.assign({ start, tasks }, extra));
      await p.clock.tick(FIRST_POLL + 3 * gap);
      assert.deepEqual(pollTimes(p, start), [FIRST_POLL, FIRST_POLL + gap, FIRST_POLL + 2 * gap, FIRST_POLL + 3 * gap]);
      if (extra && extra.failGetTasks) {
        const errors = p.calls('console.error').map(([, text]) => text).filter((text) => !/^Drawing the to-do view failed: /.test(text));
        assert.match(errors[0], /^Desktop task alarm checker error: Error: store down/);
      }
    });
  }
});

test('a due moment that comes before the next period is polled at that moment, then the period resumes', async (t) => {
  // Polls at 09:59:52, then 15 s later would be 10:00:07: seven seconds late.
  const p = await pageAtFirstPoll(t, at(2025, 6, 2, 9, 59, 52), {
    tasks: [alarmTask('a', DAY, '10:00'), alarmTask('b', DAY, '10:01')],
  });
  await p.clock.tickTo(at(2025, 6, 2, 10, 0) - 1);
  assert.equal(p.banner(), null);
  await p.clock.tick(1);
  assert.equal(p.bannerTitle(), 'Task a');
  await p.clock.tickTo(at(2025, 6, 2, 10, 1));
  assert.equal(p.bannerTitle(), 'Task b', 'the second on its minute too');
  const start = at(2025, 6, 2, 9, 59, 52) - FIRST_POLL;
  const polls = pollTimes(p, start).map((ms) => (ms + start - at(2025, 6, 2, 10, 0)) / 1000);
  assert.deepEqual(polls, [-8, 0, 15, 30, 45, 60]);
  assert.equal(p.calls('show_notification').length, 2);
});

test('an alarm written while the poll waits its period rings on its minute', async (t) => {
  const rows = [
    ['added during the two-minute wait of a store without alarms', [],
      (S) => S.addTask('Call back', null, null, DAY, '10:01', true)],
    ['moved to the coming minute during the one-minute wait of an alarm tomorrow', [alarmTask('a', '2025-06-03', '10:00')],
      (S) => S.updateTaskDueDate('a', DAY, '10:01', true)],
    ['brought back from the history during the two-minute wait', [],
      (S) => S.restoreTaskFromHistory('a'), [alarmTask('a', DAY, '10:01', { completed: true, archivedAt: 1 })]],
    ['un-completed during the two-minute wait', [alarmTask('a', DAY, '10:01', { completed: true })],
      (S) => S.toggleTask('a')],
  ];
  for (const [name, tasks, write, history] of rows) {
    await t.test(name, async (t2) => {
      const p = await pageAtFirstPoll(t2, at(2025, 6, 2, 10, 0, 10), { tasks, history, realStore: true });
      await p.clock.tickTo(at(2025, 6, 2, 10, 0, 30));
      await write(p.window.QorStorage);
      await p.clock.tickTo(at(2025, 6, 2, 10, 1) - 1);
      assert.equal(p.banner(), null);
      await p.clock.tick(1);
      assert.ok(p.banner(), 'rings at 10:01:00, not at the end of the wait');
    });
  }
});

test('a wall-clock jump during sleep: rings after waking within the window, not later than 15 minutes', async (t) => {
  for (const [sleepMin, rings] of [[22, true], [40, false]]) {
    await t.test(`${sleepMin} minutes asleep`, async (t2) => {
      // Due 10:20; at 10:00 the alarm is far, so polls come every minute.
      const p = await pageAtFirstPoll(t2, at(2025, 6, 2, 10, 0), { tasks: [alarmTask('a', DAY, '10:20')] });
      p.clock.jump(sleepMin * 60000);
      assert.equal(p.banner(), null, 'nothing runs while asleep');
      await p.clock.tick(60000);
      assert.equal(!!p.banner(), rings);
    });
  }
});

test('two tasks due together: both notify, the second takes over sound, flashing and the one banner', async (t) => {
  const p = await pageAtFirstPoll(t, DUE, {
    tasks: [alarmTask('a', DAY, '14:30', { text: 'First' }), alarmTask('b', DAY, '14:30', { text: 'Second' })],
  });
  assert.deepEqual(p.log.filter((e) => ['play', 'stop', 'flash_window', 'clear_flash_window', 'show_notification'].includes(e[0]))
    .map((e) => (e[0] === 'show_notification' ? 'notify ' + e[1].body : e[0])),
  ['play', 'flash_window', 'notify First', 'clear_flash_window', 'stop', 'play', 'flash_window', 'notify Second']);
  assert.equal(p.document.querySelectorAll('.pendyx-alarm-banner').length, 1);
  assert.equal(p.bannerTitle(), 'Second');
});

test('alarm settings shape the ring', async (t) => {
  const rows = [
    ['mute plays nothing', { soundPreset: 'mute' }, { play: 0, flash: 1 }],
    ['custom sound', { soundPreset: 'custom', customSoundData: 'data:audio/wav;base64,AA', volume: 0, playMode: 'loop' },
      { play: 1, flash: 1, options: { preset: 'custom', customDataUrl: 'data:audio/wav;base64,AA', volume: 0, playMode: 'loop' } }],
    ['empty values fall back', { soundPreset: '', volume: 'loud', playMode: '' },
      { play: 1, flash: 1, options: { preset: 'chime', customDataUrl: null, volume: 80, playMode: 'once' } }],
    ['flashing off', { blinkEnabled: false }, { play: 1, flash: 0 }],
  ];
  for (const [name, settings, want] of rows) {
    await t.test(name, async (t2) => {
      const p = await pageAtFirstPoll(t2, DUE, { tasks: [alarmTask('a', DAY, '14:30')], settings });
      assert.equal(p.calls('play').length, want.play);
      if (want.options) assert.deepEqual(p.calls('play')[0][1], want.options);
      assert.equal(p.calls('flash_window').length, want.flash);
      assert.ok(p.banner(), 'the banner shows whatever the settings');
    });
  }
});

test('without the host bridge the banner and sound still come', async (t) => {
  const p = await pageAtFirstPoll(t, DUE, { tasks: [alarmTask('a', DAY, '14:30', { text: '' })], host: false });
  assert.equal(p.bannerTitle(), 'Scheduled Task');
  assert.equal(p.calls('play').length, 1);
});

test('an empty or markup-only text notifies with the stock body', async (t) => {
  for (const text of ['', '<b></b>', '  ']) {
    const p = await pageAtFirstPoll(t, DUE, { tasks: [alarmTask('a', DAY, '14:30', { text })] });
    assert.equal(p.calls('show_notification')[0][1].body, 'Scheduled task is due now.');
  }
});

test('markup is stripped from "<" to the next ">" or to the end, and the title is put in as text', async (t) => {
  const rows = [
    ['<b>Pay</b> rent', 'Pay rent'],
    ['a < b', 'a '],
    ['<img src=x onerror=alert(1)>Tea & <i>cake', 'Tea & cake'],
    ['1 > 0 &amp; "q"', '1 > 0 &amp; "q"'],
  ];
  for (const [text, title] of rows) {
    const p = await pageAtFirstPoll(t, DUE, { tasks: [alarmTask('a', DAY, '14:30', { text })] });
    assert.equal(p.bannerTitle(), title);
    assert.equal(p.banner().querySelector('.alarm-banner-title').title, title);
    assert.equal(p.banner().querySelector('img'), null);
  }
});

test('flashing stops after its duration, at dismissal, or on focus once 1.2 s have passed', async (t) => {
  await t.test('after 15 s by default', async (t2) => {
    const p = await pageAtFirstPoll(t2, DUE, { tasks: [alarmTask('a', DAY, '14:30')] });
    await p.clock.tick(14999);
    assert.equal(p.calls('clear_flash_window').length, 0);
    await p.clock.tick(1);
    assert.equal(p.calls('clear_flash_window').length, 1);
    assert.ok(p.banner(), 'the banner stays');
  });
  await t.test('"Until window focused": no timer; focus within 1.2 s is ignored, later focus clears', async (t2) => {
    const p = await pageAtFirstPoll(t2, DUE, { tasks: [alarmTask('a', DAY, '14:30')], settings: { blinkDurationSec: 0 } });
    await p.clock.tick(1000);
    p.window.dispatchEvent(new p.window.Event('focus'));
    await p.clock.tick(10 * 60000);
    assert.equal(p.calls('clear_flash_window').length, 0);
    p.window.dispatchEvent(new p.window.Event('focus'));
    await settle();
    assert.equal(p.calls('clear_flash_window').length, 1);
  });
  await t.test('dismissing stops flashing and sound and removes the banner', async (t2) => {
    const p = await pageAtFirstPoll(t2, DUE, { tasks: [alarmTask('a', DAY, '14:30')], settings: { blinkDurationSec: 0 } });
    await p.click(p.banner().querySelector('.alarm-btn-dismiss'));
    assert.equal(p.banner(), null);
    assert.equal(p.calls('clear_flash_window').length, 1);
    assert.equal(p.calls('stop').length, 1);
  });
});

test('completion silences only its own ringing alarm, whoever completes it', async (t) => {
  const tasks = [alarmTask('a', DAY, '14:30'), alarmTask('other', DAY, '18:00', { hasAlarm: false })];
  const p = await pageAtFirstPoll(t, DUE, { tasks, realStore: true });
  const S = p.window.QorStorage;
  await S.toggleTask('other');
  assert.ok(p.banner(), 'another task leaves the ring alone');
  assert.equal(p.calls('stop').length, 0);
  const written = S.toggleTask('a');
  assert.equal(p.banner(), null, 'silenced before the store writes');
  assert.equal(p.calls('stop').length, 1);
  await written;
  assert.equal((await S.getTasks())[0].completed, true, 'the toggle itself still runs');
});

test('Done on the banner completes the task and says so; a failing store says nothing of success', async (t) => {
  const text = 'Renew the passport before the summer trip';
  const p = await pageAtFirstPoll(t, DUE, { tasks: [alarmTask('a', DAY, '14:30', { text })] });
  await p.click(p.banner().querySelector('.alarm-btn-complete'));
  assert.equal(p.banner(), null);
  assert.equal(p.store.tasks[0].completed, true);
  assert.deepEqual(p.toasts(), ['✓ Completed: ' + text.slice(0, 30)]);

  const f = await pageAtFirstPoll(t, DUE, { tasks: [alarmTask('a', DAY, '14:30', { text })], failToggle: true });
  await f.click(f.banner().querySelector('.alarm-btn-complete'));
  assert.deepEqual(f.toasts(), []);
  assert.match(f.calls('console.error')[0][1], /store full/);
});

test('snooze stores the minute it lands on and rings again from its start', async (t) => {
  const ringAt = at(2025, 6, 2, 10, 0, 40);
  const p = await pageAtFirstPoll(t, ringAt, { tasks: [alarmTask('a', DAY, '10:00')] });
  await p.click(p.banner().querySelector('.alarm-btn-snooze'));
  assert.deepEqual(p.calls('updateTaskDueDate'), [['updateTaskDueDate', 'a', DAY, '10:05', true]]);
  assert.deepEqual(p.toasts(), ['⏰ Snoozed for 5m (Due at 10:05)']);
  assert.equal(p.banner(), null);
  await p.clock.tickTo(at(2025, 6, 2, 10, 5) - 1);
  assert.equal(p.banner(), null);
  await p.clock.tick(15000);
  assert.ok(p.banner(), 'rings within one 15 s poll of 10:05:00');
  assert.deepEqual(p.rungKeys(), ['a_2025-06-02_10:00', 'a_2025-06-02_10:05']);
});

test('snoozing onto a minute that already rang this run still rings', async (t) => {
  const ringAt = at(2025, 6, 2, 10, 0, 10);
  const p = await pageAtFirstPoll(t, ringAt, { tasks: [alarmTask('a', DAY, '10:00')], session: JSON.stringify(['a_2025-06-02_10:15']) });
  const banner = p.banner();
  await p.click(banner.querySelector('.alarm-btn-snooze-more'));
  assert.equal(banner.querySelector('.alarm-snooze-menu').classList.contains('hidden'), false);
  await p.click(banner.querySelector('[data-snooze="15"]'));
  assert.deepEqual(p.calls('updateTaskDueDate')[0], ['updateTaskDueDate', 'a', DAY, '10:15', true]);
  await p.clock.tickTo(at(2025, 6, 2, 10, 15, 15));
  assert.ok(p.banner());
});

test('snooze across midnight moves the date', async (t) => {
  const p = await pageAtFirstPoll(t, at(2025, 6, 2, 23, 58), { tasks: [alarmTask('a', DAY, '23:50')] });
  await p.click(p.banner().querySelector('[data-snooze="10"]'));
  assert.deepEqual(p.calls('updateTaskDueDate')[0], ['updateTaskDueDate', 'a', '2025-06-03', '00:08', true]);
});

test('rung keys in session storage: a reload does not ring again; a bad value is ignored; the last 100 are kept', async (t) => {
  const first = await pageAtFirstPoll(t, DUE, { tasks: [alarmTask('a', DAY, '14:30')] });
  const saved = first.window.sessionStorage.getItem('pendyx_notified_alarms');
  const reloaded = await pageAtFirstPoll(t, DUE + 60000, { tasks: [alarmTask('a', DAY, '14:30')], session: saved });
  assert.equal(reloaded.banner(), null);

  for (const bad of ['not json', '{"a_2025-06-02_14:30":1}', '"a_2025-06-02_14:30"']) {
    const p = await pageAtFirstPoll(t, DUE, { tasks: [alarmTask('a', DAY, '14:30')], session: bad });
    assert.ok(p.banner(), `rings with ${bad} stored`);
  }

  const many = Array.from({ length: 150 }, (_, i) => `old${i}_2025-06-01_09:00`);
  const p = await pageAtFirstPoll(t, DUE, { tasks: [alarmTask('a', DAY, '14:30')], session: JSON.stringify(many) });
  const keys = p.rungKeys();
  assert.equal(keys.length, 100);
  assert.equal(keys[99], 'a_2025-06-02_14:30');
  assert.equal(keys[0], 'old51_2025-06-01_09:00');
});

test('dismissed keys in the store: a restart inside the window rings again what was never answered', async (t) => {
  const tasks = [alarmTask('a', DAY, '14:30'), alarmTask('b', DAY, '14:35'), alarmTask('c', DAY, '14:35')];
  const first = await pageAtFirstPoll(t, DUE + 1000, { tasks, keptDismissed: true });
  await first.click(first.banner().querySelector('.alarm-btn-dismiss'));
  assert.deepEqual(first.store.kept, [['a_2025-06-02_14:30', DUE + 1000]]);
  // b and c ring unseen (c's ring takes b's banner); neither is kept.
  await first.clock.tickTo(DUE + 5 * 60000 + 20000);
  assert.deepEqual(first.calls('show_notification').map((c) => c[1].body), ['Task a', 'Task b', 'Task c']);
  assert.deepEqual(first.store.kept, [['a_2025-06-02_14:30', DUE + 1000]]);

  // A new program run: no session storage, the store's keys.
  const kept = first.store.kept.concat([['old_2025-06-02_09:00', DUE - 900000], 'junk', ['x', 'no time']]);
  const restarted = await pageAtFirstPoll(t, DUE + 14 * 60000, { tasks, keptDismissed: kept });
  assert.deepEqual(restarted.calls('show_notification').map((c) => c[1].body), ['Task b', 'Task c'], 'all but a ring again');
  assert.equal(restarted.bannerTitle(), 'Task c');

  // Snoozing c keeps its old key quiet and rings it at its new minute; the
  // store then holds only the keys that could still ring.
  await restarted.click(restarted.banner().querySelector('.alarm-btn-snooze'));
  assert.deepEqual(restarted.store.kept, [['a_2025-06-02_14:30', DUE + 1000], ['c_2025-06-02_14:35', DUE + 14 * 60000]]);
  await restarted.clock.tickTo(DUE + 19 * 60000 + 20000);
  assert.deepEqual(restarted.calls('show_notification').map((c) => c[1].body), ['Task b', 'Task c', 'Task c']);
  await restarted.click(restarted.banner().querySelector('.alarm-banner-close'));
  assert.deepEqual(restarted.store.kept.map((e) => e[0]), ['c_2025-06-02_14:35', 'c_2025-06-02_14:49']);
});

test('Test Flash: flashes for 6 s, stops on a second click, and reports what failed', async (t) => {
  await t.test('runs and ends by itself', async (t2) => {
    const p = openAlarmPage(t2, { start: DUE });
    await p.clock.tick(10);
    await p.click(p.$('btn-preview-taskbar-flash'));
    assert.equal(p.$('preview-flash-text').textContent, 'Stop Flash');
    assert.equal(p.$('preview-flash-icon').className, 'ui-icon ui-icon-stop');
    assert.ok(p.$('btn-preview-taskbar-flash').classList.contains('primary'));
    assert.deepEqual(p.toasts(), ['⚡ Taskbar flashing! Switch window or click another app to view highlight.']);
    await p.clock.tick(5999);
    assert.equal(p.calls('clear_flash_window').length, 0);
    await p.clock.tick(1);
    assert.equal(p.calls('clear_flash_window').length, 1);
    assert.equal(p.$('preview-flash-text').textContent, 'Test Flash');
    assert.equal(p.$('preview-flash-icon').className, 'ui-icon ui-icon-bolt');
    assert.ok(!p.$('btn-preview-taskbar-flash').classList.contains('primary'));
  });
  await t.test('a second click stops it, and so does closing the dialog', async (t2) => {
    const p = openAlarmPage(t2, { start: DUE });
    await p.click(p.$('btn-preview-taskbar-flash'));
    await p.click(p.$('btn-preview-taskbar-flash'));
    assert.equal(p.calls('clear_flash_window').length, 1);
    assert.equal(p.toasts()[1], 'Taskbar flash preview stopped');
    await p.click(p.$('btn-preview-taskbar-flash'));
    await p.click(p.$('btn-cancel-alarm-settings'));
    assert.equal(p.calls('clear_flash_window').length, 2);
    await p.clock.tick(6000);
    assert.equal(p.calls('clear_flash_window').length, 2, 'no preview timer left');
  });
  const failures = [
    ['without the host bridge', { host: false }, 'Native taskbar flashing is only active in desktop mode'],
    ['when the host fails', { hostAnswers: { flash_window: { error: 'no window' } } }, 'Failed to trigger taskbar flash: no window'],
    ['when the failure has no text', { hostAnswers: { flash_window: { error: '' } } }, 'Failed to trigger taskbar flash: Unknown error'],
  ];
  for (const [name, options, toast] of failures) {
    await t.test(name, async (t2) => {
      const p = openAlarmPage(t2, Object.assign({ start: DUE }, options));
      await p.click(p.$('btn-preview-taskbar-flash'));
      assert.deepEqual(p.toasts(), [toast]);
      assert.equal(p.$('preview-flash-text').textContent, 'Test Flash');
    });
  }
});
