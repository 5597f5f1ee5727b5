'use strict';
// The frameless window's thin edge (where its resize handles are) in the
// real program: drawn in the page's colours in a light and a dark theme,
// with and without a compositing manager, and still a resize handle.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile, spawn } = require('node:child_process');
const { makeDirs, startApp, screenshot, waitUntil, ROOT } = require('../helpers/desktop');

const SHOTS = path.join(ROOT, 'test-results', 'desktop');

const exec = (cmd, args) => new Promise((resolve, reject) => {
  execFile(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20 }, (err, out) => (err ? reject(err) : resolve(out)));
});

// The pixels of a screenshot along a line, as "#RRGGBB" texts.
async function pixels(file, x, y, width, height) {
  const out = await exec('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', 'txt:-']);
  return out.split('\n').slice(1).filter(Boolean).map((line) => (/#[0-9A-F]{6}/i.exec(line) || [''])[0].toUpperCase());
}

// Each side's outermost pixels, from the screen's edge of the window inward:
// its edge (edge px) and the page's first pixels just inside it.
async function sides(file, win, edge) {
  const depth = edge + 3;
  const midX = win.x + Math.round(win.width / 2);
  const midY = win.y + Math.round(win.height / 2);
  const right = await pixels(file, win.x + win.width - depth, midY, depth, 1);
  const bottom = await pixels(file, midX, win.y + win.height - depth, 1, depth);
  return {
    top: await pixels(file, midX, win.y, 1, depth),
    left: await pixels(file, win.x, midY, depth, 1),
    right: right.reverse(),
    bottom: bottom.reverse(),
  };
}

async function pageEdge(app) {
  const win = await app.window();
  const inner = await app.eval('return [innerWidth, innerHeight]');
  return { win, edge: Math.round((win.width - inner[0]) / 2) };
}

for (const compositor of [false, true]) {
  test(`the window's edge is the page's colour on each side in Paper and Obsidian, ${compositor ? 'with' : 'without'} a compositor; it still resizes`, async (t) => {
    let manager = null;
    if (compositor) {
      // The compositor draws the whole screen, the bare root too: once its
      // corner has changed, windows mapped from then on are composited.
      const corner = path.join(SHOTS, 'window-edge-root.png');
      const cornerNow = async () => (await pixels(await screenshot(corner), 0, 0, 1, 1))[0];
      const before = await cornerNow();
      manager = spawn('xcompmgr', [], { stdio: 'ignore' });
      t.after(() => manager.kill());
      await waitUntil(async () => (await cornerNow()) !== before, { timeout: 10000, message: 'the compositor to draw' });
    }
    const dirs = makeDirs();
    t.after(() => dirs.remove());
    const app = await startApp({ dirs });
    t.after(() => app.stop());
    await app.waitFor('return document.documentElement.hasAttribute("data-started")', { timeout: 30000 });
    const { win, edge } = await pageEdge(app);
    assert.ok(edge >= 1 && edge <= 10, `a thin edge for the resize handles: ${edge} px`);

    for (const theme of ['paper', 'obsidian']) {
      await app.eval(`window.QorSettingsController.applyTheme(${JSON.stringify(theme)}); return true`);
      const shot = path.join(SHOTS, `window-edge-${theme}-${compositor ? 'compositor' : 'openbox'}.png`);
      // Each side's edge pixels are the page's own first pixel there.
      let seen = null;
      await waitUntil(async () => {
        await screenshot(shot);
        seen = await sides(shot, win, edge);
        return Object.values(seen).every((line) => line.slice(0, edge).every((px) => px === line[edge]));
      }, { timeout: 10000, interval: 200, message: `${theme}: the edge in the page's colours` })
        .catch((err) => { throw new Error(`${err.message} ${JSON.stringify(seen)} (${shot})`); });
    }

    // A drag from the right edge still resizes the window.
    const grip = { x: win.x + win.width - Math.ceil(edge / 2), y: win.y + Math.round(win.height / 2) };
    await app.xdotool('mousemove', String(grip.x), String(grip.y));
    await app.xdotool('mousedown', '1');
    await app.xdotool('mousemove', String(grip.x + 40), String(grip.y));
    await app.xdotool('mousemove', String(grip.x + 80), String(grip.y));
    await app.xdotool('mouseup', '1');
    await waitUntil(async () => (await app.window()).width >= win.width + 60, { timeout: 10000, message: 'the window to widen' });
  });
}
