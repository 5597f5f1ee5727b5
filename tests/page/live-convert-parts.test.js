'use strict';
// The Live view's conversion keeps each top-level block's Markdown (and its
// markup and text length) until the block changes. After any edit it must
// give what a whole conversion, innerHTML and a whole caret measure give.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { makeNote, rng } = require('../helpers/markdown-corpus');
const { CANONICAL_NOTES } = require('../helpers/markdown-roundtrip');

function livePage(md) {
  const { window, document } = createPage(['shared/markdown.js', 'shared/editor-core.js', 'shared/live-editor-engine.js']);
  const container = document.createElement('div');
  container.id = 'preview-content';
  const textarea = document.createElement('textarea');
  document.body.append(container, textarea);
  container.innerHTML = window.QorMarkdown.render(md);
  const session = window.QorLiveEditorEngine.createLiveSession({ previewContent: container, noteTextarea: textarea });
  const whole = () => window.QorMarkdown.htmlToMarkdown(container).replace(/\u200B/g, '');
  const converted = () => { session.commit(); return textarea.value; };
  return { window, document, container, session, whole, converted };
}

// Idle callbacks run by hand: each slice's deadline has room for `blocks`
// conversions (time left is asked once before each block).
function idleQueue(window) {
  let queue = [];
  window.requestIdleCallback = (fn) => { queue.push(fn); return queue.length; };
  window.cancelIdleCallback = () => { queue = []; };
  return {
    pending: () => queue.length,
    run(blocks) {
      const fns = queue;
      queue = [];
      let left = blocks;
      for (const fn of fns) fn({ didTimeout: false, timeRemaining: () => (left-- > 0 ? 10 : 0) });
    },
  };
}

test('the idle conversion ahead fills every block in slices, so that the next conversion converts none', () => {
  const live = livePage(makeNote(5, 3000));
  const idle = idleQueue(live.window);
  live.session.primeConversion();
  let slices = 0;
  while (idle.pending()) { idle.run(4); slices++; }
  const blocks = Array.from(live.container.childNodes);
  assert.ok(slices > blocks.length / 5, `the view was converted in ${slices} slices of at most 4 blocks`);
  // A block the conversion reads again would ask what kind of node it is.
  let read = 0;
  for (const b of blocks) {
    const type = b.nodeType;
    Object.defineProperty(b, 'nodeType', { configurable: true, get() { read++; return type; } });
  }
  const md = live.session.markdown();
  assert.equal(read, 0);
  for (const b of blocks) delete b.nodeType;
  assert.equal(md, live.whole());
});

// Edits the way typing, the key rules and the user's clicks change the view.
const EDITS = [
  function typeIntoText(r, { document, container }) {
    const walker = document.createTreeWalker(container, 4);
    const texts = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
    if (!texts.length) return;
    const t = texts[Math.floor(r() * texts.length)];
    const at = Math.floor(r() * (t.data.length + 1));
    const piece = ['x', ' ', '\u00A0', '\u200B', '|', '**', '', '&', '<b>'][Math.floor(r() * 9)];
    t.data = t.data.slice(0, at) + piece + t.data.slice(at + (r() < 0.3 ? 1 : 0));
  },
  function removeBlock(r, { container }) {
    const blocks = container.children;
    if (blocks.length) blocks[Math.floor(r() * blocks.length)].remove();
  },
  function insertParagraph(r, { document, container }) {
    const p = document.createElement('p');
    p.className = 'md-p';
    p.textContent = 'new ' + Math.floor(r() * 100);
    container.insertBefore(p, container.children[Math.floor(r() * (container.children.length + 1))] || null);
  },
  function moveBlockAndChangeIt(r, { container }) {
    const blocks = container.children;
    if (blocks.length < 2) return;
    const el = blocks[Math.floor(r() * blocks.length)];
    el.remove();
    el.append(' moved');
    container.insertBefore(el, blocks[Math.floor(r() * blocks.length)] || null);
  },
  function tickCheckbox(r, { window, container }) {
    const boxes = container.querySelectorAll('.md-task-checkbox');
    if (!boxes.length) return;
    const box = boxes[Math.floor(r() * boxes.length)];
    box.checked = !box.checked;
    box.dispatchEvent(new window.Event('change', { bubbles: true }));
  },
  function foldCallout(r, { container }) {
    const folds = container.querySelectorAll('details');
    if (folds.length) folds[Math.floor(r() * folds.length)].toggleAttribute('open');
  },
  function nestInBold(r, { document, container }) {
    const paras = container.querySelectorAll('p');
    if (!paras.length) return;
    const p = paras[Math.floor(r() * paras.length)];
    const b = document.createElement('strong');
    while (p.firstChild) b.appendChild(p.firstChild);
    p.appendChild(b);
  },
  // Enter inside a block: its tail becomes a block of its own.
  function splitBlock(r, { container }) {
    const blocks = container.children;
    if (!blocks.length) return;
    const el = blocks[Math.floor(r() * blocks.length)];
    const tail = el.cloneNode(false);
    const kids = Array.from(el.childNodes);
    for (const k of kids.slice(Math.floor(r() * (kids.length + 1)))) tail.appendChild(k);
    el.after(tail);
  },
  // Backspace at a block's start: the next block's content joins it.
  function joinWithNext(r, { container }) {
    const blocks = container.children;
    if (blocks.length < 2) return;
    const el = blocks[Math.floor(r() * (blocks.length - 1))];
    const next = el.nextElementSibling;
    while (next.firstChild) el.appendChild(next.firstChild);
    next.remove();
  },
  function turnSpacerIntoText(r, { container }) {
    const spacer = container.querySelector('.md-spacer-line');
    if (spacer) spacer.textContent = 'typed into a spacer';
  },
];

const NOTES = [
  ['a generated note', makeNote(31, 4000)],
  ['the canonical notes', CANONICAL_NOTES.join('\n\n\n')],
  ['fences, tables and callouts', '```js\nlet a = 1;\n\nlet b = 2;\n```\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\n' +
    '> [!TIP]- folded\n> one\n> two\n\n> quote\n> more\n\n1. one\n2. two\n   1. deep\n\n```\nplain\n```'],
  ['lists of mixed kinds', '- [ ] task\n  - note\n\n1. a\n  - b\n\n- x\n\n\n- [x] y\n\n> [!NOTE]+ t\n> b\n\n| a | b |\n| --- | --- |\n| 1 | 2 |'],
];

for (const [name, md] of NOTES) {
  test(`after random edits of ${name}, converting only changed blocks equals a whole conversion`, () => {
    const live = livePage(md);
    const r = rng(md.length);
    assert.equal(live.converted(), live.whole());
    for (let step = 0; step < 120; step++) {
      const edit = EDITS[Math.floor(r() * EDITS.length)];
      edit(r, live);
      // Sometimes two edits before one conversion, as typing within 250 ms does.
      if (r() < 0.3) continue;
      assert.equal(live.converted(), live.whole(), `step ${step} (${edit.name})`);
    }
  });

  test(`after random edits of ${name} with the idle conversion ahead in between, the result equals a whole conversion`, () => {
    const live = livePage(md);
    const idle = idleQueue(live.window);
    const r = rng(md.length + 3);
    for (let step = 0; step < 80; step++) {
      if (r() < 0.4) live.session.primeConversion();
      // A few slices, each with room for a few blocks.
      for (let s = Math.floor(r() * 3); s > 0; s--) idle.run(Math.floor(r() * 6));
      const edit = EDITS[Math.floor(r() * EDITS.length)];
      edit(r, live);
      if (r() < 0.3) continue;
      assert.equal(live.converted(), live.whole(), `step ${step} (${edit.name})`);
    }
  });

  test(`after random edits of ${name}, the kept markup and caret measure equal innerHTML and a whole measure`, () => {
    const live = livePage(md);
    const { window, document, container, session } = live;
    const r = rng(md.length + 7);
    // The container's edges and a few random places (each whole measure walks the view).
    const points = () => {
      const all = [];
      const walker = document.createTreeWalker(container, 5);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) all.push(n);
      const out = [[container, 0], [container, container.childNodes.length]];
      for (let i = 0; i < 3 && all.length; i++) {
        const n = all[Math.floor(r() * all.length)];
        out.push(n.nodeType === 3 ? [n, Math.floor(r() * (n.data.length + 1))] : [n, n.childNodes.length]);
      }
      return out;
    };
    const measure = (node, offset, label) => {
      const range = document.createRange();
      range.setStart(node, offset);
      window.getSelection().removeAllRanges();
      window.getSelection().addRange(range);
      assert.deepEqual(session.caretOffset(), window.QorEditorCore.getPreviewCaretOffset(container), label);
    };
    for (let step = 0; step < 40; step++) {
      const edit = EDITS[Math.floor(r() * EDITS.length)];
      edit(r, live);
      if (r() < 0.3) continue;
      assert.equal(session.markup(), container.innerHTML, `step ${step} (${edit.name})`);
      for (const [node, offset] of points()) measure(node, offset, `step ${step} (${edit.name}) at ${node.nodeName} ${offset}`);
      // Typing at the caret, measured after each key, as the history does.
      const walker = document.createTreeWalker(container, 4);
      const texts = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
      const t = texts[Math.floor(r() * texts.length)];
      if (!t) continue;
      for (let k = 0; k < 3; k++) {
        t.data += 'k';
        measure(t, t.data.length, `step ${step}: typing key ${k}`);
      }
    }
  });
}

test('blocks moved into block groups keep what they converted to; edits inside the groups convert, serialise and measure as a whole reading does', () => {
  // Four groups: the edits reach into the first three, the last stays as built.
  const live = livePage(makeNote(9, 12000));
  const { window, document, container, session } = live;
  const core = window.QorEditorCore;
  const md = session.markdown();
  const markup = container.innerHTML;
  session.regroup(() => container.replaceChildren(...core.wrapInBlockGroups(Array.from(container.childNodes), document)));
  assert.ok(container.children.length > 2 && Array.from(container.children).every((g) => core.isBlockGroup(g)));
  // A block the conversion reads again would ask what kind of node it is.
  const nodes = core.topLevelNodes(container);
  let read = 0;
  for (const b of nodes) {
    const type = b.nodeType;
    Object.defineProperty(b, 'nodeType', { configurable: true, get() { read++; return type; } });
  }
  assert.equal(session.markdown(), md);
  assert.equal(read, 0);
  for (const b of nodes) delete b.nodeType;
  assert.equal(session.markup(), markup);
  const measure = (node, offset, label) => {
    const range = document.createRange();
    range.setStart(node, offset);
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
    assert.deepEqual(session.caretOffset(), core.getPreviewCaretOffset(container), label);
  };
  const groups = () => Array.from(container.children);
  const edits = [
    ['typing in the second group', () => { const t = document.createTreeWalker(groups()[1], 4).nextNode(); t.data += ' typed'; }],
    ['a block removed from the first group', () => groups()[0].children[3].remove()],
    ['a paragraph put at a group\'s start', () => { const p = document.createElement('p'); p.className = 'md-p'; p.textContent = 'new'; groups()[2].prepend(p); }],
    ['a block moved to the group before', () => groups()[0].append(groups()[1].firstElementChild)],
    ['a block left in the view beside the groups', () => { const p = document.createElement('p'); p.className = 'md-p'; p.textContent = 'stray'; groups()[1].before(p); }],
  ];
  for (const [name, edit] of edits) {
    edit();
    assert.equal(live.converted(), live.whole(), name);
    const flat = document.createElement('div');
    for (const n of core.topLevelNodes(container)) flat.appendChild(n.cloneNode(true));
    assert.equal(session.markup(), flat.innerHTML, name);
    assert.equal(window.QorMarkdown.htmlToMarkdown(flat).replace(/\u200B/g, ''), live.whole(), name);
    const g = groups().find((n) => core.isBlockGroup(n) && n !== container.firstElementChild);
    const text = document.createTreeWalker(g, 4).nextNode();
    for (const [node, offset] of [[container, 0], [container, container.childNodes.length], [g, 0], [g, g.childNodes.length], [text, 1]]) {
      measure(node, offset, `${name} at ${node.nodeName} ${offset}`);
    }
  }
});
