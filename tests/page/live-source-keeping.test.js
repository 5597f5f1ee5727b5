'use strict';
// The whole page in jsdom: a note shown in the Live view and converted back
// gives its Markdown byte for byte, and an edit rewrites only the blocks it
// touched, in whatever style the note was written.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage, PAGE_SCRIPTS } = require('../helpers/page-env');

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function openPage() {
  const page = createPage(PAGE_SCRIPTS, { indexHtml: true });
  const { window, document } = page;
  document.dispatchEvent(new window.Event('DOMContentLoaded'));
  for (let i = 0; i < 100 && document.getElementById('note-title-input').value === ''; i++) await wait(50);
  const byId = (id) => document.getElementById(id);
  const live = byId('preview-content');
  return {
    window, document, live,
    // Once the auto-save after the last edit stored the note.
    async close() {
      for (let i = 0; i < 200 && !/^Saved/.test(byId('save-text').textContent); i++) await wait(25);
      page.close();
    },
    // The note's text set in Raw, then Live shown.
    show(md) {
      byId('btn-mode-edit').click();
      const ta = byId('note-textarea');
      ta.value = md;
      ta.dispatchEvent(new window.Event('input'));
      byId('btn-mode-preview').click();
    },
    // What the Raw text holds once the Live view is left.
    raw() {
      live.dispatchEvent(new window.FocusEvent('blur'));
      return byId('note-textarea').value;
    },
    caretIn(node, offset) {
      const sel = window.getSelection();
      const r = document.createRange();
      r.setStart(node, offset);
      sel.removeAllRanges();
      sel.addRange(r);
    },
    key(key, extra = {}) {
      live.dispatchEvent(new window.KeyboardEvent('keydown', Object.assign({ key, bubbles: true, cancelable: true }, extra)));
    },
    // The web view's own editing of text: the node changed, then an input event.
    edit(text, change) {
      text.data = change(text.data);
      live.dispatchEvent(new window.InputEvent('input', { bubbles: true }));
    },
  };
}

function textOf(live, words) {
  const walker = live.ownerDocument.createTreeWalker(live, 4);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.includes(words)) return n;
  throw new Error('no text ' + words);
}

test('every CommonMark spec example shown in Live and converted back untouched is the input exactly', async () => {
  const page = await openPage();
  const { tests } = require('commonmark-spec');
  const changed = [];
  for (const { markdown, number } of tests) {
    const md = markdown.replace(/→/g, '\t');
    page.show(md);
    const back = page.live.__qorLiveSession.markdown();
    if (back !== md) changed.push(number + ': ' + JSON.stringify(md) + ' came back as ' + JSON.stringify(back));
  }
  assert.deepEqual(changed, []);
  await page.close();
});

// Styles other tools write, and the guides' own forms of the dialect.
const ELSEWHERE = [
  'Setext Title',
  '============',
  '',
  'Intro with a hard break  ',
  'on the next line.',
  '',
  '* star one',
  '* star two',
  '',
  '+ plus one',
  '+ plus two',
  '',
  '3. three',
  '4. four',
  '',
  '````md',
  '```js',
  'inner fence',
  '```',
  '````',
  '',
  '~~~',
  'tilde fence',
  '~~~',
  '',
  '    indented code line',
  '    $ npm install x',
  '',
  '- item with a lazy',
  'continuation line',
  '',
  '| Left | Right |',
  '| :--- | ---: |',
  '| a | b |',
  '',
  'Colours: @@red:red@@, ==yellow:yellow==, @@muted:grey@@.',
  '',
  'Middle paragraph for the edit.',
  '## Heading right under it',
  '',
  '',
  '> quoted',
  '>',
  '> lines',
  '',
  'Last paragraph.',
  '',
].join('\n');

// [name, edit, the block's text before, after]: the rest of the note keeps its bytes.
const EDITS = [
  ['a word typed at the end', (page) => page.edit(textOf(page.live, 'Last paragraph.'), (t) => t + ' word'),
    'Last paragraph.', 'Last paragraph. word'],
  ['a Backspace in the middle of a paragraph', (page) => page.edit(textOf(page.live, 'Middle paragraph'), (t) => t.replace('for the', 'fr the')),
    'Middle paragraph for the edit.', 'Middle paragraph fr the edit.'],
  ['an Enter at the end of a list item', (page) => {
    const t = textOf(page.live, 'star one');
    page.caretIn(t, t.data.length);
    page.key('Enter');
    page.window.getSelection().getRangeAt(0).insertNode(page.document.createTextNode('new'));
    page.live.dispatchEvent(new page.window.InputEvent('input', { bubbles: true }));
  }, '* star one\n* star two', '* star one\n* new\n* star two'],
];

test('an edit in the Live view rewrites only the block it touched', async (t) => {
  const page = await openPage();
  page.show(ELSEWHERE);
  assert.equal(page.raw(), ELSEWHERE, 'shown and left untouched');
  for (const [name, edit, before, after] of EDITS) {
    await t.test(name, () => {
      page.show(ELSEWHERE);
      edit(page);
      assert.equal(page.raw(), ELSEWHERE.replace(before, after));
    });
  }
  await page.close();
});

test('a block moved is written from the view; its old and new neighbours keep their Markdown', async () => {
  const page = await openPage();
  const md = '* one\n* two\n\nMoved paragraph.\n\n+ plus\n\n    code';
  page.show(md);
  const t = textOf(page.live, 'Moved');
  page.caretIn(t, 2);
  page.key('ArrowDown', { altKey: true });
  assert.equal(page.raw(), '* one\n* two\n\n+ plus\n\nMoved paragraph.\n\n    code');
  // Undo restores the view, and its blocks their Markdown.
  page.key('z', { ctrlKey: true });
  assert.equal(page.raw(), md);
  await page.close();
});

test('a paragraph after a list holding ">" lines keeps its indent, and with it its reading, on every round trip', async () => {
  const page = await openPage();
  const md = '1. item\n\n   > a\n   >\n   > b';
  page.show(md + '\n\nafter');
  // Edited: the paragraph is written from the view.
  page.edit(textOf(page.live, 'a'), (s) => s.replace('a', 'a2'));
  const once = page.raw();
  assert.equal(once, '1. item\n\n   > a2\n   >\n   > b\n\nafter');
  page.show(once);
  page.edit(textOf(page.live, 'after'), (s) => s + ' more');
  assert.equal(page.raw(), once + ' more');
  await page.close();
});
