'use strict';
// Formatting commands on the Live view, one row per case: before (caret
// markers) → command → Live markup with the caret and the Raw text at once.
// After each row: no zero-width space reaches the Raw text, the Markdown
// survives render-and-convert, and one undo takes back only the command.
const test = require('node:test');
const assert = require('node:assert/strict');
const { DEFAULT, startLiveHarness, withoutBareMarkers } = require('../helpers/live-harness');
const { p, np, ul, li, tasks, task, quote } = require('../helpers/live-fixtures');

const mark = (c, x) => `<mark class="md-mark md-mark-${c}" data-color="${c}">${x}</mark>`;
const ink = (c, x) => `<span class="md-color md-color-${c}" data-color="${c}">${x}</span>`;

// name | before | command | options | after | raw | then type (optional) → raw
const ROWS = [
  ['collapsed highlight makes an empty mark to type into', p('ab ‸'), 'highlight', { color: 'yellow' },
    p('ab ' + mark('yellow', '⟦{zw}⟧') + '{nb}'), 'ab', ['hi', 'ab ==hi==']],
  ['highlight a selection', p('say ⟦this⟧ now'), 'highlight', { color: 'green' },
    p('say ' + mark('green', '⟦this⟧') + ' now'), 'say ==green:this== now'],
  ['same colour on a whole mark dissolves it', p(mark('green', '⟦word⟧')), 'highlight', { color: 'green' },
    DEFAULT, 'word'],
  ['caret at the end of a mark steps out of it', p(mark('yellow', 'hi ‸') + 'x'), 'highlight', { color: 'yellow' },
    p(mark('yellow', 'hi') + '{nb}‸x'), '==hi== x', ['go', '==hi== gox']],
  ['forced colour at the end after a space starts a new run', p(ink('red', 'hot ‸')), 'fontColor', { color: 'blue', forceColor: true },
    p(ink('red', 'hot') + '{nb}' + ink('blue', '⟦{zw}⟧') + '{nb}'), '@@hot@@'],
  // Text follows the highlight: no spacer goes in after the new run (it was a second space).
  ['a colour on a word inside a highlight adds no space', p('make ' + mark('purple', '⟦this⟧') + ' bold please'), 'fontColor', { color: 'purple' },
    p('make ' + mark('purple', ink('purple', '⟦this⟧')) + ' bold please'), 'make ==purple:@@purple:this@@== bold please'],
  ['clear a selection across two runs', p('⟦' + ink('red', 'a') + ' ' + ink('blue', 'b') + '⟧'), 'fontColor', { color: 'clear' },
    DEFAULT, 'a b'],
  ['bold on a selection', p('a ⟦b⟧ c'), 'bold', {}, DEFAULT, 'a **b** c'],
  ['strike-through on a selection', p('⟦gone⟧'), 'strike', {}, DEFAULT, '~~gone~~'],
  ['inline code around a selection', p('run ⟦ls⟧'), 'code', {}, p('run <code class="md-inline-code">⟦ls⟧</code>{nb}'), 'run `ls`'],
  ['link around a selection', p('see ⟦docs⟧'), 'link', { url: 'https://example.org/' },
    p('see <a class="md-link" href="https://example.org/">⟦docs⟧</a>{nb}'), 'see [docs](https://example.org/)'],
  ['a dangerous address becomes harmless', p('x ‸'), 'link', { url: 'javascript:alert(1)', text: 'y' },
    DEFAULT, 'x y'],
  ['quote keeps the inline formatting', p('a <strong>bold</strong> <a class="md-link" href="https://e.org/">link</a>‸'), 'quote', {},
    DEFAULT, '> a **bold** [link](https://e.org/)'],
  ['quote of a list keeps the list', ul(li('one‸'), li('two')), 'quote', {}, DEFAULT, '> - one\n> - two'],
  ['a quote is left alone', quote(p('q‸')), 'quote', {}, quote(p('q‸')), '> q'],
  ['bullet turns the paragraph into an item', p('item‸'), 'bullet', {}, ul(li('item‸')), '- item'],
  ['bullet inside a list adds an item after', ul(li('a‸')), 'bullet', {}, ul(li('a'), li('‸<br>')), '- a\n-'],
  ['checklist shows markup characters literally', p('⟦&lt;b&gt;x&amp;⟧'), 'todo', {}, DEFAULT, '- [ ] <b>x&'],
  ['checklist inside a checklist adds an item after', tasks(task('a‸')), 'todo', {}, DEFAULT, '- [ ] a\n- [ ]'],
  ['divider after a block with text', p('x‸'), 'hr', {}, p('x') + '<hr class="md-hr">' + np, 'x\n\n---'],
  ['divider replaces an empty block', p('x') + p('‸<br>'), 'hr', {}, p('x') + '<hr class="md-hr">' + np, 'x\n\n---'],
  ['heading level on a paragraph', p('Ti‸tle'), 'h2', {}, '<h2 class="md-h2">Ti‸tle</h2>', '## Title'],
  ['the same level toggles back to a paragraph', '<h2 class="md-h2">Ti‸tle</h2>', 'h2', {}, p('Ti‸tle'), 'Title'],
  ['another level changes it', '<h2 class="md-h2">Ti‸tle</h2>', 'h4', {}, '<h4 class="md-h4">Ti‸tle</h4>', '#### Title'],
];

// Other tiers (the real program's engine) run the same rows.
module.exports = ROWS;

if (require.main === module) test('formatting commands in the Live view', async (t) => {
  const h = await startLiveHarness();
  t.after(() => h.close());
  for (const [name, before, type, options, after, raw, then] of ROWS) {
    await t.test(name, async () => {
      const errorsBefore = h.errors.length;
      const start = await h.load(before);
      await h.page.evaluate(([ty, o]) => window.__harness.format(ty, o), [type, options]);
      const got = await h.result();
      if (after !== DEFAULT) assert.equal(got.html, after, 'Live markup');
      assert.equal(got.raw, raw, 'Raw text at once');
      assert.ok(!got.raw.includes('\u200B'), 'no zero-width space in the Raw text');
      assert.deepEqual(got.problems, [], 'structure rules');
      assert.ok(got.autosaves.includes(true), 'saved at once');
      const md = withoutBareMarkers(got.markdown);
      assert.equal(await h.page.evaluate((m) => window.__harness.roundTrip(m), md), md, 'render-and-convert round trip');
      if (then) {
        await h.page.keyboard.type(then[0]);
        await h.page.clock.runFor(400);
        assert.equal((await h.result()).raw, then[1], 'typing after the command');
        await h.load(before);
        await h.page.evaluate(([ty, o]) => window.__harness.format(ty, o), [type, options]);
      }
      await h.page.keyboard.press('Control+z');
      assert.equal((await h.result()).plainHtml, start.html, 'one undo takes back the command');
      assert.deepEqual(h.errors.slice(errorsBefore), [], 'no page error');
    });
  }
});

if (require.main === module) test('toolbar states follow the Live selection', async (t) => {
  const h = await startLiveHarness();
  t.after(() => h.close());
  await h.page.evaluate(() => {
    for (const id of ['tool-bold', 'tool-highlight', 'tool-code']) {
      const b = document.createElement('button');
      b.id = id;
      document.body.appendChild(b);
    }
  });
  await h.page.evaluate(() => window.__harness.initFormatter());
  const cases = [
    ['bold inside a heading is off', '<h2 class="md-h2">Ti‸tle</h2>', { bold: false }],
    ['explicit bold inside a heading is on', '<h2 class="md-h2"><strong>Ti‸tle</strong></h2>', { bold: true }],
    ['highlight and code from the ancestors', p(mark('yellow', '<code class="md-inline-code">c‸</code>')), { highlight: true, code: true }],
  ];
  for (const [name, before, expected] of cases) {
    await h.load(before);
    const got = await h.page.evaluate(() => {
      window.QorEditorUIController.updateFormatToolbarUI();
      const on = (id) => document.getElementById(id).classList.contains('active');
      return { bold: on('tool-bold'), highlight: on('tool-highlight'), code: on('tool-code') };
    });
    for (const [k, v] of Object.entries(expected)) assert.equal(got[k], v, name + ': ' + k);
  }
});
