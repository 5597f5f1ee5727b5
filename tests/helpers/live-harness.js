'use strict';
// The Live key-rule harness: a table of rows, each
//   [name, before, keys, after, raw, taken, undo]
// before: Live markup with caret markers (‸, ⟦ ⟧, <!--‸-->, {zw}, {nb}) or
//         'md:' and Markdown holding a ‸;
// keys:   key names separated by spaces (Enter, Shift+Tab, Space, ...),
//         text to type in «guillemets» and Paste (a paste of opts.paste);
// after:  the serialized Live markup with the caret, or DEFAULT (not compared);
// raw:    the Raw text right after the keys, or null (unchanged until the
//         250 ms synchronisation);
// taken:  whether the last key's default was prevented;
// undo:   true when one undo must restore the state before the last key;
// opts:   optional { drops: [words the keys delete or rewrite], stale: true when the Raw
//         text rightly lags until the next commit, slash: 'preview' to open
//         the slash menu (without items) for the row, roundTrip: false
//         where the dialect itself reads the Markdown back otherwise,
//         paste: { 'text/plain': …, 'text/html': … } the clipboard of Paste,
//         remoteImages: true when the note shows images from elsewhere, which
//         fail to load here }.
// After every row: the Raw text equals the converter's output once the timers
// ran, the Markdown survives render-and-convert, no word is lost and the
// structure rules hold.
const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, watchErrors } = require('./browser');
const { pauseClock } = require('./page-session');
const { EDITOR_UI_SCRIPTS } = require('./page-env');

const DEFAULT = Symbol('engine default');
const HARNESS_PAGE_JS = fs.readFileSync(path.join(__dirname, 'live-harness-page.js'), 'utf8');

const HARNESS_HTML = `<!doctype html>
<html><head><meta charset="utf-8"><title>Live harness</title></head>
<body>
<textarea id="note-textarea"></textarea>
<div id="slash-command-menu" class="slash-command-menu hidden"><div class="slash-command-header"></div><div id="slash-command-list"></div></div>
<div class="editor-body-container">
<div id="preview-content" class="md-preview-content" contenteditable="true"></div>
</div>
<script src="/shared/dialog-layer.js"></script>
<script src="/shared/pointer-guard.js"></script>
<script src="/shared/markdown.js"></script>
<script src="/shared/editor-core.js"></script>
<script src="/shared/slash-commands.js"></script>
<script src="/shared/live-editor-engine.js"></script>
${EDITOR_UI_SCRIPTS.map((s) => '<script src="/' + s + '"></script>').join('\n')}
<script src="/live-harness-page.js"></script>
</body></html>`;

function parseKeys(keys) {
  const steps = [];
  const re = /«([^»]*)»|(\S+)/g;
  let m;
  while ((m = re.exec(keys))) steps.push(m[1] !== undefined ? { type: m[1] } : { press: m[2] });
  return steps;
}

// Words of a Markdown text, lower-cased, without ordered-list numbers
// (renumbering rewrites them).
function words(text) {
  const t = String(text || '').replace(/^(\s*)\d+\.(?=\s|$)/gm, '$1').toLowerCase();
  return t.match(/[\p{L}\p{N}]+/gu) || [];
}

// w in hay with at most `slack` characters typed into it.
function holds(hay, w, slack) {
  for (let i = hay.indexOf(w[0]); i >= 0; i = hay.indexOf(w[0], i + 1)) {
    let k = 0;
    for (let j = i; j < hay.length && j - i < w.length + slack && k < w.length; j++) if (hay[j] === w[k]) k++;
    if (k === w.length) return true;
  }
  return false;
}

// Over letters and digits alone, so a word that a key split in two, moved
// elsewhere or had text typed into is not lost.
function lostWords(beforeWords, after, slack = 0) {
  const hay = words(after).join('');
  return beforeWords.filter((w) => !holds(hay, w, slack));
}

// An empty item at the end of a list reads back as another kind (a bare
// marker): give such lines a word so the round trip tests the structure.
function withoutBareMarkers(md) {
  return md.replace(/^(\s*)(- \[[ x]\]|-|\d+\.) ?$/gm, '$1$2 x');
}

// A row runs against a driver: the page's harness in some engine, with
//   ready, errors, load(before), setSlashMenu(source), keys(steps), result(),
//   settle() (the synchronisation and the history burst have run),
//   roundTrip(md), undo(), and exact: true where time is the fake clock's,
//   so the Raw text before the synchronisation, the markup and undo are
//   compared; elsewhere markup differences are kept in `differences`.

/**
 * Opens the harness page in a fresh context of the file's Chromium (see
 * browser.js); close() ends that context and the page's server.
 */
async function startLiveHarness() {
  const server = await startServer({
    '/harness.html': HARNESS_HTML,
    '/favicon.ico': '',
    '/live-harness-page.js': HARNESS_PAGE_JS,
  });
  let browser = null;
  try {
    browser = await launchBrowser();
    const page = await browser.context.newPage();
    const errors = watchErrors(page);
    await page.clock.install();
    await page.goto(server.url + '/harness.html');
    // Time stands still: only runFor moves the 250 ms and 350 ms timers.
    await pauseClock(page);
    const ready = await page.evaluate(() => window.__harness.markdownReady());
    return harnessDriver(page, errors, ready, async () => { await browser.close(); await server.close(); });
  } catch (err) {
    if (browser) await browser.close();
    await server.close();
    throw err;
  }
}

function harnessDriver(page, errors, ready, close) {
  return {
    page,
    errors,
    ready,
    exact: true,
    load: (before) => page.evaluate((b) => window.__harness.load(b), before),
    setSlashMenu: (source) => page.evaluate((s) => window.__harness.setSlashMenu(!!s, s || null), source),
    async keys(keys) {
      for (const step of typeof keys === 'string' ? parseKeys(keys) : keys) {
        if (step.paste) await page.evaluate((d) => window.__harness.paste(d), step.paste);
        else if (step.type !== undefined) await page.keyboard.type(step.type);
        else await page.keyboard.press(step.press);
      }
    },
    result: () => page.evaluate(() => window.__harness.result()),
    settle: () => page.clock.runFor(400),
    roundTrip: (md) => page.evaluate((m) => window.__harness.roundTrip(m), md),
    undo: () => page.keyboard.press('Control+z'),
    close,
  };
}

/** Runs one row and its after-row checks; t is the row's test context. */
async function runRow(h, row, t) {
  const [name, before, keys, after, raw, taken, undo, opts = {}] = row;
  if (before.startsWith('md:') && !h.ready.renderer) { t.skip('the Markdown renderer has not landed'); return; }
  const errorsBefore = h.errors.length;
  const start = await h.load(before);
  await h.setSlashMenu(opts.slash || null);
  // Undo takes back the last key's action: keys typed before it are a step of their own.
  const steps = parseKeys(keys).map((s) => (s.press === 'Paste' ? { paste: opts.paste || {} } : s));
  await h.keys(steps.slice(0, -1));
  const beforeLast = steps.length > 1 ? (await h.result()).plainHtml : start.html;
  await h.keys(steps.slice(-1));
  const got = await h.result();
  if (after !== DEFAULT) {
    if (h.exact) assert.equal(got.html, after, 'Live markup after the keys');
    else if (got.html !== after) h.differences.push({ name, expected: after, got: got.html });
  }
  assert.equal(got.taken, taken, 'key taken');
  if (h.ready.converter) {
    if (raw !== null) assert.equal(got.raw, raw, 'Raw text right after the keys');
    else if (h.exact) assert.equal(got.raw, start.markdown, 'Raw text unchanged until the synchronisation');
  }
  assert.deepEqual(got.problems, [], 'structure rules');
  await h.settle();
  const settled = await h.result();
  if (h.ready.converter) {
    if (!opts.stale) assert.equal(settled.raw, settled.markdown, 'Raw text equals the converted Live view');
    const md = withoutBareMarkers(settled.markdown);
    const back = opts.roundTrip === false ? null : await h.roundTrip(md);
    if (back !== null) assert.equal(back, md, 'render-and-convert round trip');
    const typed = steps.flatMap((s) => words(s.type));
    const drops = (opts.drops || []).map((w) => w.toLowerCase());
    const kept = words(start.markdown).filter((w) => !drops.includes(w));
    const slack = typed.join('').length;
    assert.deepEqual(lostWords(kept, settled.markdown, slack), [], 'no word present before was lost');
    assert.deepEqual(lostWords(typed.filter((w) => !drops.includes(w)), settled.markdown), [], 'no word typed was lost');
  }
  if (undo && h.exact) {
    await h.undo();
    const undone = await h.result();
    assert.equal(undone.plainHtml, beforeLast, 'one undo restores the state before the last key');
  }
  const offline = (e) => opts.remoteImages && e.startsWith('Failed to load resource');
  assert.deepEqual(h.errors.slice(errorsBefore).filter((e) => !offline(e)), [], 'no page error');
}

// The row groups of a file share one harness page: each row loads its own
// state. The first group opens it; it is closed when the file ends.
let rowsHarness = null;
let rowsHook = false;
const harnessForRows = () => {
  if (!rowsHarness) rowsHarness = startLiveHarness().catch((err) => { rowsHarness = null; throw err; });
  return rowsHarness;
};
async function closeRowsHarness() {
  const opening = rowsHarness;
  rowsHarness = null;
  const h = opening && await opening.catch(() => null);
  if (h) await h.close();
}

/** Registers one subtest per row; the rows of every group share one harness page. */
function liveRows(test, title, rows) {
  // Groups are registered while the file loads: this hook is the file's.
  if (!rowsHook) { rowsHook = true; test.after(closeRowsHarness); }
  test(title, async (t) => {
    const h = await harnessForRows();
    if (!h.ready.converter) t.diagnostic('the converter has not landed: Markdown columns not checked');
    for (const row of rows) {
      await t.test(row[0], (tt) => runRow(h, row, tt));
    }
  });
}

/**
 * The row groups of a test file, kept on module.exports so that other tiers
 * (the real program's engine) can run the same rows; registered as tests
 * only when the file itself is the one run.
 */
function rowGroups(mod) {
  const groups = [];
  mod.exports = groups;
  return (title, rows) => {
    groups.push({ title, rows });
    if (require.main === mod) liveRows(require('node:test'), title, rows);
  };
}

module.exports = { DEFAULT, startLiveHarness, runRow, liveRows, rowGroups, parseKeys, words, lostWords, withoutBareMarkers, HARNESS_HTML };
