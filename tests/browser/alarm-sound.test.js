'use strict';
// The alarm sounds in Chromium: each preset rendered offline and measured,
// the stop fade, and the start race while the audio context waits for a
// gesture (this browser runs without the autoplay switch).
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession } = require('../helpers/page-session');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

// Renders one cycle of a preset at volume 0.8 and answers measurements of it.
function renderPreset(page, preset, probes) {
  return page.evaluate(async ({ preset, probes }) => {
    const rate = 44100;
    const ctx = new OfflineAudioContext(1, rate * 2.5, rate);
    const length = window.QorAlarmAudio.playPresetOnce(preset, 0.8, ctx);
    const data = (await ctx.startRendering()).getChannelData(0);
    const span = (from, to) => data.subarray(Math.round(from * rate), Math.round(to * rate));
    const peak = (a) => a.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    // Goertzel power of one frequency over a span, per sample.
    const power = (a, f) => {
      const w = 2 * Math.cos((2 * Math.PI * f) / rate);
      let s1 = 0; let s2 = 0;
      for (const x of a) { const s0 = x + w * s1 - s2; s2 = s1; s1 = s0; }
      return (s1 * s1 + s2 * s2 - w * s1 * s2) / a.length;
    };
    return {
      length,
      peak: peak(data),
      after: peak(span(length, 2.5)),
      probes: probes.map(([from, to, f, off]) => [power(span(from, to), f), power(span(from, to), off)]),
      windows: probes.map(([from, to]) => peak(span(from, to))),
    };
  }, { preset, probes });
}

test('each preset renders audible at its pitch and is silent after its length', async () => {
  const { page } = await session.open({ realStorage: true });
  // [preset, [from s, to s, expected Hz, a pitch that should be weak]...]
  const rows = [
    ['chime', [[0.03, 0.15, 587.33, 440], [0.25, 0.4, 880, 700]]],
    ['digital', [[0.01, 0.09, 880, 660], [0.14, 0.28, 1174.66, 880]]],
    ['bell', [[0.01, 0.3, 1200, 900]]],
    ['marimba', [[0.01, 0.1, 392, 300], [0.34, 0.42, 783.99, 600]]],
  ];
  for (const [preset, probes] of rows) {
    const r = await renderPreset(page, preset, probes);
    assert.ok(r.peak > 0.2 && r.peak <= 1.0, `${preset} peak ${r.peak}`);
    assert.ok(r.after < 0.002, `${preset} is silent after ${r.length} s (${r.after})`);
    for (const [i, [at, off]] of r.probes.entries()) {
      assert.ok(at > 20 * off, `${preset} probe ${i}: ${probes[i][2]} Hz dominates (${at} vs ${off})`);
    }
  }
  // The chime's second note starts 0.18 s in: louder just after than just before.
  const chime = await renderPreset(page, 'chime', [[0.15, 0.18, 880, 0], [0.2, 0.23, 880, 0]]);
  assert.ok(chime.windows[1] > 2 * chime.windows[0], `second note onset ${chime.windows}`);
});

test('stop fades the sound out within 50 ms', async () => {
  const { page } = await session.open({ realStorage: true });
  const r = await page.evaluate(async () => {
    const rate = 44100;
    const ctx = new OfflineAudioContext(1, rate * 2, rate);
    window.QorAlarmAudio.playPresetOnce('bell', 0.8, ctx);
    ctx.suspend(0.3).then(() => { window.QorAlarmAudio.stop(); ctx.resume(); });
    const data = (await ctx.startRendering()).getChannelData(0);
    const peak = (from, to) => data.subarray(Math.round(from * rate), Math.round(to * rate)).reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    return { before: peak(0.25, 0.3), after: peak(0.36, 2) };
  });
  assert.ok(r.before > 0.05, `sounding before the stop (${r.before})`);
  assert.ok(r.after < 1e-4, `silent 60 ms after it (${r.after})`);
});

// Counts oscillators started on live contexts, by waveform.
const COUNT_OSCILLATORS = () => {
  window.__oscillators = [];
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...args) {
    if (!(this.context instanceof OfflineAudioContext)) window.__oscillators.push(this.type);
    return start.apply(this, args);
  };
};

test('while the context waits for a gesture, a stopped or replaced play never sounds once it starts', async () => {
  // A context made while the page loads, before any gesture, waits for one.
  const { page } = await session.open({ realStorage: true, init: async (p) => {
    await p.addInitScript(COUNT_OSCILLATORS);
    await p.addInitScript(() => document.addEventListener('DOMContentLoaded', () => window.QorAlarmAudio.getAudioContext()));
  } });
  assert.equal(await page.evaluate(() => window.QorAlarmAudio.getAudioContext().state), 'suspended');
  await page.evaluate(() => {
    window.QorAlarmAudio.play({ preset: 'bell' });
    window.QorAlarmAudio.stop();
    window.QorAlarmAudio.play({ preset: 'chime', playMode: 'loop' });
    window.QorAlarmAudio.play({ preset: 'digital', playMode: 'once', onEnd: () => { window.__ended = true; } });
  });
  // A real click is the gesture that lets the context run.
  await page.mouse.click(500, 400);
  await page.waitForFunction(() => window.QorAlarmAudio.getAudioContext().state === 'running');
  // Every waiting play resumes at the same moment: by the end of the last
  // one, any other would have started too.
  await page.waitForFunction(() => window.__ended === true);
  assert.deepEqual(await page.evaluate(() => window.__oscillators), ['triangle', 'triangle', 'triangle']);
});

test('the start makes no audio context; the first gesture does', async () => {
  const { page } = await session.open({ realStorage: true, init: (p) => p.addInitScript(() => {
    window.__contexts = 0;
    const Real = window.AudioContext;
    window.AudioContext = class extends Real { constructor(...a) { super(...a); window.__contexts++; } };
  }) });
  // Once the note is open the start has run (its alarm poll comes later and plays nothing).
  await page.waitForFunction(() => document.getElementById('note-title-input').value !== '' || document.querySelector('#notes-list .note-item-card'));
  assert.equal(await page.evaluate(() => window.__contexts), 0);
  await page.mouse.click(500, 400);
  await page.waitForFunction(() => window.__contexts === 1);
});
