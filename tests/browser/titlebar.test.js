'use strict';
// The page's own title bar in the frameless window: its controls drive the
// window through the host bridge, and its displays show the host's answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, newToasts } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

const NOTICE = 'Pendyx is running in the background.';

async function openPage(options) {
  const { page, errors } = await session.open(options);
  await page.waitForLoadState('load');
  await untilHostCallsSettle(page);
  return { page, errors };
}

// Start-up asks the host for the window's states, and asks again once resizes
// settle; on a loaded machine that can come late, so wait until calls stop.
async function untilHostCallsSettle(page) {
  let last = -1;
  for (let i = 0; i < 40; i++) {
    const count = await page.evaluate(() => (window.__hostCalls ? window.__hostCalls.length : 0));
    if (count === last) return;
    last = count;
    await page.waitForTimeout(300);
  }
}

// What the page queued (host answers and their handlers) has run.
const pageSettled = (page) => page.evaluate(() => new Promise((r) => setTimeout(() => setTimeout(r, 0), 0)));

function calls(page) {
  return page.evaluate(() => window.__hostCalls.map((c) => (c.args === null ? c.cmd : [c.cmd, c.args])));
}

async function clearCalls(page) {
  await page.evaluate(() => { window.__hostCalls.length = 0; });
}

function setAnswer(page, cmd, value) {
  return page.evaluate(([c, v]) => { window.__hostAnswers[c] = v; }, [cmd, value]);
}

// The toasts shown since the last look.
const toasts = newToasts;

function displays(page) {
  return page.evaluate(() => {
    const pin = document.getElementById('btn-window-pin');
    const max = document.getElementById('btn-window-maximize');
    const hidden = (id) => document.getElementById(id).classList.contains('hidden');
    return {
      pinned: pin.classList.contains('is-pinned'),
      pinTitle: pin.title,
      pressed: pin.getAttribute('aria-pressed'),
      maxTitle: max.title,
      square: !hidden('icon-window-maximize'),
      restore: !hidden('icon-window-restore'),
    };
  });
}

const PINNED = { pinned: true, pinTitle: 'Unpin from Top (Normal window)', pressed: 'true' };
const UNPINNED = { pinned: false, pinTitle: 'Pin to Top (Always on Top)', pressed: 'false' };
const MAXIMIZED = { maxTitle: 'Restore Down', square: false, restore: true };
const NORMAL = { maxTitle: 'Maximize', square: true, restore: false };

async function barPoint(page, selector = '.desktop-titlebar-spacer') {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test('at start-up the pin and maximise displays show what the host answers', async () => {
  const cases = [
    [{ is_always_on_top: true, is_window_maximized: true }, { ...PINNED, ...MAXIMIZED }],
    [{ is_always_on_top: false, is_window_maximized: false }, { ...UNPINNED, ...NORMAL }],
    [{ is_always_on_top: { error: 'no window' }, is_window_maximized: { error: 'no window' } }, { ...UNPINNED, ...NORMAL }],
  ];
  for (const [answers, expected] of cases) {
    const { page, errors } = await openPage({ hostAnswers: answers });
    await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === 'is_window_maximized'));
    await pageSettled(page);
    assert.deepEqual(await displays(page), expected, JSON.stringify(answers));
    const asked = (await calls(page)).filter((c) => c === 'is_always_on_top' || c === 'is_window_maximized');
    assert.deepEqual(asked.sort(), ['is_always_on_top', 'is_window_maximized']);
    // A host that refused is reported, not passed over.
    const refused = answers.is_always_on_top.error ? 2 : 0;
    assert.equal(errors.filter((e) => /^Host call failed: Error: no window/.test(e)).length, refused, errors.join('\n'));
    assert.equal(errors.length, refused, errors.join('\n'));
    await session.reset();
  }
});

test('each window button sends its command with no arguments, and its click goes no further', async () => {
  const { page, errors } = await openPage();
  await page.evaluate(() => {
    window.__bubbled = 0;
    document.addEventListener('click', (e) => { if (e.target.closest('.desktop-titlebar')) window.__bubbled++; });
  });
  const rows = [
    ['#btn-window-pin', 'toggle_always_on_top'],
    ['#btn-window-minimize', 'minimize_window'],
    ['#btn-window-maximize', 'toggle_maximize_window'],
    ['#btn-window-close', 'close_window'],
  ];
  for (const [button, cmd] of rows) {
    await clearCalls(page);
    await page.click(button);
    await pageSettled(page);
    const sent = (await calls(page)).filter((c) => c !== 'show_notification' && c[0] !== 'show_notification');
    assert.deepEqual(sent, [cmd], button);
  }
  assert.equal(await page.evaluate(() => window.__bubbled), 0);
  assert.deepEqual(errors, []);
});

test('the pin button and Alt+P show the new state with a toast; a failure only warns', async () => {
  const { page, errors } = await openPage();
  const warnings = [];
  page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });
  const steps = [
    // [how, answer, display, toast]
    ['click', true, PINNED, '📌 Pendyx pinned to top (Always on Top)'],
    ['Alt+p', false, UNPINNED, 'Pendyx unpinned from top'],
    ['Alt+Shift+P', true, PINNED, '📌 Pendyx pinned to top (Always on Top)'],
  ];
  for (const [how, answer, display, toast] of steps) {
    await setAnswer(page, 'toggle_always_on_top', answer);
    await page.evaluate(() => { document.getElementById('toast-container').textContent = ''; });
    if (how === 'click') await page.click('#btn-window-pin');
    else await page.keyboard.press(how);
    await pageSettled(page);
    const { pinned, pinTitle, pressed } = await displays(page);
    assert.deepEqual({ pinned, pinTitle, pressed }, display, how);
    assert.deepEqual(await toasts(page), [toast], how);
  }
  const defaultPrevented = await page.evaluate(() => {
    const e = new KeyboardEvent('keydown', { key: 'p', altKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(defaultPrevented, true, 'Alt+P cancels the key default');

  await setAnswer(page, 'toggle_always_on_top', { error: 'keep-above refused' });
  await pageSettled(page);
  await page.evaluate(() => { document.getElementById('toast-container').textContent = ''; });
  await toasts(page); // the toast of the Alt+P above
  const before = await displays(page);
  await page.click('#btn-window-pin');
  await pageSettled(page);
  assert.deepEqual(await displays(page), before);
  assert.deepEqual(await toasts(page), []);
  assert.ok(warnings.some((w) => w.startsWith('Failed to toggle always on top:') && w.includes('keep-above refused')), warnings.join('\n'));
  assert.deepEqual(errors, []);
});

test('maximise by button and by double-click on the bar follows the answer; a double-click on a button does not', async () => {
  const { page, errors } = await openPage();
  await clearCalls(page);
  await setAnswer(page, 'toggle_maximize_window', true);
  await page.click('#btn-window-maximize');
  await pageSettled(page);
  assert.deepEqual(await displays(page), { ...UNPINNED, ...MAXIMIZED });

  await setAnswer(page, 'toggle_maximize_window', false);
  await page.dblclick('.desktop-titlebar-title', { force: true });
  await pageSettled(page);
  assert.deepEqual(await displays(page), { ...UNPINNED, ...NORMAL });

  await setAnswer(page, 'toggle_maximize_window', true);
  const p = await barPoint(page);
  await page.mouse.dblclick(p.x, p.y);
  await pageSettled(page);
  assert.equal((await displays(page)).maxTitle, 'Restore Down');
  assert.deepEqual(await calls(page), ['toggle_maximize_window', 'toggle_maximize_window', 'toggle_maximize_window'],
    'one toggle per double-click and no drag');

  await clearCalls(page);
  await page.dblclick('#btn-window-minimize');
  await pageSettled(page);
  assert.deepEqual(await calls(page), ['minimize_window', 'minimize_window']);
  assert.deepEqual(errors, []);
});

test('a resize of the window re-asks the maximised state, so maximising by other means shows', async () => {
  const { page, errors } = await openPage();
  await pageSettled(page);
  assert.equal((await displays(page)).maxTitle, 'Maximize');
  await setAnswer(page, 'is_window_maximized', true);
  await clearCalls(page);
  await page.setViewportSize({ width: 1200, height: 760 });
  await page.waitForFunction(() => document.getElementById('btn-window-maximize').title === 'Restore Down');
  assert.deepEqual(await displays(page), { ...UNPINNED, ...MAXIMIZED });
  assert.ok((await calls(page)).includes('is_window_maximized'));

  // An answer still on its way when a later one arrives is not shown.
  await page.evaluate(() => {
    const invoke = window.__PENDYX__.invoke;
    let asked = 0;
    window.__PENDYX__.invoke = (cmd, args) => {
      if (cmd !== 'is_window_maximized') return invoke(cmd, args);
      asked += 1;
      return asked === 1 ? new Promise((r) => setTimeout(() => { r(true); window.__lateAnswered = true; }, 600)) : Promise.resolve(false);
    };
    window.dispatchEvent(new Event('resize'));
    window.dispatchEvent(new Event('resize'));
  });
  await page.waitForFunction(() => window.__lateAnswered === true);
  await pageSettled(page);
  assert.deepEqual(await displays(page), { ...UNPINNED, ...NORMAL });
  assert.deepEqual(errors, []);
});

test('the first close gives the background notice once, for good; later closes only hide', async () => {
  const { page, errors } = await openPage();
  await clearCalls(page);
  await page.click('#btn-window-close');
  await pageSettled(page);
  assert.deepEqual(await calls(page), [['show_notification', { title: 'Pendyx', body: NOTICE }], 'close_window']);
  assert.deepEqual(await toasts(page), [NOTICE]);
  assert.equal(await page.evaluate(() => localStorage.getItem('pendyx_has_seen_tray_notice')), 'true');

  await clearCalls(page);
  await page.click('#btn-window-close');
  await pageSettled(page);
  assert.deepEqual(await calls(page), ['close_window']);
  assert.deepEqual(await toasts(page), [], 'no second notice');

  await page.reload();
  await page.waitForLoadState('load');
  await untilHostCallsSettle(page);
  await clearCalls(page);
  await page.click('#btn-window-close');
  await pageSettled(page);
  assert.deepEqual(await calls(page), ['close_window'], 'after a restart too');
  assert.deepEqual(await toasts(page), []);
  assert.deepEqual(errors, []);
});

test('a close whose local storage fails skips the notice but still hides; a failed notification still hides', async () => {
  const init = (page) => page.addInitScript(() => {
    const get = Storage.prototype.getItem;
    Storage.prototype.getItem = function (key) {
      if (key === 'pendyx_has_seen_tray_notice') throw new Error('storage off');
      return get.call(this, key);
    };
  });
  let { page } = await openPage({ init });
  await clearCalls(page);
  await page.click('#btn-window-close');
  await pageSettled(page);
  assert.deepEqual(await calls(page), ['close_window']);
  assert.deepEqual(await toasts(page), []);
  await session.reset();

  ({ page } = await openPage({ hostAnswers: { show_notification: { error: 'no notification server' } } }));
  await clearCalls(page);
  await page.click('#btn-window-close');
  await pageSettled(page);
  assert.deepEqual((await calls(page)).map((c) => (Array.isArray(c) ? c[0] : c)), ['show_notification', 'close_window']);
});

test('a press on the bar starts a window drag only once the pointer has moved with the button held', async () => {
  const { page, errors } = await openPage();
  const p = await barPoint(page);
  const title = await barPoint(page, '.desktop-titlebar-title');
  const pin = await barPoint(page, '#btn-window-pin');
  const gestures = [
    // [name, start point, button, moves [dx, dy] with the button down, start_drag expected]
    ['click', p, 'left', [], 0],
    ['jitter under the threshold', p, 'left', [[1, 1], [2, 1]], 0],
    ['drag on the spacer', p, 'left', [[3, 0], [12, 4], [30, 10]], 1],
    ['drag on the title text', title, 'left', [[10, 0], [20, 0]], 1],
    ['right-button drag', p, 'right', [[10, 0], [20, 0]], 0],
    ['drag from a button', pin, 'left', [[10, 0], [20, 10]], 0],
  ];
  for (const [name, at, button, moves, expected] of gestures) {
    await page.mouse.move(at.x, at.y);
    await clearCalls(page);
    await page.mouse.down({ button });
    for (const [dx, dy] of moves) await page.mouse.move(at.x + dx, at.y + dy);
    await page.mouse.up({ button });
    await pageSettled(page);
    const drags = (await calls(page)).filter((c) => c === 'start_drag').length;
    assert.equal(drags, expected, name);
  }
  // A move after the release is no drag.
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.up();
  await clearCalls(page);
  await page.mouse.move(p.x + 40, p.y);
  await pageSettled(page);
  assert.deepEqual(await calls(page), []);
  assert.deepEqual(errors, []);
});

test('without the host bridge the window controls and gestures do nothing', async () => {
  const { page, errors } = await openPage({ host: false });
  const before = await displays(page);
  for (const button of ['#btn-window-pin', '#btn-window-minimize', '#btn-window-maximize', '#btn-window-close']) {
    await page.click(button);
  }
  await page.keyboard.press('Alt+p');
  await page.dblclick('.desktop-titlebar-spacer');
  await page.setViewportSize({ width: 1100, height: 740 });
  await pageSettled(page);
  assert.deepEqual(await displays(page), before);
  assert.deepEqual(await toasts(page), []);
  assert.equal(await page.evaluate(() => localStorage.getItem('pendyx_has_seen_tray_notice')), null);
  assert.deepEqual(errors, []);
});

test('the host follows the theme: start-up and every theme chosen tell it light or dark', async () => {
  const { page, errors } = await openPage({ realStorage: true });
  assert.ok((await calls(page)).some((c) => Array.isArray(c) && c[0] === 'set_dark_theme' && c[1].dark === false), 'Paper at start-up');
  for (const [theme, dark] of [['obsidian', true], ['sepia', false], ['twilight', true]]) {
    await clearCalls(page);
    await page.click('#btn-open-settings');
    await page.click(`.theme-option-card[data-theme="${theme}"]`);
    await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === 'set_dark_theme'));
    assert.deepEqual((await calls(page)).filter((c) => c[0] === 'set_dark_theme'), [['set_dark_theme', { dark }]], theme);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(errors, []);
});
