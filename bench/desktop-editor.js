'use strict';
// Typing into a long note in the real program (WebKitGTK, under Xvfb), each
// keystroke timed to the next painted frame, against a bare textarea and a
// bare contenteditable holding the same Live markup, both in the same web
// view with the page's styles. Live mode runs with typewriter mode off and
// on; Raw mode, and Split mode in each of its panes, with it off; the
// conversion back to Markdown that follows the typing is timed too, and the
// saves made while the keys came are counted. The first key of each is the
// first after switching to the mode.
// Two ways to type: "insertText" (the editing command, as bench/editor.js
// types in Chromium) and "keys" (real key presses through xdotool, timed
// from the page's keydown, so the key rules run as well).
// PROFILE=1 adds, under each Live line, where its keys' time went in the
// page (bench/typing.js; the page's listeners are in place before the bench
// can reach it, so they show by event type, not one by one); take the ratios
// from a run without it.
// Run: node bench/desktop-editor.js  (CHARS=n, SIZES=10,100,1024 in KB,
// TYPEWRITER=off,on, INPUT=insertText,keys, CASES=bare,floor,groups,live, BARE_WIDTH=700 (px),
// MODES=raw,live,split,split-live,live-split, PROFILE=1)
const path = require('node:path');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..');
if (!process.env.PENDYX_TEST_DISPLAY_READY) {
  // The program needs a display: run again under the tests' private one.
  const r = spawnSync(path.join(ROOT, 'scripts/with-display.sh'), [process.execPath, __filename], { stdio: 'inherit' });
  process.exit(r.status === null ? 1 : r.status);
}

const os = require('node:os');
const { BINARY, makeDirs, startApp } = require('../tests/helpers/desktop');
const { makeNote, stats, fmt, profile: keyProfile } = require('./typing');

const CHARS = Number(process.env.CHARS) || 100;
const SIZES = (process.env.SIZES || '10,100,1024').split(',').map(Number);
const TYPEWRITER = (process.env.TYPEWRITER || 'off,on').split(',');
const INPUTS = (process.env.INPUT || 'insertText,keys').split(',');
const CASES = (process.env.CASES || 'bare,floor,groups,live').split(',');
// The bare textarea's width: Split's Raw pane is narrower than Raw mode's.
const BARE_WIDTH = Number(process.env.BARE_WIDTH) || 700;
const MODES = (process.env.MODES || 'raw,live,split,split-live,live-split').split(',');
// Each mode: the button that switches to it and the element typed into.
const MODE_VIEWS = {
  raw: { name: 'Raw mode', button: 'btn-mode-edit', field: '#note-textarea' },
  live: { name: 'Live mode', button: 'btn-mode-preview', field: '#preview-content' },
  split: { name: "Split mode, the Raw pane", button: 'btn-mode-split', field: '#note-textarea' },
  'split-live': { name: "Split mode, the Live pane", button: 'btn-mode-split', field: '#preview-content' },
  'live-split': { name: "Split mode, the Live pane, switched to from Live mode", from: 'btn-mode-preview', button: 'btn-mode-split', field: '#preview-content' },
};
const PROFILE = process.env.PROFILE === '1';
// One page call types this many keys: each call must end within the
// driver's script timeout, however slow a key is.
const KEYS_PER_CALL = 10;


const load = () => os.loadavg()[0].toFixed(1);

// In the page: the caret at the end of the element's last text, and the
// recorder that times every key from its keydown (or, for insertText, from
// the command) to the frame after the next rendering update.
const PREPARE = `const el = document.querySelector(arguments[0]);
  el.focus();
  if (el.setSelectionRange) {
    el.setSelectionRange(el.value.length, el.value.length);
  } else {
    let last = null;
    const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let x = w.nextNode(); x; x = w.nextNode()) if (x.nodeValue.trim()) last = x;
    const r = document.createRange();
    r.setStart(last, last.nodeValue.length);
    r.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  }
  // The text's length and the edits the web view made (input events), to
  // tell a key typed but lost from one that never reached the editing.
  window.__bench = { times: [], conversions: [], inputs: 0, saves: 0, length: el.setSelectionRange ? el.value.length : el.textContent.length };
  // The note's saves while the keys come (a save writes the whole note).
  const store = window.QorStorage;
  if (store && typeof store.saveNote === 'function' && !store.saveNote.__benchCounted) {
    const save = store.saveNote;
    store.saveNote = function (...args) { window.__bench.saves++; return save.apply(this, args); };
    store.saveNote.__benchCounted = true;
  }
  el.addEventListener('input', () => { window.__bench.inputs++; }, true);
  window.__benchFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  document.addEventListener('keydown', (e) => {
    if (e.key.length !== 1) return;
    const t0 = performance.now();
    window.__benchFrame().then(() => window.__bench.times.push(performance.now() - t0));
  }, true);
  // The Live view's debounced conversion is the page's only 250 ms timer.
  const plain = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    if (ms !== 250 || typeof fn !== 'function') return plain.call(window, fn, ms, ...rest);
    return plain.call(window, () => {
      const t0 = performance.now();
      try { fn(...rest); } finally { window.__bench.conversions.push(performance.now() - t0); }
    }, ms);
  };
  return true;`;

const INSERT_TEXT = `const [from, count] = args;
  const frame = window.__benchFrame;
  await frame();
  for (let i = from; i < from + count; i++) {
    const t0 = performance.now();
    document.execCommand('insertText', false, 'abcdefghij'[i % 10]);
    if (window.__keyProfile) window.__keyProfile.add('the insertText command (editing and its input handlers)', performance.now() - t0);
    await frame();
    window.__bench.times.push(performance.now() - t0);
    // The profile, like the mean, leaves out the first key.
    if (i === 0 && window.__keyProfile) window.__keyProfile.rows = {};
  }
  return true;`;

async function typeInsertText(app) {
  for (let i = 0; i < CHARS; i += KEYS_PER_CALL) await app.evalAsync(INSERT_TEXT, i, Math.min(KEYS_PER_CALL, CHARS - i));
}

async function typeKeys(app) {
  await app.xdotool('windowactivate', '--sync', '%w');
  for (let i = 0; i < CHARS; i++) {
    await app.xdotool('key', 'abcdefghij'[i % 10]);
    await app.waitFor(`return window.__bench.times.length > ${i}`, { interval: 10, timeout: 60000 });
    if (i === 0 && PROFILE) await app.eval('if (window.__keyProfile) window.__keyProfile.rows = {}; return true');
  }
}


async function withApp(fn) {
  const dirs = makeDirs();
  const app = await startApp({ dirs, timeout: 120000 });
  try {
    await app.resize(1080, 720);
    await app.waitFor("return document.getElementById('note-title-input').value !== ''", { timeout: 60000 });
    return await fn(app);
  } finally {
    await app.stop();
    dirs.remove();
  }
}

// The note written into the Raw text in Raw mode, then the mode's button
// clicked as a user switches to it.
async function openIn(app, note, mode, typewriter) {
  const view = MODE_VIEWS[mode];
  await app.eval(`document.getElementById('btn-mode-edit').click();
    const ta = document.getElementById('note-textarea');
    ta.focus(); ta.value = arguments[0]; ta.dispatchEvent(new Event('input'));
    document.getElementById(arguments[1]).click();
    return true;`, note, view.from || view.button);
  if (mode !== 'raw') {
    await app.waitFor("return document.querySelector('#preview-content p, #preview-content li')", { timeout: 300000, interval: 500 });
  }
  // The view switched to is drawn (a user sees it) before the first key.
  const drawn = () => app.evalAsync('await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return true;');
  await drawn();
  if (view.from) {
    await app.eval('document.getElementById(arguments[0]).click(); return true;', view.button);
    await drawn();
  }
  if (typewriter === 'on') {
    await app.eval("document.getElementById('btn-toggle-typewriter').click(); return true");
    await app.waitFor("return document.getElementById('preview-content').classList.contains('typewriter-mode')", { timeout: 10000 });
  }
}

async function type(app, selector, input) {
  await app.eval(PREPARE, selector);
  if (input === 'keys') await typeKeys(app); else await typeInsertText(app);
  return app.eval('return window.__bench.times');
}

// The bare elements replace the page's body: the same web view and style
// sheets, with nothing of the page's own around them.
async function measureBare(note, input) {
  return withApp(async (app) => {
    await app.eval(`document.body.innerHTML = '<textarea style="width:${BARE_WIDTH}px;height:560px"></textarea>';
      document.querySelector('textarea').value = arguments[0]; return true;`, note);
    return { keys: stats(await type(app, 'textarea', input)) };
  });
}

// Grouped, the floor's top-level blocks sit in the editor core's contained
// block groups, as the Split view keeps them; the text typed must then be
// where it was typed (WebKitGTK once lost typed text under other forms of
// containment), so how much the text grew is shown for both floors.
async function measureFloor(note, input, grouped) {
  return withApp(async (app) => {
    await openIn(app, note, 'live', 'off');
    await app.eval(`const live = document.getElementById('preview-content');
      // The markup of the blocks, out of any groups the view keeps them in.
      const html = window.QorEditorCore.topLevelNodes(live).map((n) => {
        const box = document.createElement('div');
        box.appendChild(n.cloneNode(true));
        return box.innerHTML;
      }).join('');
      const box = live.getBoundingClientRect();
      document.body.innerHTML = '<div class="editor-body-container"><div id="preview-pane" class="editor-pane">' +
        '<div id="preview-content" class="md-preview-content" contenteditable="true" spellcheck="false" style="width:' +
        Math.round(box.width) + 'px;height:' + Math.round(box.height) + 'px;flex:none"></div></div></div>';
      const floor = document.getElementById('preview-content');
      floor.innerHTML = html;
      if (arguments[0]) floor.replaceChildren(...window.QorEditorCore.wrapInBlockGroups(Array.from(floor.childNodes), document));
      window.__benchText = floor.textContent.length;
      return true;`, grouped);
    const keys = stats(await type(app, '#preview-content', input));
    const typed = await app.eval(`const floor = document.getElementById('preview-content');
      return { grew: floor.textContent.length - window.__benchText, inputs: window.__bench.inputs,
        groups: floor.querySelectorAll(':scope > .md-split-chunk').length, whole: ${TYPED_WHOLE} };`, typedKeys());
    return { keys, groups: typed.groups, grew: typed.grew, inputs: typed.inputs, whole: typed.whole };
  });
}

// The keys typed, in order, and whether the text holds them all in one run
// (where they were typed): a shorter growth with the run whole is no text
// lost but the web view's editing dropping a collapsed space at the caret.
const typedKeys = () => Array.from({ length: CHARS }, (_, i) => 'abcdefghij'[i % 10]).join('');
const TYPED_WHOLE = "floor.textContent.replace(/\\u200B/g, '').includes(arguments[0])";

async function measureMode(note, input, mode, typewriter) {
  const view = MODE_VIEWS[mode];
  const live = view.field === '#preview-content';
  return withApp(async (app) => {
    await openIn(app, note, mode, typewriter);
    if (PROFILE) {
      await app.eval(keyProfile.INSTALL);
      await app.eval(keyProfile.START);
    }
    const keys = stats(await type(app, view.field, input));
    const profile = PROFILE ? await app.eval(keyProfile.STOP) : null;
    const saves = await app.eval('return window.__bench.saves');
    if (!live) {
      const grew = await app.eval(`const ta = document.getElementById('note-textarea');
        return { grew: ta.value.length - window.__bench.length, inputs: window.__bench.inputs, whole: ta.value.includes(arguments[0]) };`, typedKeys());
      return Object.assign({ keys, conversion: null, profile, groups: 0, saves }, grew);
    }
    // A conversion that runs at once (the view left, say) passes the timer
    // by: the line then says where the focus went rather than failing.
    // The last conversion, not only the first (a slow key lets one run
    // while the typing goes on).
    const timed = await app.waitFor(`return window.__bench.conversions.length > 0 &&
      !document.getElementById('preview-content').__qorLiveSession.hasPendingSync()`, { timeout: 60000 }).then(() => true, () => false);
    const conversion = timed ? await app.eval('return Math.max(...window.__bench.conversions)')
      : await app.eval(`const a = document.activeElement;
        return 'not timed: the focus on ' + (a ? a.id || a.nodeName : 'nothing') + ', a conversion ' +
          (document.getElementById('preview-content').__qorLiveSession.hasPendingSync() ? 'still pending' : 'not pending');`);
    const typed = await app.eval(`const live = document.getElementById('preview-content');
      const floor = live;
      return { grew: live.textContent.length - window.__bench.length, inputs: window.__bench.inputs,
        groups: live.querySelectorAll(':scope > .md-split-chunk').length, whole: ${TYPED_WHOLE},
        raw: document.getElementById('note-textarea').value.includes(arguments[0]) };`, typedKeys());
    return Object.assign({ keys, conversion, profile, saves }, typed);
  });
}

(async () => {
  if (!fs.existsSync(BINARY)) throw new Error(`no program at ${BINARY}: run make build first`);
  const failed = (e) => ({ error: e.message.split('\n')[0] });
  for (const kb of SIZES) {
    const label = kb >= 1024 ? `${kb / 1024} MB` : `${kb} KB`;
    const note = makeNote(kb * 1024);
    for (const input of INPUTS) {
      const head = `WebKitGTK, ${input}, ${label}, ${CHARS} keystrokes`;
      const bare = CASES.includes('bare') ? await measureBare(note, input).catch(failed) : { error: 'not run' };
      if (bare.error !== 'not run') {
        console.log(`${head}: bare textarea: ${bare.error ? 'failed (' + bare.error + ')' : fmt(bare.keys)} (load ${load()})`);
      }
      const ratio = (s, to) => (to && !to.error ? `, ${(s.mean / to.keys.mean).toFixed(2)}x ` : '');
      let floor = { error: 'not run' };
      for (const grouped of [false, true]) {
        if (!CASES.includes(grouped ? 'groups' : 'floor')) continue;
        const m = await measureFloor(note, input, grouped).catch(failed);
        if (!grouped) floor = m;
        const name = grouped ? 'bare contenteditable with the Live markup in block groups' : 'bare contenteditable with the Live markup';
        console.log(`${head}: ${name}: ${m.error ? 'failed (' + m.error + ')' : fmt(m.keys) +
          ratio(m.keys, bare) + (bare.error ? '' : 'bare') + (grouped ? `, ${m.groups} groups` : '') +
          `, the text grew by ${m.grew} characters in ${m.inputs} edits for ${CHARS} keys, ${m.whole ? 'all' : 'NOT all'} in place`} (load ${load()})`);
      }
      if (!CASES.includes('live')) continue;
      for (const mode of MODES) {
        for (const tw of mode === 'live' ? TYPEWRITER : ['off']) {
          const name = MODE_VIEWS[mode].name + (mode === 'live' ? `, typewriter ${tw}` : '');
          const r = await measureMode(note, input, mode, tw).catch(failed);
          if (r.error) { console.log(`${head}: ${name}: failed (${r.error})`); continue; }
          let line = `${head}: ${name}: ${fmt(r.keys)} per keystroke, ${r.saves} saves while typing`;
          if (!bare.error) line += ratio(r.keys, bare) + 'bare';
          if (!floor.error && mode !== 'raw' && mode !== 'split') line += ratio(r.keys, floor) + 'the bare contenteditable';
          if (r.conversion !== null) {
            line += `; conversion ${typeof r.conversion === 'number' ? r.conversion.toFixed(1) + ' ms' : r.conversion}; ${r.groups} groups`;
          }
          line += `; the text grew by ${r.grew} characters in ${r.inputs} edits for ${CHARS} keys, ${r.whole ? 'all' : 'NOT all'} in place` +
            (r.raw === false ? ', NOT all in the Raw text' : '') + ` (load ${load()})`;
          console.log(line);
          if (r.profile) console.log(keyProfile.format(r.profile, CHARS - 1, r.keys.mean));
        }
      }
    }
  }
})().catch((e) => { console.error(e); process.exit(1); });
