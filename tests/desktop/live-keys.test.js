'use strict';
// A handful of the Live key-rule rows in the real program (WebKitGTK), with
// real key presses through xdotool: the same rows, before-states and
// expectations as the Chromium run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp, sleep } = require('../helpers/desktop');
const { DEFAULT, parseKeys, lostWords, words, withoutBareMarkers } = require('../helpers/live-harness');

const enterGroups = require('../browser/live-enter.test.js');
const shortcutGroups = require('../browser/live-shortcuts.test.js');

// The tagged rows: one per block kind, both caret forms, a shortcut that keeps markup.
const WEBKIT_ROWS = new Set([
  'line end adds a line break',
  'empty line splits the paragraph',
  'empty paragraph becomes a spacer',
  '--- becomes a divider',
  'bold in a paragraph splits it',
  'bold in a callout title keeps the title',
  'code: Ctrl+Enter leaves',
  'code: line break mid-line',
  'table: last row appends a row',
  'checklist: blank at level 0 in the middle leaves',
  'bullet: Shift+Enter adds a subline',
  '### before text: heading 3 holding it',
  'inline formatting and link addresses are kept',
  'middle item: three lists',
  'Tab indents one level',
  'Shift+Tab at level 0 puts the text after the list',
]);

const XKEYS = { Enter: 'Return', Space: 'space', Backspace: 'BackSpace', Control: 'ctrl', Shift: 'shift', Tab: 'Tab' };
const xkey = (name) => name.split('+').map((k) => XKEYS[k] || k).join('+');

const SRC = path.resolve(__dirname, '../../src/shared');
const source = (f) => fs.readFileSync(f, 'utf8');

test('Live key rules in WebKitGTK', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());

  // The page's current engine and the harness's fake page around the Live view.
  await app.waitFor('return !!document.getElementById("preview-content")');
  await app.eval(`document.getElementById('btn-mode-preview') && document.getElementById('btn-mode-preview').click(); return true`);
  for (const file of [path.join(SRC, 'editor-core.js'), path.join(SRC, 'live-editor-engine.js'),
    path.join(__dirname, '../helpers/live-harness-page.js')]) {
    await app.eval(source(file) + '\nreturn true');
  }
  await app.xdotool('windowactivate', '--sync', '%w');

  const rows = [...enterGroups, ...shortcutGroups].flatMap((g) => g.rows).filter((r) => WEBKIT_ROWS.has(r[0]));
  assert.equal(rows.length, WEBKIT_ROWS.size, 'every tagged row exists');
  const differences = [];
  for (const [name, before, keys, after, raw, taken, , opts = {}] of rows) {
    await t.test(name, async () => {
      const start = await app.eval('return window.__harness.load(arguments[0])', before);
      for (const step of parseKeys(keys)) {
        if (step.type !== undefined) await app.xdotool('type', '--delay', '30', step.type);
        else await app.xdotool('key', '--clearmodifiers', xkey(step.press));
      }
      await sleep(150);
      const got = await app.eval('return window.__harness.result()');
      if (after !== DEFAULT && got.html !== after) differences.push({ name, chromium: after, webkit: got.html });
      assert.equal(got.taken, taken, 'key taken');
      assert.deepEqual(got.problems, [], 'structure rules');
      if (raw !== null) assert.equal(got.raw, raw, 'Raw text right after the keys');
      await sleep(400);
      const settled = await app.eval('return window.__harness.result()');
      if (!opts.stale) assert.equal(settled.raw, settled.markdown, 'Raw text equals the converted Live view');
      const back = await app.eval('return window.__harness.roundTrip(arguments[0])', withoutBareMarkers(settled.markdown));
      if (back !== null) assert.equal(back, withoutBareMarkers(settled.markdown), 'round trip');
      const typed = parseKeys(keys).map((s) => s.type || '').join('');
      assert.deepEqual(lostWords(words(start.markdown), settled.markdown, typed.length), [], 'no word lost');
    });
  }
  // The markup may differ where the engines place the caret differently; the
  // Markdown may not. Differences are listed for the record.
  for (const d of differences) t.diagnostic(`${d.name}: chromium ${d.chromium} | webkit ${d.webkit}`);
});
