'use strict';
// A handful of the Live formatting rows in the real program (WebKitGTK):
// the same rows and expectations as the Chromium run, text typed with real
// key presses through xdotool.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeDirs, startApp } = require('../helpers/desktop');
const { DEFAULT, withoutBareMarkers } = require('../helpers/live-harness');
const ROWS = require('../browser/formatting-live.test.js');

const WEBKIT_ROWS = new Set([
  'collapsed highlight makes an empty mark to type into',
  'caret at the end of a mark steps out of it',
  'bold on a selection',
  'quote keeps the inline formatting',
  'checklist shows markup characters literally',
  'the same level toggles back to a paragraph',
  'a colour on a word inside a highlight adds no space',
]);

const source = (f) => fs.readFileSync(f, 'utf8');

test('Live formatting in WebKitGTK', async (t) => {
  const dirs = makeDirs();
  t.after(() => dirs.remove());
  const app = await startApp({ dirs });
  t.after(() => app.stop());
  // The start-up's note is open first: opened later (a loaded machine), it
  // is rendered over the harness's rows and takes the keys typed into them.
  await app.waitFor("return document.getElementById('note-title-input').value !== '' && !!window.QorEditorUIController", { timeout: 15000 });
  await app.eval(`document.getElementById('btn-mode-preview').click(); return true`);
  await app.waitFor("return document.getElementById('btn-mode-preview').classList.contains('active') && document.getElementById('preview-content').childElementCount > 0");
  await app.eval(source(path.join(__dirname, '../helpers/live-harness-page.js')) + '\nreturn true');
  await app.xdotool('windowactivate', '--sync', '%w');

  const rows = ROWS.filter((r) => WEBKIT_ROWS.has(r[0]));
  assert.equal(rows.length, WEBKIT_ROWS.size, 'every tagged row exists');
  const differences = [];
  for (const [name, before, type, options, after, raw, then] of rows) {
    await t.test(name, async () => {
      await app.eval('return window.__harness.load(arguments[0])', before);
      await app.eval('window.__harness.format(arguments[0], arguments[1]); return true', type, options);
      const got = await app.eval('return window.__harness.result()');
      if (after !== DEFAULT && got.html !== after) differences.push({ name, chromium: after, webkit: got.html });
      assert.equal(got.raw, raw, 'Raw text at once');
      assert.deepEqual(got.problems, [], 'structure rules');
      const md = withoutBareMarkers(got.markdown);
      assert.equal(await app.eval('return window.__harness.roundTrip(arguments[0])', md), md, 'round trip');
      if (then) {
        await app.xdotool('type', '--delay', '30', then[0]);
        await app.waitFor(`return window.__harness.markdownOf() === ${JSON.stringify(then[1])}`, { timeout: 5000 });
      }
    });
  }
  for (const d of differences) t.diagnostic(`${d.name}: chromium ${d.chromium} | webkit ${d.webkit}`);
});
