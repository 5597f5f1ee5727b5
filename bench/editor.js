'use strict';
// Typing into a large note in each editor mode against a bare textarea, all
// in one run: characters typed one per frame at the end of a 100 KB and a
// 1 MB note; each keystroke is timed to the next painted frame. In Live mode
// the conversion back to Markdown that follows the typing is timed as well.
// Each mode runs with typewriter mode off and on (the caret line kept at 42 %).
// Live mode is also set against its floor: a bare contenteditable holding the
// same rendered markup, with the page's styles and none of its scripts, the
// same with its blocks in contained groups, and the whole page without its
// scripts. Each line also says how much of a key went to script, style and
// layout.
// PROFILE=1 adds, under each Live line, where its keys' time went in the
// page (bench/typing.js); the profile's wrappers slow the keys, so take
// the ratios from a run without it.
// Run: node bench/editor.js   (CHARS=n keystrokes, MODES=edit,split,preview,
// SIZES=100,1024 in KB, TYPEWRITER=off,on, PROFILE=1)
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, installFakeHost } = require('../tests/helpers/browser');
const { PAGE_SHEETS } = require('../tests/helpers/css-audit');
const { makeNote, stats, fmt, profile: keyProfile } = require('./typing');

const FAKE_STORAGE = fs.readFileSync(path.join(__dirname, '../tests/fixtures/fake-storage.js'), 'utf8');
const CHARS = Number(process.env.CHARS) || 200;
const MODES = (process.env.MODES || 'edit,split,preview').split(',');
const SIZES = (process.env.SIZES || '100,1024').split(',').map(Number);
const TYPEWRITER = (process.env.TYPEWRITER || 'off,on').split(',');
const PROFILE = process.env.PROFILE === '1';
const MODE_NAMES = { edit: 'Raw', split: 'Split', preview: 'Live' };
const AIMS = {
  edit: () => 1.1,
  split: (kb) => (kb >= 1024 ? 1.5 : 1.3),
  preview: (kb) => (kb >= 1024 ? 1.5 : 1.3),
};


// Types into the element (a textarea, or the Live view) at its end and times
// each keystroke to the next painted frame.
function typeAndTime(page, selector, n) {
  return page.evaluate(async ({ sel, count }) => {
    const el = document.querySelector(sel);
    el.focus();
    if (el.setSelectionRange) {
      el.setSelectionRange(el.value.length, el.value.length);
    } else {
      let last = null;
      for (let t = el.lastElementChild; t && !last; t = t.previousElementSibling) {
        const w = document.createTreeWalker(t, NodeFilter.SHOW_TEXT);
        for (let x = w.nextNode(); x; x = w.nextNode()) if (x.nodeValue.trim()) last = x;
      }
      const r = document.createRange();
      r.setStart(last, last.nodeValue.length);
      r.collapse(true);
      const s = getSelection();
      s.removeAllRanges();
      s.addRange(r);
    }
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    await frame();
    const out = [];
    for (let i = 0; i < count; i++) {
      const t0 = performance.now();
      document.execCommand('insertText', false, 'abcdefghij'[i % 10]);
      if (window.__keyProfile) window.__keyProfile.add('the insertText command (editing and its input handlers)', performance.now() - t0);
      await frame();
      out.push(performance.now() - t0);
      // The profile, like the mean, leaves out the first key.
      if (i === 0 && window.__keyProfile) window.__keyProfile.rows = {};
    }
    return out;
  }, { sel: selector, count: n });
}


// The same typing into a bare textarea: what the engine itself costs.
async function measureBare(browser, server, bytes) {
  const page = await browser.context.newPage();
  await page.route(server.url + '/bench-plain.html', (r) => r.fulfill({ contentType: 'text/html',
    body: '<!doctype html><textarea style="width:700px;height:560px"></textarea>' }));
  await page.goto(server.url + '/bench-plain.html');
  await page.evaluate((c) => { document.querySelector('textarea').value = c; }, makeNote(bytes));
  const times = await typeAndTime(page, 'textarea', CHARS);
  await page.close();
  return stats(times);
}

// The engine's own cost for the rich view: the Live markup in a bare
// contenteditable of the Live view's size, styled as in the page; grouped,
// its top-level blocks sit in the editor core's contained block groups, as
// the Split view keeps them: what such groups buy the engine. 'page' is the
// whole page as the Live view left it, its scripts taken out: what the
// page's markup and styles around the view cost the engine without any of
// the page's script.
async function measureFloor(browser, server, view, kind) {
  const page = await browser.context.newPage();
  const body = kind === 'page' ? view.page
    : '<!doctype html>' + PAGE_SHEETS.map((href) => `<link rel="stylesheet" href="${href}">`).join('') +
      '<script src="/shared/editor-core.js"></script>' +
      '<div class="editor-body-container"><div id="preview-pane" class="editor-pane">' +
      `<div id="preview-content" class="md-preview-content" contenteditable="true" spellcheck="false" style="width:${view.width}px;height:${view.height}px;flex:none"></div>` +
      '</div></div>';
  await page.route(server.url + '/bench-floor.html', (r) => r.fulfill({ contentType: 'text/html', body }));
  await page.goto(server.url + '/bench-floor.html');
  if (kind !== 'page') {
    await page.evaluate(({ html, inGroups }) => {
      const live = document.getElementById('preview-content');
      live.innerHTML = html;
      if (inGroups) live.replaceChildren(...window.QorEditorCore.wrapInBlockGroups(Array.from(live.childNodes), document));
    }, { html: view.html, inGroups: kind === 'grouped' });
  }
  if (PROFILE) {
    await page.evaluate(new Function(keyProfile.INSTALL));
    await page.evaluate(new Function(keyProfile.START));
  }
  const times = await typeAndTime(page, '#preview-content', CHARS);
  const profile = PROFILE ? await page.evaluate(new Function(keyProfile.STOP)) : null;
  await page.close();
  return Object.assign(stats(times), { profile });
}

async function measure(browser, server, bytes, mode, typewriter) {
  const page = await browser.context.newPage();
  await installFakeHost(page);
  await page.route(server.url + '/shared/storage.js', (r) => r.fulfill({ contentType: 'text/javascript', body: FAKE_STORAGE }));
  const content = makeNote(bytes);
  await page.addInitScript(({ c, m, tw }) => {
    localStorage.setItem('test_store', JSON.stringify({
      notes: [{ id: 'note_big', title: 'Big', content: c, tags: [], folder: 'General', folderId: 'general', createdAt: 1, updatedAt: 1 }],
      settings: { editorMode: m, typewriterMode: tw }, active: {},
    }));
    // Times the Live view's debounced conversion (the page's only 250 ms timer).
    window.__conversions = [];
    const plain = window.setTimeout;
    window.setTimeout = function (fn, ms, ...rest) {
      if (ms !== 250 || typeof fn !== 'function') return plain.call(window, fn, ms, ...rest);
      return plain.call(window, () => {
        const t0 = performance.now();
        try { fn(...rest); } finally { window.__conversions.push(performance.now() - t0); }
      }, ms);
    };
  }, { c: content, m: mode, tw: typewriter === 'on' });
  if (PROFILE && mode === 'preview') await page.addInitScript(keyProfile.INIT);
  await page.goto(server.url + '/index.html', { waitUntil: 'domcontentloaded', timeout: 300000 });
  await page.waitForFunction(() => document.getElementById('note-title-input').value === 'Big', null, { timeout: 300000 });
  let view = null;
  if (mode === 'preview') {
    await page.waitForFunction(() => document.querySelector('#preview-content p, #preview-content li'), null, { timeout: 300000 });
    view = await page.evaluate(() => {
      const live = document.getElementById('preview-content');
      const box = live.getBoundingClientRect();
      // The markup of the blocks, out of any groups the view keeps them in.
      const html = window.QorEditorCore.topLevelNodes(live).map((n) => {
        const box = document.createElement('div');
        box.appendChild(n.cloneNode(true));
        return box.innerHTML;
      }).join('');
      const copy = document.documentElement.cloneNode(true);
      for (const s of copy.querySelectorAll('script')) s.remove();
      return { html, page: '<!doctype html>' + copy.outerHTML, width: Math.round(box.width), height: Math.round(box.height) };
    });
  }
  // Where a keystroke's time goes: the page's script, style and layout time
  // (Chromium's own counters) over the typing, per key.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const counters = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const profiled = PROFILE && mode === 'preview';
  if (profiled) {
    await page.evaluate(new Function(keyProfile.INSTALL));
    await page.evaluate(new Function(keyProfile.START));
  }
  const m0 = await counters();
  const times = await typeAndTime(page, mode === 'preview' ? '#preview-content' : '#note-textarea', CHARS);
  const m1 = await counters();
  const profile = profiled ? await page.evaluate(new Function(keyProfile.STOP)) : null;
  const perKey = (name) => ((m1[name] - m0[name]) * 1000) / CHARS;
  const split = { script: perKey('ScriptDuration'), style: perKey('RecalcStyleDuration'), layout: perKey('LayoutDuration'), task: perKey('TaskDuration') };
  let conversion = null;
  if (mode === 'preview') {
    await page.waitForFunction(() => window.__conversions.length > 0, null, { timeout: 60000 });
    conversion = await page.evaluate(() => Math.max(...window.__conversions));
  }
  await page.close();
  return { keys: stats(times), conversion, view, split, profile };
}

(async () => {
  const server = await startServer();
  const browser = await launchBrowser();
  const failed = (e) => ({ error: e.message.split('\n')[0] });
  try {
    for (const kb of SIZES) {
      const label = kb >= 1024 ? `${kb / 1024} MB` : `${kb} KB`;
      const bytes = kb * 1024;
      // A very long note can bring the headless renderer down; say so and go on.
      const bare = await measureBare(browser, server, bytes).catch(failed);
      console.log(`bare textarea, ${label}, ${CHARS} keystrokes: ${bare.error ? 'failed (' + bare.error + ')' : fmt(bare)}`);
      let floor = null;
      for (const mode of MODES) for (const tw of TYPEWRITER) {
        const name = `${MODE_NAMES[mode]} mode, typewriter ${tw}, ${label}`;
        const r = await measure(browser, server, bytes, mode, tw).catch(failed);
        if (r.error) { console.log(`${name}: failed (${r.error})`); continue; }
        const ratio = bare.error ? NaN : r.keys.mean / bare.mean;
        let line = `${name}: ${fmt(r.keys)} per keystroke, ${ratio.toFixed(2)}x bare` +
          ` (aim <= ${AIMS[mode](kb)}x)`;
        if (r.view && !floor) {
          floor = await measureFloor(browser, server, r.view, 'bare').catch(failed);
          console.log(`bare contenteditable with the Live markup, ${label}: ${floor.error ? 'failed (' + floor.error + ')' : fmt(floor)}` +
            (floor.error || bare.error ? '' : `, ${(floor.mean / bare.mean).toFixed(2)}x bare`));
          for (const [kind, what] of [['grouped', 'bare contenteditable with the Live markup in block groups'],
            ['page', 'the page as the Live view left it, without its scripts']]) {
            const f = await measureFloor(browser, server, r.view, kind).catch(failed);
            console.log(`${what}, ${label}: ${f.error ? 'failed (' + f.error + ')' : fmt(f)}` +
              (f.error || bare.error ? '' : `, ${(f.mean / bare.mean).toFixed(2)}x bare`));
            if (f.profile) console.log(keyProfile.format(f.profile, CHARS - 1, f.mean));
          }
        }
        if (r.view && !floor.error) line += `, ${(r.keys.mean / floor.mean).toFixed(2)}x the bare contenteditable`;
        if (r.conversion !== null) line += `; conversion ${r.conversion.toFixed(1)} ms`;
        line += `; per key: script ${r.split.script.toFixed(1)} ms, style ${r.split.style.toFixed(1)} ms, layout ${r.split.layout.toFixed(1)} ms, ` +
          `all tasks ${r.split.task.toFixed(1)} ms`;
        console.log(line);
        if (r.profile) console.log(keyProfile.format(r.profile, CHARS - 1, r.keys.mean));
      }
    }
  } finally {
    await browser.close();
    await server.close();
  }
})();
