'use strict';
// The Live view's conversion keeps each top-level block's Markdown until the
// block changes. After any edit it must give what a whole conversion gives.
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
  return { window, document, container, whole, converted };
}

// Edits the way typing, the key rules and the user's clicks change the view.
const EDITS = [
  function typeIntoText(r, { document, container }) {
    const walker = document.createTreeWalker(container, 4);
    const texts = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
    if (!texts.length) return;
    const t = texts[Math.floor(r() * texts.length)];
    const at = Math.floor(r() * (t.data.length + 1));
    const piece = ['x', ' ', '\u00A0', '\u200B', '|', '**', ''][Math.floor(r() * 7)];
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
  function turnSpacerIntoText(r, { container }) {
    const spacer = container.querySelector('.md-spacer-line');
    if (spacer) spacer.textContent = 'typed into a spacer';
  },
];

const NOTES = [
  ['a generated note', makeNote(31, 4000)],
  ['the canonical notes', CANONICAL_NOTES.join('\n\n\n')],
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
}
