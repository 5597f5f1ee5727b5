'use strict';
// The incremental render (renderBlocks, then updateBlocks per edit) must give
// exactly what a full render of the edited text gives, and re-render only
// around the edit.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { makeNote, rng } = require('../helpers/markdown-corpus');
const { CANONICAL_NOTES } = require('../helpers/markdown-roundtrip');

const { window } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;

// Every construct whose boundaries an edit can move.
const STRUCTURED = [
  '# Title', '', 'Para one', 'para two | not a table', '', '```js', 'const a = 1;', '', '# not a heading', '```', '',
  '| a | b |', '| --- | :-: |', '| 1 | 2 |', '| 3 |', '', '- [ ] task one', '  subline', '- [x] task two', '  - bullet under',
  '1. first', '  a. letter', '2. second', '', '', '', '> [!TIP]- Folded', '> body', '> [!NOTE]', '> plain quote', '> more',
  '', '---', '* * *', 'text after', '\t- tab item', '- [ ] last task',
].join('\n');

// Pieces whose insertion opens, closes, splits or joins blocks.
const PIECES = ['```', '```js\n', '\n```\n', '\n', '\n\n', '\n\n\n', '|', '| x | y |\n| --- | --- |\n', '- [ ] ', '- [x] done\n',
  '> [!NOTE] ', '> ', '>', '# ', '1. ', '  ', '\t', '---\n', '\r\n', '* ', 'word', 'a', ' ', '  b. ', '#tag '];

function fullSegments(text) {
  return M.renderBlocks(text).segments;
}
const joined = (segments) => segments.map((s) => s.blocks.join('')).join('');

function randomEdit(r, text) {
  const at = Math.floor(r() * (text.length + 1));
  if (r() < 0.65 || text.length === 0) return text.slice(0, at) + PIECES[Math.floor(r() * PIECES.length)] + text.slice(at);
  const len = 1 + Math.floor(r() * 40);
  return text.slice(0, at) + text.slice(at + len);
}

const BASES = [
  ['structured note', STRUCTURED],
  ['generated note 1', makeNote(11, 2500)],
  ['generated note 2', makeNote(12, 2500)],
  ['canonical notes joined', CANONICAL_NOTES.join('\n\n')],
  ['empty text', ''],
];

for (const [name, base] of BASES) {
  test(`random edits of the ${name} render as a full render does`, () => {
    const r = rng(base.length + 7);
    const map = M.renderBlocks(base);
    let text = base;
    for (let step = 0; step < 150; step++) {
      text = randomEdit(r, text);
      M.updateBlocks(map, text);
      const full = fullSegments(text);
      // Same segments, counters and markup as a fresh render, not only the same joined markup.
      assert.deepEqual(JSON.parse(JSON.stringify(map.segments)), JSON.parse(JSON.stringify(full)),
        `step ${step}: ${JSON.stringify(text.slice(0, 200))}`);
      assert.equal(joined(map.segments), M.render(text));
    }
  });
}

test('a keystroke in a long note re-renders only the segment it lands in', () => {
  const base = makeNote(5, 100 * 1024);
  const map = M.renderBlocks(base);
  const segments = map.segments.length;
  const mid = base.indexOf('\n\nSo ', base.length >> 1) + 5;
  let text = base;
  for (const ch of 'typed') {
    text = text.slice(0, mid) + ch + text.slice(mid);
    const edit = M.updateBlocks(map, text);
    assert.ok(edit.added.length <= 2 && edit.removed.length <= 2, `re-rendered ${edit.added.length} of ${segments}`);
  }
  assert.equal(joined(map.segments), M.render(text));
  assert.equal(M.updateBlocks(map, text), null, 'no edit, nothing to do');
});

test('a checklist item added at the top renumbers the later items without re-rendering them', () => {
  const base = 'intro\n\n' + Array.from({ length: 50 }, (_, i) => `- [ ] task ${i}\n\npara ${i}`).join('\n\n');
  const map = M.renderBlocks(base);
  const text = '- [x] new\n\n' + base;
  const edit = M.updateBlocks(map, text);
  assert.equal(edit.taskShift, 1);
  assert.ok(edit.added.length <= 2, 'the later segments are kept');
  assert.equal(joined(map.segments), M.render(text));
  assert.match(joined(map.segments), /data-task-index="50"/);
});

test('opening a fence turns everything after it into code, and closing it gives the blocks back', () => {
  const base = 'a\n\n# h\n\n- [ ] t\n\n| x | y |\n| --- | --- |';
  const map = M.renderBlocks(base);
  const opened = 'a\n\n```\n' + base.slice(3);
  M.updateBlocks(map, opened);
  assert.equal(joined(map.segments), M.render(opened));
  assert.equal((joined(map.segments).match(/<pre /g) || []).length, 1);
  M.updateBlocks(map, base);
  assert.equal(joined(map.segments), M.render(base));
});
