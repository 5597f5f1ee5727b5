'use strict';
// QorAlarmAudio in jsdom with a recording Web Audio context and a recording
// audio element, on a hand-moved clock. Real rendering: tests/browser/alarm-sound.test.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { installClock, settle } = require('../helpers/fake-clock');

class Param {
  constructor() { this.value = 1; this.events = []; }
  setValueAtTime(v, t) { this.events.push(['set', v, t]); this.value = v; }
  linearRampToValueAtTime(v, t) { this.events.push(['linear', v, t]); }
  exponentialRampToValueAtTime(v, t) { this.events.push(['exp', v, t]); }
  cancelScheduledValues(t) { this.events.push(['cancel', t]); }
}

// A context whose resume() settles only when the test says so (options.held).
function recordingContext(clock, options = {}) {
  return class {
    constructor() {
      this.state = options.held ? 'suspended' : 'running';
      this.currentTime = 0;
      this.destination = { name: 'destination' };
      this.oscillators = [];
      this.gains = [];
      options.last = this;
    }

    createGain() {
      const g = { context: this, gain: new Param(), to: null, connect(node) { g.to = node; }, disconnect() { g.disconnectedAt = clock.now(); } };
      this.gains.push(g);
      return g;
    }

    createOscillator() {
      const o = { type: 'sine', frequency: new Param(), createdAt: clock.now(), connect() {}, start(t) { o.startAt = t; }, stop(t) { o.stopAt = t; } };
      this.oscillators.push(o);
      return o;
    }

    resume() {
      if (!options.held) return Promise.resolve();
      // Every waiting resume settles when the context starts, as in a browser.
      const waiting = options.waiting || (options.waiting = []);
      options.release = () => { this.state = 'running'; waiting.splice(0).forEach((resolve) => resolve()); };
      return new Promise((resolve) => waiting.push(resolve));
    }
  };
}

// An audio element: play() answers per options.start ('ok', 'refuse', 'hold').
function recordingAudio(options) {
  return class {
    constructor(src) {
      this.src = src;
      this.plays = 0;
      this.paused = true;
      this.currentTime = 0;
      this.listeners = {};
      options.elements.push(this);
    }

    addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); }

    end() { for (const fn of this.listeners.ended || []) fn(); }

    play() {
      this.plays += 1;
      if (options.start === 'refuse') return Promise.reject(new Error('NotSupportedError'));
      if (options.start === 'hold') return new Promise((resolve, reject) => { this.abort = reject; });
      this.paused = false;
      return Promise.resolve();
    }

    pause() {
      this.paused = true;
      if (this.abort) this.abort(new Error('AbortError'));
    }
  };
}

function openAudio(t, options = {}) {
  let clock;
  const audioOptions = { elements: [], start: options.start || 'ok' };
  const ctxOptions = { held: options.held };
  const page = createPage(['shared/alarm-audio.js'], {
    beforeScripts(window) {
      clock = installClock(window, 0);
      if (options.webAudio !== false) window.AudioContext = recordingContext(clock, ctxOptions);
      window.Audio = recordingAudio(audioOptions);
      window.console.warn = () => {};
    },
  });
  t.after(() => page.close());
  const audio = page.window.QorAlarmAudio;
  const ends = [];
  return {
    audio, clock, elements: audioOptions.elements, ctxOptions, ends,
    ctx: () => ctxOptions.last,
    onEnd: () => ends.push(clock.now()),
    // When each cycle started: the first oscillator of a cycle is made at its start.
    cycleStarts(voicesPerCycle) {
      const made = ctxOptions.last ? ctxOptions.last.oscillators : [];
      return made.filter((_, i) => i % voicesPerCycle === 0).map((o) => o.createdAt);
    },
  };
}

test('each preset synthesises its voices and answers its cycle length', async (t) => {
  const rows = [
    // preset, waveform, voices, frequencies, onsets (s), last stop (s), length (s)
    ['chime', 'sine', 4, [587.33, 880, 1174.66, 1760], [0, 0.18], 1.38, 1.4],
    ['digital', 'triangle', 3, [880, 1174.66], [0, 0.12, 0.38], 0.56, 0.65],
    ['bell', 'sine', 4, [1200, 3312, 6480, 10680], [0], 1.6, 1.65],
    ['marimba', 'sine', 4, [392, 523.25, 659.25, 783.99], [0, 0.11, 0.22, 0.33], 0.81, 0.95],
    ['custom', 'sine', 4, [587.33, 880, 1174.66, 1760], [0, 0.18], 1.38, 1.4],
    ['no such preset', 'sine', 4, [587.33, 880, 1174.66, 1760], [0, 0.18], 1.38, 1.4],
  ];
  for (const [preset, waveform, voices, freqs, onsets, lastStop, length] of rows) {
    const a = openAudio(t);
    const Ctx = a.audio.getAudioContext().constructor;
    const ctx = new Ctx();
    ctx.currentTime = 10;
    assert.equal(a.audio.playPresetOnce(preset, 0.5, ctx), length, preset);
    const oscs = ctx.oscillators;
    assert.equal(oscs.length, voices, preset);
    assert.ok(oscs.every((o) => o.type === waveform), preset);
    const near = (x) => Math.round(x * 100) / 100;
    assert.deepEqual([...new Set(oscs.map((o) => near(o.frequency.value)))].sort((x, y) => x - y), freqs.map(near), preset);
    assert.deepEqual([...new Set(oscs.map((o) => near(o.startAt - 10)))], onsets, preset);
    assert.equal(near(Math.max(...oscs.map((o) => o.stopAt)) - 10), lastStop, preset);
    const master = ctx.gains[0];
    assert.deepEqual(master.gain.events, [['set', 0.5, 10]], 'the master gain holds the volume');
    assert.equal(master.to, ctx.destination);
    for (const voice of ctx.gains.slice(1)) {
      const [set, rise, fall] = voice.gain.events;
      assert.equal(set[1], 0, 'a voice starts silent');
      assert.equal(rise[0], 'linear');
      assert.ok(rise[1] > 0 && rise[1] <= 0.7, 'rises to its peak');
      assert.equal(fall[0], 'exp');
      assert.ok(fall[1] <= 0.001 && fall[2] > rise[2], 'falls to the floor after the peak');
    }
  }
});

test('without Web Audio a cycle is silent and counts one second', (t) => {
  const a = openAudio(t, { webAudio: false });
  assert.equal(a.audio.getAudioContext(), null);
  assert.equal(a.audio.playPresetOnce('bell', 0.8), 1.0);
});

test('play modes space the cycles and end by themselves', async (t) => {
  const rows = [
    ['bell', 'repeat3', 4, [0, 2050, 4100], 5750],
    ['chime', 'once', 4, [0], 1400],
    ['chime', undefined, 4, [0], 1400],
    ['marimba', 'repeat3', 4, [0, 1350, 2700], 3650],
  ];
  for (const [preset, playMode, voices, starts, end] of rows) {
    const a = openAudio(t);
    await a.audio.play({ preset, playMode, onEnd: a.onEnd });
    await a.clock.tick(10 * 60000);
    assert.deepEqual(a.cycleStarts(voices), starts, `${preset} ${playMode}`);
    assert.deepEqual(a.ends, [end], `${preset} ${playMode}`);
  }
});

test('the loops stop starting cycles at their caps', async (t) => {
  for (const [preset, playMode, voices, gap, cap] of [['digital', 'loop1m', 3, 1050, 60000], ['marimba', 'loop', 4, 1350, 300000]]) {
    const a = openAudio(t);
    await a.audio.play({ preset, playMode, onEnd: a.onEnd });
    await a.clock.tick(20 * 60000);
    const starts = a.cycleStarts(voices);
    assert.equal(starts.length, Math.ceil(cap / gap), playMode);
    assert.ok(starts[starts.length - 1] < cap, 'no cycle after the cap');
    assert.equal(a.ends.length, 1);
    assert.ok(a.ends[0] >= cap && a.ends[0] < cap + gap, `${playMode} ends at its cap (${a.ends[0]})`);
  }
});

test('stop ends the sequence at once with a short fade and no onEnd', async (t) => {
  const a = openAudio(t);
  await a.audio.play({ preset: 'digital', playMode: 'loop', onEnd: a.onEnd });
  await a.clock.tick(2000);
  const ctx = a.ctx();
  ctx.currentTime = 3;
  const master = ctx.gains.filter((g) => g.to === ctx.destination).pop();
  a.audio.stop();
  assert.deepEqual(master.gain.events.slice(-3), [['cancel', 3], ['set', master.gain.value, 3], ['linear', 0, 3.05]]);
  const made = ctx.oscillators.length;
  await a.clock.tick(59);
  assert.equal(master.disconnectedAt, undefined);
  await a.clock.tick(1);
  assert.equal(master.disconnectedAt, 2060);
  await a.clock.tick(10 * 60000);
  assert.equal(ctx.oscillators.length, made, 'no cycle after stop');
  assert.deepEqual(a.ends, []);
});

test('a play still waiting for the audio context never sounds after stop or a later play', async (t) => {
  await t.test('stop, then the context resumes (a gesture)', async (t2) => {
    const a = openAudio(t2, { held: true });
    const playing = a.audio.play({ preset: 'chime', onEnd: a.onEnd });
    await settle();
    a.audio.stop();
    a.ctxOptions.release();
    await playing;
    await a.clock.tick(10000);
    assert.equal(a.ctx().oscillators.length, 0);
    assert.deepEqual(a.ends, []);
  });
  await t.test('two plays in a row start one sequence', async (t2) => {
    const a = openAudio(t2, { held: true });
    const first = a.audio.play({ preset: 'chime', onEnd: a.onEnd });
    await settle();
    const second = a.audio.play({ preset: 'digital', onEnd: a.onEnd });
    await settle();
    a.ctxOptions.release();
    await Promise.all([first, second]);
    await a.clock.tick(10000);
    assert.deepEqual(a.ctx().oscillators.map((o) => o.type), ['triangle', 'triangle', 'triangle']);
    assert.deepEqual(a.ends, [650]);
  });
});

test('mute ends at once and plays nothing', async (t) => {
  const a = openAudio(t);
  await a.audio.play({ preset: 'mute', onEnd: a.onEnd });
  assert.deepEqual(a.ends, [0]);
  assert.equal(a.elements.length, 0);
});

test('a custom sound plays through an element, repeats by mode and is cut off', async (t) => {
  await t.test('once: a 40 s sound is cut off after 30 s', async (t2) => {
    const a = openAudio(t2);
    await a.audio.play({ preset: 'custom', customDataUrl: 'data:audio/wav;base64,AA', volume: 55, onEnd: a.onEnd });
    const [el] = a.elements;
    assert.equal(el.volume, 0.55);
    await a.clock.tick(29999);
    assert.equal(el.paused, false);
    await a.clock.tick(1);
    assert.equal(el.paused, true);
    assert.deepEqual(a.ends, [30000]);
  });
  await t.test('repeat3: three plays in all, then onEnd', async (t2) => {
    const a = openAudio(t2);
    await a.audio.play({ preset: 'custom', customDataUrl: 'data:audio/wav;base64,AA', playMode: 'repeat3', onEnd: a.onEnd });
    const [el] = a.elements;
    await settle();
    for (let i = 0; i < 3; i += 1) {
      await a.clock.tick(1000);
      el.end();
      await settle();
    }
    assert.equal(el.plays, 3);
    assert.deepEqual(a.ends, [3000]);
  });
  await t.test('loop1m is cut off after 60 s', async (t2) => {
    const a = openAudio(t2);
    await a.audio.play({ preset: 'custom', customDataUrl: 'data:audio/wav;base64,AA', playMode: 'loop1m', onEnd: a.onEnd });
    await a.clock.tick(59999);
    assert.deepEqual(a.ends, []);
    await a.clock.tick(1);
    assert.deepEqual(a.ends, [60000]);
  });
  await t.test('a sound the view refuses falls back to the chime, same mode and onEnd', async (t2) => {
    const a = openAudio(t2, { start: 'refuse' });
    await a.audio.play({ preset: 'custom', customDataUrl: 'data:audio/x-nonsense;base64,AA', playMode: 'repeat3', onEnd: a.onEnd });
    await a.clock.tick(60000);
    assert.deepEqual(a.cycleStarts(4), [0, 1800, 3600]);
    assert.deepEqual(a.ends, [5000]);
  });
  await t.test('stopping while the element starts is no failure: no chime follows', async (t2) => {
    const a = openAudio(t2, { start: 'hold' });
    await a.audio.play({ preset: 'custom', customDataUrl: 'data:audio/wav;base64,AA', onEnd: a.onEnd });
    await settle();
    a.audio.stop();
    await a.clock.tick(60000);
    assert.equal(a.ctx(), undefined, 'no chime was ever set up');
    assert.deepEqual(a.ends, []);
  });
});
