'use strict';
// The converter's output is a fixed point of render-and-convert: whatever
// the renderer makes of a text, converting that rendering back gives
// Markdown that renders to markup converting to the same Markdown again, so
// a note never changes each time it is edited in the Live view.
// convert(render(convert(x))) = convert(x) on random mixes of markers,
// backslashes, backticks, brackets and words. Seeded: see tests/helpers/fuzz.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { fuzzRun } = require('../helpers/fuzz');

const { window, document } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;

// What the Live view writes back after showing x.
function trip(md) {
  const div = document.createElement('div');
  div.innerHTML = M.render(md);
  return M.htmlToMarkdown(div);
}
const letters = (s) => (s.match(/[a-z]+/g) || []).join('');

// Texts from real documents that drifted a little more on every edit.
const DRIFTED = [
  'The ev\\_\\* and eio\\_\\* methods and the **PATTERN\\_KEY\\_COMPARE** flag',
  '**PATTERN\\_KEY\\_COMPARE** and *TCLTK_* and* TCLTK_* and',
  '`(length * size_of_element) +\nbyte_offset` gives the end',
  'TCLTK_* and TK_LIBRARY are set',
];

test('the drifting texts settle after one edit', async (t) => {
  for (const md of DRIFTED) {
    await t.test(JSON.stringify(md), () => {
      const once = trip(md);
      assert.equal(trip(once), once);
      assert.equal(letters(once), letters(md), 'every letter kept, in order');
    });
  }
});

const PIECES = ['*', '*', '**', '_', '_', '__', '\\', '\\', '`', '`', '[', ']', '(', ')', ' ', ' ', ' ', '\n',
  'word', 'a', 'x_y', '~', '==', '||', '++', '^', '#', '!', '> ', '- ', '1. ', '|', '[[', ']]', '](', 'e.com/a_b'];

// Lone surrogates are left out: the test page's HTML parser (not a
// browser's) fails on some of their pairings.
const odd = (f) => f.text(4).replace(/[\ud800-\udfff]/g, '');

test('convert(render(convert(x))) = convert(x) on random marker soup', (t) => {
  const f = fuzzRun(t, 3000);
  for (let i = 0; i < f.cases; i++) {
    let x = '';
    for (let n = 1 + f.int(24); n > 0; n--) x += f.chance(0.15) ? odd(f) : f.pick(PIECES);
    const once = trip(x);
    const twice = trip(once);
    assert.equal(twice, once, `case ${i}: ${JSON.stringify(x)} gave ${JSON.stringify(once)}`);
  }
});
