'use strict';
// The page's title bar driving the real window under Xvfb + openbox: real
// pointer input through xdotool, the window's state read back from X.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { makeDirs, startApp, sharedProgram, waitUntil, pointAt, clickOn, scaled } = require('../helpers/desktop');
const { startTrayHost } = require('../helpers/tray-host');

function netWmState(id) {
  return new Promise((resolve, reject) => {
    execFile('xprop', ['-id', id, '_NET_WM_STATE'], { encoding: 'utf8', timeout: scaled(5000) }, (err, stdout) => {
      if (err) return reject(err);
      resolve(stdout);
    });
  });
}

// The tests share one program, started afresh in place for each; one that
// needs a program started after its tray host has its own, alone.
const program = sharedProgram(test);

async function started(t, { own = false } = {}) {
  let app;
  if (own) {
    await program.stop();
    const dirs = makeDirs();
    app = await startApp({ dirs });
    t.after(async () => { await app.stop(); dirs.remove(); });
  } else {
    app = await program.fresh();
  }
  await app.xdotool('windowactivate', '--sync', '%w');
  return app;
}

const isMaximized = (state) => /_NET_WM_STATE_MAXIMIZED_VERT/.test(state) && /_NET_WM_STATE_MAXIMIZED_HORZ/.test(state);
const maxTitle = (app) => app.eval('return document.getElementById("btn-window-maximize").title');

// Drags the window by the page's title bar with the real pointer, by
// steps that each wait until the window has followed. The press lands well
// away from where the pointer rests: within the double-click distance and
// time, an earlier click and this press would make a double-click, which
// maximises. On a loaded machine the window manager can miss the start of a
// move (its pointer grab loses the race with the press's own grab), as a
// user sees a drag that does not catch. And the program may still move a
// window just mapped to its place. So if the first step does not follow,
// the press is let go and made again where the title bar stands still, up
// to three times; the steps after the first must follow.
async function dragTitleBar(app, t, steps) {
  // Where the window stands still, not where it was mapped a moment ago:
  // the program may still move it to its place after the map.
  let before = null;
  const standStill = async () => {
    let seen = await app.window();
    let same = 0;
    await waitUntil(async () => {
      const w = await app.window();
      same = w && w.x === seen.x && w.y === seen.y ? same + 1 : 0;
      seen = w || seen;
      return same >= 2;
    }, { timeout: 8000, interval: 300, message: 'the window to stand still before the drag' });
    before = seen;
  };
  const aside = await app.eval(`return Math.min(60, document.querySelector('.desktop-titlebar-spacer').getBoundingClientRect().width / 4)`);
  let p = null;
  // A failed step must not leave the button held for the next test.
  let held = false;
  t.after(async () => { if (held) await app.xdotool('mouseup', '1').catch(() => {}); });
  let last = null;
  let nudge = 0;
  // The pointer nudges by a pixel meanwhile, as the move begins only on a
  // motion after the grab.
  const follow = ([dx, dy], timeout) => waitUntil(async () => {
    nudge = 1 - nudge;
    await app.xdotool('mousemove', String(p.x + dx + nudge), String(p.y + dy));
    last = await app.window();
    return Math.abs(last.x - before.x - dx) <= 2 && Math.abs(last.y - before.y - dy) <= 2;
  }, { timeout, interval: 50, message: `the window to follow the pointer by ${dx},${dy}` })
    .catch((e) => { throw new Error(`${e.message} (it was at ${before.x},${before.y}, is at ${last.x},${last.y})`); });

  for (let attempt = 1; ; attempt++) {
    await standStill();
    const c = await pointAt(app, '.desktop-titlebar-spacer');
    p = { x: Math.round(c.x + aside), y: c.y };
    await app.xdotool('mousemove', String(p.x), String(p.y));
    await app.waitFor(`return document.querySelector('.desktop-titlebar-spacer').matches(':hover')`, { timeout: 5000 });
    await app.xdotool('mousedown', '1');
    held = true;
    try {
      await follow(steps[0], 3000);
      break;
    } catch (e) {
      await app.xdotool('mouseup', '1');
      held = false;
      if (attempt === 3) throw e;
    }
  }
  for (const step of steps.slice(1)) await follow(step, 5000);
  await app.xdotool('mouseup', '1');
  held = false;
}

test('dragging the title bar moves the window with the pointer; a click on it does not', async (t) => {
  const app = await started(t);
  const before = await app.window();
  await app.eval(`window.__barClicks = 0;
    document.querySelector('.desktop-titlebar-spacer').addEventListener('click', () => { window.__barClicks += 1; });
    return true`);
  await clickOn(app, '.desktop-titlebar-spacer');
  // The release reached the page, and a drag starts only on a move before it.
  await app.waitFor('return window.__barClicks === 1', { timeout: 5000 });
  const clicked = await app.window();
  assert.deepEqual([clicked.x, clicked.y], [before.x, before.y], 'a click moved the window');

  await dragTitleBar(app, t, [[10, 0], [20, 5], [60, 30], [150, 80]]);
  const moved = await app.waitForWindow((w) => w.x !== before.x || w.y !== before.y, { timeout: 5000 });
  assert.ok(Math.abs(moved.x - before.x - 150) <= 3 && Math.abs(moved.y - before.y - 80) <= 3,
    `moved from ${before.x},${before.y} to ${moved.x},${moved.y}`);
  assert.deepEqual([moved.width, moved.height], [before.width, before.height]);
});

test('maximise and restore by the button, by double-click and by the window manager', async (t) => {
  const app = await started(t);
  const normal = await app.window();
  const ways = [
    ['button', () => clickOn(app, '#btn-window-maximize')],
    ['double-click', () => clickOn(app, '.desktop-titlebar-spacer', 2)],
  ];
  for (const [how, act] of ways) {
    await act();
    const big = await app.waitForWindow((w) => w.width > normal.width + 200, { timeout: 5000 });
    assert.ok(big.width >= 1590 && big.height >= 900, `${how}: maximised to ${big.width}x${big.height}`);
    assert.ok(isMaximized(await netWmState(big.id)), how);
    await waitUntil(async () => (await maxTitle(app)) === 'Restore Down', { timeout: 5000, message: `${how}: Restore Down` });

    await act();
    const back = await app.waitForWindow((w) => w.width === normal.width && w.height === normal.height, { timeout: 5000 });
    assert.ok(!isMaximized(await netWmState(back.id)), how);
    await waitUntil(async () => (await maxTitle(app)) === 'Maximize', { timeout: 5000, message: `${how}: Maximize` });
  }

  // Maximised by the window manager itself (as a key binding or snapping
  // would): the button follows once the window has resized.
  const win = await app.window();
  await new Promise((r) => execFile('wmctrl', ['-i', '-r', win.id, '-b', 'add,maximized_vert,maximized_horz'], r));
  await app.waitForWindow((w) => w.width > normal.width + 200, { timeout: 5000 });
  await waitUntil(async () => (await maxTitle(app)) === 'Restore Down', { timeout: 5000, message: 'Restore Down after the window manager maximised' });
});

test('the pin button and Alt+P set and clear keep-above on the window', async (t) => {
  const app = await started(t);
  const { id } = await app.window();
  const above = async () => /_NET_WM_STATE_ABOVE/.test(await netWmState(id));
  const pinned = () => app.eval('return document.getElementById("btn-window-pin").classList.contains("is-pinned")');
  assert.equal(await above(), false);

  for (const [how, want] of [['button', true], ['button', false], ['Alt+P', true], ['Alt+P', false]]) {
    if (how === 'button') await clickOn(app, '#btn-window-pin');
    else await app.xdotool('key', '--clearmodifiers', 'alt+p');
    await waitUntil(async () => (await above()) === want, { timeout: 5000, message: `${how}: keep-above ${want}` });
    await waitUntil(async () => (await pinned()) === want, { timeout: 5000, message: `${how}: pin display ${want}` });
  }
});

test('close hides the window to the tray, with the notice only the first time; the tray brings it back', async (t) => {
  await program.stop();
  const tray = await startTrayHost();
  t.after(() => tray.stop());
  const app = await started(t, { own: true });
  await app.eval(`window.__toasts = [];
    new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => __toasts.push(n.textContent))))
      .observe(document.getElementById('toast-container'), { childList: true });
    window.__kept = 'state'; return true`);

  // Moved by its title bar first: it comes back where it was, at its size
  // (it came back at its first place).
  await dragTitleBar(app, t, [[-10, 0], [-60, -10], [-150, -30]]);
  const placed = await app.waitForWindow((w) => w.mapped);
  for (const round of [1, 2]) {
    await clickOn(app, '#btn-window-close');
    await app.waitForWindow((w) => !w.mapped, { timeout: 5000 });
    assert.equal(app.running(), true);
    // One toast in all: a second one in the second round would show here.
    await app.waitFor('return __toasts.length > 0', { timeout: 5000 });
    const toasts = await app.eval('return __toasts');
    assert.deepEqual(toasts, ['Pendyx is running in the background.'], `round ${round}`);
    assert.equal(await app.eval('return localStorage.getItem("pendyx_has_seen_tray_notice")'), 'true');

    await tray.click('Open Pendyx');
    const shown = await app.waitForWindow((w) => w.mapped, { timeout: 5000 });
    // The window manager may not have taken the window back yet.
    await waitUntil(() => app.xdotool('windowactivate', '--sync', shown.id).then(() => true),
      { timeout: 15000, message: 'the window to take the focus' });
    await app.waitFor('return document.visibilityState === "visible"', { timeout: 5000 });
    // The largest: a tooltip of the page is a window of its own.
    const [back] = (await app.windows()).filter((w) => w.mapped && w.title === 'Pendyx').sort((a, b) => b.width - a.width);
    assert.deepEqual([back.x, back.y, back.width, back.height], [placed.x, placed.y, placed.width, placed.height], `round ${round}: back in its place`);
    await app.xdotool('mousemove', '0', '0');
  }
  assert.equal(await app.eval('return window.__kept'), 'state', 'the page was reloaded');
});
