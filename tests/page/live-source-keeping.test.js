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
    // A key, as the page sees it; answers whether a rule took it.
    key(key, extra = {}) {
      return !live.dispatchEvent(new window.KeyboardEvent('keydown', Object.assign({ key, bubbles: true, cancelable: true }, extra)));
    },
    // Text typed at the caret, as the web view sends it: beforeinput, then
    // (unless a handler took it) the text in the caret's node, then input.
    type(text) {
      for (const ch of text) {
        if (this.key(ch)) continue;
        const init = { bubbles: true, cancelable: true, inputType: 'insertText', data: ch };
        if (!live.dispatchEvent(new window.InputEvent('beforeinput', init))) continue;
        const range = window.getSelection().getRangeAt(0);
        let node = range.startContainer;
        let offset = range.startOffset;
        if (node.nodeType !== 3) {
          const made = document.createTextNode('');
          node.insertBefore(made, node.childNodes[offset] || null);
          node = made;
          offset = 0;
        }
        node.insertData(offset, ch);
        this.caretIn(node, offset + ch.length);
        live.dispatchEvent(new window.InputEvent('input', { bubbles: true, inputType: 'insertText', data: ch }));
      }
    },
    // Backspace at the caret, the web view deleting the character before it.
    backspace() {
      if (this.key('Backspace')) return;
      const init = { bubbles: true, cancelable: true, inputType: 'deleteContentBackward' };
      if (!live.dispatchEvent(new window.InputEvent('beforeinput', init))) return;
      const range = window.getSelection().getRangeAt(0);
      range.startContainer.deleteData(range.startOffset - 1, 1);
      this.caretIn(range.startContainer, range.startOffset - 1);
      live.dispatchEvent(new window.InputEvent('input', { bubbles: true, inputType: 'deleteContentBackward' }));
    },
    // Typed into the text holding `words`, `at` characters into it (at its end by default).
    typeIn(words, text, at) {
      const node = textOf(live, words);
      this.caretIn(node, at === undefined ? node.data.indexOf(words) + words.length : node.data.indexOf(words) + at);
      this.type(text);
    },
    // Raw mode, the whole text selected and another pasted over it, then Live.
    pasteInRaw(md) {
      byId('btn-mode-edit').click();
      const ta = byId('note-textarea');
      ta.focus();
      ta.select();
      const init = { bubbles: true, cancelable: true, inputType: 'insertFromPaste', data: null };
      if (ta.dispatchEvent(new window.InputEvent('beforeinput', init))) {
        ta.setRangeText(md, 0, ta.value.length, 'end');
        ta.dispatchEvent(new window.InputEvent('input', { bubbles: true, inputType: 'insertFromPaste' }));
      }
      byId('btn-mode-preview').click();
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
  ['a word typed at the end', (page) => page.typeIn('Last paragraph.', ' word'),
    'Last paragraph.', 'Last paragraph. word'],
  ['a Backspace in the middle of a paragraph', (page) => {
    page.typeIn('Middle paragraph fo', '', 'Middle paragraph fo'.length);
    page.backspace();
  }, 'Middle paragraph for the edit.', 'Middle paragraph fr the edit.'],
  ['an Enter at the end of a list item', (page) => {
    page.typeIn('star one', '');
    assert.ok(page.key('Enter'));
    page.type('new');
  }, '* star one\n* star two', '* star one\n* new\n* star two'],
];

// Each row's edit made on the note freshly shown: the Raw text is the note
// with only the row's text changed.
async function checkEdits(t, note, edits) {
  const page = await openPage();
  page.show(note);
  assert.equal(page.raw(), note, 'shown and left untouched');
  for (const [name, edit, before, after] of edits) {
    await t.test(name, () => {
      assert.ok(note.includes(before), 'the note holds ' + JSON.stringify(before));
      page.show(note);
      edit(page);
      assert.equal(page.raw(), note.replace(before, after));
    });
  }
  await page.close();
}

test('an edit in the Live view rewrites only the block it touched', (t) => checkEdits(t, ELSEWHERE, EDITS));

// Forms other writers use inside blocks.
const FORMS = require('../fixtures/source-forms');

// [name, edit, the text it changes, what that text becomes]
const FORM_EDITS = [
  ['a word in a paragraph holding _ and __ runs', (page) => page.typeIn('Intro', ' word'),
    'Intro paragraph', 'Intro word paragraph'],
  ['a word inside an _ run', (page) => page.typeIn('emphasis', 's'), '_emphasis_', '_emphasiss_'],
  ['a word in a * item', (page) => page.typeIn('star two', ' more'), '* star two', '* star two more'],
  ['Enter in the middle of a * item holding an _ run', (page) => {
    page.typeIn('split here', '');
    assert.ok(page.key('Enter'));
    page.type('new');
  }, '* split here _and_ there', '* split here\n* new _and_ there'],
  ['Enter at the end of a + item', (page) => {
    page.typeIn('plus one', '');
    assert.ok(page.key('Enter'));
    page.type('new');
  }, '+ plus one\n', '+ plus one\n+ new\n'],
  ['a word in a list numbered 1. throughout', (page) => page.typeIn('one again', ' x'), '1. one again', '1. one again x'],
  ['Enter in a list numbered 1. throughout', (page) => {
    page.typeIn('one again', '');
    assert.ok(page.key('Enter'));
    page.type('new');
  }, '1. one again\n', '1. one again\n1. new\n'],
  ['a word in a list starting from 14', (page) => page.typeIn('fifteen', '!'), '15. fifteen', '15. fifteen!'],
  ['a box ticked', (page) => {
    const box = textOf(page.live, 'open two').parentNode.closest('li').querySelector('input[type="checkbox"]');
    box.click();
  }, '* [ ] open two', '* [x] open two'],
  ['a word in a padded table cell', (page) => page.typeIn('kiwi', 's'), '| kiwi  |', '| kiwis  |'],
  ['a code line after blank lines', (page) => page.typeIn('code after blank lines', '!'), 'blank lines\n```', 'blank lines!\n```'],
  ['a four-backtick fence', (page) => page.typeIn('inner', '2'), 'inner\n', 'inner2\n'],
  ["a word in an item's indented paragraph", (page) => page.typeIn('Second paragraph of the item.', ' more'),
    '    Second paragraph of the item.', '    Second paragraph of the item. more'],
  ['a word in a paragraph holding tabs', (page) => page.typeIn('Tab', 's', 3), 'Tab\tin', 'Tabs\tin'],
];

test('an edit inside a block keeps the Markdown of the items, rows, lines and runs it did not change', (t) => checkEdits(t, FORMS, FORM_EDITS));

test('two notes sharing a paragraph: a Live edit, then the other pasted over the Raw text, shows and keeps only the other', async () => {
  const page = await openPage();
  const first = 'Shared opening paragraph.\n\n* first note item\n\nFirst note end.';
  const second = 'Shared opening paragraph.\n\n+ second note item\n\nSecond note end.';
  page.show(first);
  page.typeIn('opening', ' TYPED');
  assert.equal(page.raw(), first.replace('opening', 'opening TYPED'));
  page.pasteInRaw(second);
  assert.equal(page.live.textContent.includes('TYPED'), false, 'the Live view shows the pasted note');
  page.typeIn('Second note end.', ' more');
  assert.equal(page.raw(), second + ' more');
  await page.close();
});

// A paragraph before or after each example, typed into: the example keeps its bytes.
test('a word typed next to each CommonMark spec example leaves the example byte for byte', async () => {
  const page = await openPage();
  const { tests } = require('commonmark-spec');
  const changed = [];
  for (const { markdown, number } of tests) {
    const example = markdown.replace(/→/g, '\t').replace(/\n$/, '');
    const md = 'Before paragraph.\n\n' + example + '\n\nAfter paragraph.';
    page.show(md);
    // An example that runs on (an open fence) takes the paragraph after it in.
    const own = (words) => {
      const p = textOf(page.live, words).parentNode;
      return p.localName === 'p' && p.parentNode === page.live && p.textContent === words;
    };
    const words = number % 2 && own('After paragraph.') ? 'After paragraph.' : 'Before paragraph.';
    page.typeIn(words, ' word', words.length - 1);
    const want = words === 'After paragraph.' ? md.replace(/After paragraph\.$/, 'After paragraph word.') : md.replace('Before paragraph.', 'Before paragraph word.');
    const back = page.raw();
    if (back !== want) changed.push(number + ': ' + JSON.stringify(example) + ' came back as ' + JSON.stringify(back));
  }
  assert.deepEqual(changed, []);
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
  page.typeIn('a', '2');
  const once = page.raw();
  assert.equal(once, '1. item\n\n   > a2\n   >\n   > b\n\nafter');
  page.show(once);
  page.typeIn('after', ' more');
  assert.equal(page.raw(), once + ' more');
  await page.close();
});
