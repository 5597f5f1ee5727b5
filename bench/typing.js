'use strict';
// What the typing benches (bench/editor.js in Chromium, bench/desktop-editor.js
// in the real program) share: the long note, the keys' figures and the profile.

function makeNote(bytes) {
  const para = '## Section\n\nSome **bold** text, a [link](https://example.com) and `code` with #tag words.\n- [ ] a task item\n- list item\n\n';
  let body = '';
  while (body.length < bytes) body += para;
  return body.slice(0, bytes);
}

// The first key is shown apart: in a Live note of a few hundred blocks it
// forms the block groups, once, and would otherwise weigh on the mean of
// every other key.
function stats(times) {
  const rest = times.length > 1 ? times.slice(1) : times;
  const sorted = rest.slice().sort((a, b) => a - b);
  return { first: times[0], mean: sorted.reduce((a, b) => a + b, 0) / sorted.length, p95: sorted[Math.floor(sorted.length * 0.95)] };
}

const fmt = (s) => `mean ${s.mean.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms (first key ${s.first.toFixed(1)} ms)`;

// Where a keystroke's time goes, measured in the page with performance.now()
// so that Chromium and WebKitGTK give the same breakdown:
// - each event type's handlers, from a capturing listener on the window to a
//   last listener after every other, split for keydown and input where the
//   Live view's own capturing and bubbling listeners end;
// - each named listener, when the page's listeners were added after INIT ran
//   (Chromium: an init script; the real program loads its page itself);
// - each Qor module function reached through its object, each timer and
//   animation frame callback, by the function's name;
// - the layout reads (rects, offsets, scroll and client sizes, command
//   states): the time they take is the style and layout they force.
// What is left of a key's time to the frame is the engine's own: editing,
// style, layout and paint outside the page's script, and microtasks.

// Names each listener added from now on (before the page's scripts run).
const INIT = `(() => {
  if (window.__keyProfile) return;
  const now = () => performance.now();
  const p = window.__keyProfile = { on: false, rows: {}, open: new Map(), unmatched: 0,
    addListener: EventTarget.prototype.addEventListener };
  p.add = (name, ms) => {
    if (!p.on) return;
    const r = p.rows[name] || (p.rows[name] = { calls: 0, ms: 0 });
    r.calls++;
    r.ms += ms;
  };
  p.timed = (name, fn) => function (...args) {
    const t0 = now();
    try { return fn.apply(this, args); } finally { p.add(name, now() - t0); }
  };
  const wrapped = new WeakMap();
  const targetName = (t) => (t === window ? 'window' : t === document ? 'document' : (t.id ? '#' + t.id : t.nodeName || '?'));
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  EventTarget.prototype.addEventListener = function (type, fn, opts) {
    if (typeof fn !== 'function') return add.call(this, type, fn, opts);
    if (!wrapped.has(fn)) {
      const name = fn.name || 'anonymous';
      const target = this;
      wrapped.set(fn, function (e) {
        const t0 = now();
        try { return fn.call(this, e); } finally { p.add('listener ' + e.type + ' ' + targetName(target) + ' ' + name, now() - t0); }
      });
    }
    return add.call(this, type, wrapped.get(fn), opts);
  };
  EventTarget.prototype.removeEventListener = function (type, fn, opts) {
    return remove.call(this, type, (fn && wrapped.get(fn)) || fn, opts);
  };
})();`;

// Installs the rest once the page is up; the same in both engines.
const INSTALL = `${INIT}
  const p = window.__keyProfile;
  if (p.installed) return true;
  p.installed = true;
  const now = () => performance.now();
  for (const type of ['keydown', 'keypress', 'beforeinput', 'input', 'keyup', 'selectionchange']) {
    const last = type === 'selectionchange' ? document : window;
    p.addListener.call(window, type, (e) => { p.open.set(e, now()); }, true);
    p.addListener.call(last, type, (e) => {
      if (!p.open.has(e)) { p.unmatched++; return; }
      p.add('event ' + type + (p.marked.has(type) ? ', bubbling after the Live view' : ', all handlers'), now() - p.open.get(e));
      p.open.delete(e);
    });
  }
  // The Live view's own listeners apart from the window's and document's:
  // marks after its last capturing and its last bubbling listener.
  const live = document.getElementById('preview-content');
  p.marked = new Set(live ? ['keydown', 'input'] : []);
  for (const type of p.marked) {
    const mark = (phase) => (e) => {
      if (!p.open.has(e)) return;
      const t = now();
      p.add('event ' + type + ' ' + phase, t - p.open.get(e));
      p.open.set(e, t);
    };
    p.addListener.call(live, type, mark('capturing, to the Live view'), true);
    p.addListener.call(live, type, mark('at the Live view'));
  }
  const timerName = (kind, fn, ms) => kind + ' ' + (fn.name || 'anonymous') + (ms === undefined ? '' : ' ' + (ms || 0) + ' ms');
  const st = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    if (typeof fn !== 'function') return st.call(window, fn, ms, ...rest);
    return st.call(window, p.timed(timerName('timer', fn, ms), fn), ms, ...rest);
  };
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (fn) { return raf.call(window, p.timed(timerName('frame', fn), fn)); };
  // Layout reads: the style and layout they force is the time they take.
  const reads = [
    [Element.prototype, ['getBoundingClientRect', 'getClientRects', 'scrollIntoView']],
    [Range.prototype, ['getBoundingClientRect', 'getClientRects']],
    [Document.prototype, ['queryCommandState', 'queryCommandValue', 'elementFromPoint', 'caretRangeFromPoint']],
  ];
  for (const [proto, names] of reads) for (const name of names) {
    if (typeof proto[name] === 'function') proto[name] = p.timed('layout read ' + name, proto[name]);
  }
  // Selection and text reads: an engine may bring layout up to date for them.
  for (const [proto, names] of [[Selection.prototype, ['getRangeAt', 'addRange', 'removeAllRanges', 'collapse', 'modify', 'toString']],
    [Range.prototype, ['toString', 'cloneContents']]]) {
    for (const name of names) if (typeof proto[name] === 'function') proto[name] = p.timed('selection ' + proto.constructor.name + '.' + name, proto[name]);
  }
  for (const name of ['rangeCount', 'anchorNode', 'focusNode', 'isCollapsed', 'anchorOffset']) {
    const d = Object.getOwnPropertyDescriptor(Selection.prototype, name);
    if (d && d.get) Object.defineProperty(Selection.prototype, name, Object.assign({}, d, { get: p.timed('selection Selection.' + name, d.get) }));
  }
  for (const [proto, names] of [[HTMLElement.prototype, ['offsetTop', 'offsetLeft', 'offsetWidth', 'offsetHeight']],
    [Element.prototype, ['scrollTop', 'scrollHeight', 'clientWidth', 'clientHeight']]]) {
    for (const name of names) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (!d || !d.get) continue;
      Object.defineProperty(proto, name, Object.assign({}, d, { get: p.timed('layout read ' + name, d.get) }));
    }
  }
  const style = window.getComputedStyle;
  window.getComputedStyle = p.timed('layout read getComputedStyle', style);
  // The modules' functions, where callers reach them through the object.
  for (const key of Object.keys(window)) {
    if (!/^Qor/.test(key) || key === 'QorEditorCore' || !window[key] || typeof window[key] !== 'object') continue;
    const mod = window[key];
    for (const name of Object.keys(mod)) {
      const d = Object.getOwnPropertyDescriptor(mod, name);
      if (d && d.writable && typeof d.value === 'function') mod[name] = p.timed(key + '.' + name, d.value);
    }
  }
  return true;`;

const START = 'window.__keyProfile.rows = {}; window.__keyProfile.on = true; return true;';
const STOP = 'window.__keyProfile.on = false; return window.__keyProfile.rows;';

// The rows per key, largest first: the events' totals, the layout reads,
// then the named functions; and what the frame holds besides.
function format(rows, keys, frameMs) {
  const list = Object.entries(rows).map(([name, r]) => ({ name, calls: r.calls / keys, ms: r.ms / keys }))
    .filter((r) => r.ms >= 0.05 || /^event /.test(r.name));
  const sum = (re) => list.filter((r) => re.test(r.name)).reduce((a, r) => a + r.ms, 0);
  const events = sum(/^event /);
  const timers = sum(/^(timer|frame) /);
  const reads = sum(/^layout read /);
  const out = [`    per key: ${frameMs.toFixed(1)} ms to the frame; page script in events ${events.toFixed(1)} ms, ` +
    `in timers and frame callbacks ${timers.toFixed(1)} ms (of which layout reads ${reads.toFixed(1)} ms in all); ` +
    `the rest ${(frameMs - events - timers).toFixed(1)} ms (the engine's editing, style, layout, paint; microtasks)`];
  const order = (r) => (/^event /.test(r.name) ? 0 : /^(layout read|selection) /.test(r.name) ? 1 : 2);
  list.sort((a, b) => order(a) - order(b) || b.ms - a.ms);
  for (const r of list.slice(0, 40)) out.push(`      ${r.ms.toFixed(2).padStart(6)} ms  ${r.calls.toFixed(2).padStart(5)} calls  ${r.name}`);
  return out.join('\n');
}

module.exports = { makeNote, stats, fmt, profile: { INIT, INSTALL, START, STOP, format } };
