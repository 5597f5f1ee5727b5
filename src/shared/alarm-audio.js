// QorAlarmAudio: the alarm sounds. Four presets synthesised with Web Audio,
// or a sound file the user chose played through an audio element, repeated
// or looped by a play mode, and stopped with a short fade.
(function () {
  'use strict';

  // One voice: an oscillator through its own gain into the cycle's master
  // gain. Times are seconds after the cycle's start; peakAt, floorAt and
  // stopAt count from the voice's own start.
  function voice(frequency, start, peak, peakAt, floor, floorAt, stopAt) {
    return { frequency, start, peak, peakAt, floor, floorAt, stopAt };
  }

  function chimeNote(frequency, start, length) {
    return [
      voice(frequency, start, 0.7, 0.02, 0.0001, length, length),
      voice(frequency * 2, start, 0.2, 0.02, 0.0001, 0.6 * length, length),
    ];
  }

  function beep(frequency, start, length) {
    return voice(frequency, start, 0.6, 0.01, 0.001, length, length);
  }

  const PRESETS = {
    chime: { waveform: 'sine', length: 1.4, voices: [...chimeNote(587.33, 0, 0.8), ...chimeNote(880, 0.18, 1.2)] },
    digital: { waveform: 'triangle', length: 0.65, voices: [beep(880, 0, 0.1), beep(1174.66, 0.12, 0.18), beep(1174.66, 0.38, 0.18)] },
    bell: {
      waveform: 'sine',
      length: 1.65,
      voices: [[1, 0.6], [2.76, 0.3], [5.4, 0.15], [8.9, 0.05]]
        .map(([ratio, peak]) => voice(1200 * ratio, 0, peak, 0.005, 0.0001, 1.6, 1.6)),
    },
    marimba: {
      waveform: 'sine',
      length: 0.95,
      voices: [392, 523.25, 659.25, 783.99].map((f, i) => voice(f, i * 0.11, 0.7, 0.008, 0.0001, 0.45, 0.48)),
    },
  };

  const PRESET_CYCLES = { once: 1, repeat3: 3, loop1m: 60, loop: 300 };
  const SEQUENCE_CAP_MS = { loop1m: 60000, loop: 300000 };
  const CUSTOM_REPLAYS = { once: 0, repeat3: 2, loop1m: 1000, loop: 1000 };
  const CUSTOM_CUT_OFF_MS = { loop1m: 60000, loop: 300000 };
  const CUSTOM_DEFAULT_CUT_OFF_MS = 30000;
  const FADE_S = 0.05;
  const DISCONNECT_MS = 60;

  let element = null;
  let context = null;
  let masterGain = null;
  let timers = [];
  // Bumped by every play and stop: work that waited (a resume, an element's
  // start) goes on only while its generation is still the current one, so
  // nothing sounds after a stop and two plays never overlap.
  let generation = 0;

  function clamp01(value) {
    return Math.min(1, Math.max(0, value));
  }

  function addTimer(fn, ms) {
    const id = setTimeout(() => {
      timers = timers.filter((t) => t !== id);
      fn();
    }, ms);
    timers.push(id);
  }

  function callEnd(onEnd) {
    if (typeof onEnd === 'function') onEnd();
  }

  function getAudioContext() {
    const Ctor = window.AudioContext || window.webkitAudioContext;
    if (!Ctor) return null;
    if (!context || context.state === 'closed') context = new Ctor();
    if (context.state === 'suspended') {
      try {
        Promise.resolve(context.resume()).catch(() => undefined);
      } catch (_) { /* resumed on a later gesture */ }
    }
    return context;
  }

  async function ensureAudioContext() {
    const ac = getAudioContext();
    if (ac && ac.state === 'suspended') {
      try {
        await ac.resume();
      } catch (_) { /* stays suspended until a gesture */ }
    }
    return ac;
  }

  function playPresetOnce(preset, volume, audioContext) {
    const ac = audioContext || getAudioContext();
    const sound = PRESETS[preset] || PRESETS.chime;
    if (!ac) return 1.0;
    const t0 = ac.currentTime;
    const master = ac.createGain();
    master.gain.setValueAtTime(clamp01(typeof volume === 'number' ? volume : 0.8), t0);
    master.connect(ac.destination);
    for (const v of sound.voices) {
      const start = t0 + v.start;
      const osc = ac.createOscillator();
      const gain = ac.createGain();
      osc.type = sound.waveform;
      osc.frequency.setValueAtTime(v.frequency, start);
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(v.peak, start + v.peakAt);
      gain.gain.exponentialRampToValueAtTime(v.floor, start + v.floorAt);
      osc.connect(gain);
      gain.connect(master);
      osc.start(start);
      osc.stop(start + v.stopAt);
    }
    masterGain = master;
    return sound.length;
  }

  function fadeOut(gain) {
    try {
      const now = gain.context.currentTime;
      gain.gain.cancelScheduledValues(now);
      gain.gain.setValueAtTime(gain.gain.value, now);
      gain.gain.linearRampToValueAtTime(0, now + FADE_S);
    } catch (_) { /* the context is gone */ }
    setTimeout(() => {
      try {
        gain.disconnect();
      } catch (_) { /* already disconnected */ }
    }, DISCONNECT_MS);
  }

  function stop() {
    generation += 1;
    for (const id of timers) clearTimeout(id);
    timers = [];
    if (element) {
      const el = element;
      element = null;
      try {
        el.pause();
        el.currentTime = 0;
      } catch (_) { /* not started */ }
    }
    if (masterGain) {
      const gain = masterGain;
      masterGain = null;
      fadeOut(gain);
    }
  }

  // Ends a sound that finished by itself, unless a later play or stop took over.
  function finisher(gen, onEnd) {
    return () => {
      if (gen !== generation) return;
      stop();
      callEnd(onEnd);
    };
  }

  function playSequence(preset, volume, playMode, onEnd, gen) {
    const cycles = PRESET_CYCLES[playMode] || 1;
    const cap = SEQUENCE_CAP_MS[playMode];
    const finish = finisher(gen, onEnd);
    const began = Date.now();
    let played = 0;
    const cycle = () => {
      if (gen !== generation) return;
      if (cap && Date.now() - began >= cap) {
        finish();
        return;
      }
      const length = playPresetOnce(preset, volume);
      played += 1;
      if (played < cycles) addTimer(cycle, Math.max(length * 1000 + 400, 1000));
      else addTimer(finish, length * 1000);
    };
    cycle();
  }

  async function playPresetSequence(preset, volume, playMode, onEnd) {
    const gen = generation;
    await ensureAudioContext();
    if (gen !== generation) return;
    playSequence(preset, volume, playMode, onEnd, gen);
  }

  // Answers false when no element could be made (the caller plays the chime).
  function playCustom(dataUrl, volume, playMode, onEnd) {
    let audio;
    try {
      audio = new Audio(dataUrl);
      audio.volume = volume;
    } catch (err) {
      console.warn('Custom audio playback failed, falling back to chime:', err);
      return false;
    }
    const gen = generation;
    const finish = finisher(gen, onEnd);
    let replays = CUSTOM_REPLAYS[playMode] || 0;
    element = audio;
    audio.addEventListener('ended', () => {
      if (gen !== generation) return;
      if (replays <= 0) {
        finish();
        return;
      }
      replays -= 1;
      audio.currentTime = 0;
      Promise.resolve().then(() => audio.play()).catch(() => {
        if (gen === generation) stop();
      });
    });
    addTimer(finish, CUSTOM_CUT_OFF_MS[playMode] || CUSTOM_DEFAULT_CUT_OFF_MS);
    Promise.resolve().then(() => audio.play()).catch((err) => {
      // A stop while starting rejects the start: that is no failure.
      if (gen !== generation) return;
      console.warn('Custom audio playback failed, falling back to chime:', err);
      stop();
      playPresetSequence('chime', volume, playMode, onEnd);
    });
    return true;
  }

  async function play(options) {
    const o = options || {};
    stop();
    const preset = o.preset || 'chime';
    const playMode = o.playMode || 'once';
    if (preset === 'mute') {
      callEnd(o.onEnd);
      return;
    }
    const level = o.volume === undefined || o.volume === null ? 80 : Number(o.volume);
    const volume = clamp01((Number.isFinite(level) ? level : 80) / 100);
    if (preset === 'custom' && o.customDataUrl && playCustom(o.customDataUrl, volume, playMode, o.onEnd)) return;
    await playPresetSequence(preset, volume, playMode, o.onEnd);
  }

  window.QorAlarmAudio = {
    play,
    stop,
    playPresetOnce,
    getAudioContext,
    ensureAudioContext,
    unlock: ensureAudioContext,
  };
})();
