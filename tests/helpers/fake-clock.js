'use strict';
// A hand-moved clock for a jsdom window: its Date and its timers. Timers run
// in time order and the page's promises settle between them. jump() is a
// sleep: the wall clock moves on while pending timers keep their remaining
// delays, as a suspended machine's timers do.
const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setImmediate(resolve));
};

function installClock(window, startMs) {
  let now = startMs;
  let nextId = 1;
  const timers = new Map();
  const RealDate = window.Date;
  class FakeDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(now);
      else super(...args);
    }

    static now() { return now; }
  }
  window.Date = FakeDate;
  const add = (fn, ms, every) => {
    const id = nextId++;
    timers.set(id, { fn, at: now + Math.max(0, Number(ms) || 0), every });
    return id;
  };
  window.setTimeout = (fn, ms) => add(fn, ms, null);
  window.setInterval = (fn, ms) => add(fn, ms, Math.max(1, Number(ms) || 0));
  window.clearTimeout = (id) => { timers.delete(id); };
  window.clearInterval = (id) => { timers.delete(id); };

  function nextDue(until) {
    let best = null;
    for (const [id, t] of timers) if (t.at <= until && (!best || t.at < best[1].at)) best = [id, t];
    return best;
  }

  return {
    now: () => now,
    pending: () => timers.size,
    /** Moves time on by ms, running every timer that falls due on the way. */
    async tick(ms) {
      const until = now + ms;
      await settle();
      for (let due = nextDue(until); due; due = nextDue(until)) {
        const [id, t] = due;
        now = t.at;
        if (t.every) t.at += t.every;
        else timers.delete(id);
        t.fn();
        await settle();
      }
      now = until;
      await settle();
    },
    /** Runs time on to an absolute moment. */
    tickTo(ms) { return this.tick(Math.max(0, ms - now)); },
    /** The machine sleeps for ms: no timer runs, and none comes closer to firing. */
    jump(ms) {
      now += ms;
      for (const t of timers.values()) t.at += ms;
    },
  };
}

module.exports = { installClock, settle };
