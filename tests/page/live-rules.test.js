'use strict';
// Pure parts of the Live rules: the key chain's order, the block-prefix
// grammar, ordered-list numbering, the caret measure and the Live history.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');

const page = () => createPage(['shared/editor-core.js', 'shared/live-editor-engine.js']);

test('the key chain runs its steps in the documented order', () => {
  const { window } = page();
  assert.deepEqual(Array.from(window.QorLiveEditorEngine.KEY_RULE_NAMES), [
    'composition', // input methods first, so no rule acts on a composing key
    'snapshotPositions', 'atomBeside', 'blockBoundary', 'slashMenu', 'blockMove',
    'atomSelectionDelete', 'atomAcrossWhitespace', 'enter', 'backspace', 'styledRunArrowRight',
    'tableKeys', 'codeTab', 'listTab', 'secondSpace', 'blockShortcut', 'calloutKeys',
    'spoilerKeys', 'codeBlockKeys', 'styledRunStepOut', 'calloutHeaderEnter', 'tableAndLabelBackspace',
    'itemJoinDelete',
  ]);
  assert.deepEqual(Array.from(window.QorEditorCore.ENTER_RULE_NAMES), [
    'wrapper', 'tableCell', 'codeBlock', 'styledRun', 'heading', 'callout', 'blockquote', 'checklistItem', 'listItem', 'paragraph',
  ]);
});

test('block-prefix grammar', () => {
  const { window } = page();
  const parse = (t) => JSON.parse(JSON.stringify(window.QorEditorCore.parseAutoFormatPrefix(t)));
  const cases = [
    ['#', { type: 'heading', level: 1 }],
    ['######', { type: 'heading', level: 6 }],
    ['#######', null],
    ['#a', null],
    ['```', { type: 'code', lang: '' }],
    ['```py', { type: 'code', lang: 'py' }],
    ['```c++', null],
    ['[!note]', { type: 'callout', calloutType: 'NOTE', fold: '' }],
    ['> [!Warning]-', { type: 'callout', calloutType: 'WARNING', fold: '-' }],
    ['>[!tip]+', { type: 'callout', calloutType: 'TIP', fold: '+' }],
    ['[!NOTE] x', null],
    ['>', { type: 'quote' }],
    ['>>', null],
    ['[ ]', { type: 'todo', checked: false }],
    ['[]', { type: 'todo', checked: false }],
    ['[x]', { type: 'todo', checked: true }],
    ['- [X]', { type: 'todo', checked: true }],
    ['*\u00A0[\u00A0]', { type: 'todo', checked: false }],
    ['[y]', null],
    ['-', { type: 'bullet' }],
    ['+', { type: 'bullet' }],
    ['1.', { type: 'numbered', start: 1 }],
    ['42.', { type: 'numbered', start: 42 }],
    ['1)', null],
    ['---', { type: 'divider' }],
    ['***', { type: 'divider' }],
    ['_ _ _', { type: 'divider' }],
    ['--', null],
    ['', null],
    ['text', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parse(text), want, JSON.stringify(text));
});

test('a whole block text reads as a prefix and the rest of its line, first kind that fits and is allowed', () => {
  const { window } = page();
  const parse = (t, allowed) => JSON.parse(JSON.stringify(window.QorEditorCore.parseBlockPrefixLine(t, allowed)));
  const cases = [
    ['# Title', { prefix: { type: 'heading', level: 1 }, rest: 'Title' }],
    ['#Title', null],
    ['```py  ', { prefix: { type: 'code', lang: 'py' }, rest: '' }],
    ['```py x', null],
    ['> [!note]- Watch out', { prefix: { type: 'callout', calloutType: 'NOTE', fold: '-' }, rest: 'Watch out' }],
    ['[!TIP]', { prefix: { type: 'callout', calloutType: 'TIP', fold: '' }, rest: '' }],
    ['>quoted', { prefix: { type: 'quote' }, rest: 'quoted' }],
    ['[ ]done', { prefix: { type: 'todo', checked: false }, rest: 'done' }],
    ['- [x] a\nb', { prefix: { type: 'todo', checked: true }, rest: 'a\nb' }],
    ['- - -', { prefix: { type: 'bullet' }, rest: '- -' }], // the bullet form comes before the divider
    [' --- ', { prefix: { type: 'divider' }, rest: '' }],
    ['3.\u00A0three', { prefix: { type: 'numbered', start: 3 }, rest: 'three' }],
    ['plain', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parse(text), want, JSON.stringify(text));
  // A refused kind leaves the text to the later ones.
  assert.deepEqual(parse('> [!note] x', (type) => type !== 'callout'), { prefix: { type: 'quote' }, rest: '[!note] x' });
  assert.equal(parse('- item', (type) => type !== 'bullet'), null);
});

test('ordered lists number per level; sublines count nothing; other lists are left alone', () => {
  const { window, document } = page();
  const list = (tag, classes) => {
    const el = document.createElement(tag);
    el.innerHTML = classes.map((c) => `<li class="${c}">x</li>`).join('');
    window.QorEditorCore.renumberOrderedList(el);
    return Array.from(el.children).map((li) => (li.hasAttribute('value') ? li.value : null));
  };
  assert.deepEqual(list('ol', ['md-oli', 'md-oli md-indent-1', 'md-oli md-indent-1', 'md-oli', 'md-oli md-indent-1']), [1, 1, 2, 2, 1]);
  assert.deepEqual(list('ol', ['md-oli', 'md-list-subline', 'md-oli']), [1, null, 2]);
  assert.deepEqual(list('ol', ['md-oli md-indent-2', 'md-oli md-indent-1', 'md-oli md-indent-2']), [1, 1, 1]);
  assert.deepEqual(list('ul', ['md-li', 'md-li']), [null, null]);
});

test('caret offsets count text across nodes; placing lands at the end of the earlier node', () => {
  const { window, document } = page();
  const c = document.createElement('div');
  c.innerHTML = '<p>ab</p><p>cd</p>';
  document.body.appendChild(c);
  const core = window.QorEditorCore;
  window.getSelection().collapse(c.lastChild.firstChild, 0);
  assert.deepEqual({ ...core.getPreviewCaretOffset(c) }, { start: 2, end: 2 });
  core.setPreviewCaretOffset(c, 2);
  const sel = window.getSelection();
  assert.equal(sel.anchorNode, c.firstChild.firstChild);
  assert.equal(sel.anchorOffset, 2);
  core.setPreviewCaretOffset(c, { start: 10, end: 10 });
  assert.equal(sel.anchorNode, c);
  assert.equal(sel.anchorOffset, 2);
});

test('the Live history merges a burst, ignores an unchanged push and bounds its stacks', async () => {
  const { window } = page();
  const h = window.QorEditorCore.createLiveHistoryManager({ limit: 3, debounceMs: 20 });
  h.init('a', '', null);
  assert.equal(h.push('a', '', true, { start: 1, end: 1 }), false);
  h.push('ab', '', false);
  h.push('abc', '', false);
  await new Promise((r) => setTimeout(r, 40));
  assert.equal(h.undo('abc', '', null).html, 'a', 'the burst is one step');
  assert.equal(h.canUndo(), false);
  assert.equal(h.redo('a', '', null).html, 'abc');
  for (const s of ['1', '2', '3', '4', '5']) h.push(s, '', true);
  let n = 0;
  while (h.undo('x', '', null)) n += 1;
  assert.equal(n, 3, 'at most `limit` entries');
});

test('the Live history reads markup given as a function only when a burst starts and ends', async () => {
  const { window } = page();
  const h = window.QorEditorCore.createLiveHistoryManager({ debounceMs: 20 });
  let html = 'a';
  let reads = 0;
  const read = () => { reads += 1; return html; };
  h.init('a', '', null);
  assert.equal(h.push(read, '', false), false, 'an unchanged view opens no burst');
  for (const ch of 'bcd') { html += ch; h.push(read, '', false); }
  assert.equal(reads, 2, 'the pushes inside the burst read nothing');
  html += 'e';
  await new Promise((r) => setTimeout(r, 40));
  assert.equal(reads, 3);
  assert.equal(h.undo('abcde', '', null).html, 'a', 'one step for the burst');
  assert.equal(h.redo('a', '', null).html, 'abcde', 'which ends at the view as it was when the burst ended');
});

test('code blocks: caret by character offset, the copied code, the language list', async (t) => {
  const { window } = page();
  const engine = window.QorLiveEditorEngine;
  const doc = window.document;

  await t.test('setCaretAtCharOffset counts text nodes in order and clamps past the end', () => {
    const code = doc.createElement('code');
    code.innerHTML = '<span class="token token-keyword">const</span> x<span class="token token-operator">=</span>';
    doc.body.appendChild(code);
    const at = (offset) => {
      engine.setCaretAtCharOffset(code, offset);
      const r = window.getSelection().getRangeAt(0);
      return [r.startContainer.nodeType === 3 ? r.startContainer.nodeValue : r.startContainer.nodeName, r.startOffset];
    };
    assert.deepEqual(at(0), ['const', 0]);
    assert.deepEqual(at(5), ['const', 5]);
    assert.deepEqual(at(6), [' x', 1]);
    assert.deepEqual(at(7), [' x', 2]);
    assert.deepEqual(at(8), ['=', 1]);
    assert.deepEqual(at(9), ['CODE', 3]);
    code.remove();
  });

  await t.test('the last copied code: text required, language empty when missing', () => {
    assert.equal(engine.getLastCopiedCode(), null);
    engine.setLastCopiedCode({ text: 'x', lang: 'py' });
    engine.setLastCopiedCode({ text: 42, lang: 'js' });
    engine.setLastCopiedCode(null);
    assert.deepEqual({ ...engine.getLastCopiedCode() }, { text: 'x', lang: 'py' });
    engine.setLastCopiedCode({ text: 'y' });
    assert.deepEqual({ ...engine.getLastCopiedCode() }, { text: 'y', lang: '' });
  });

  await t.test('the list goes under its button, above it near the bottom, and stays in the window', () => {
    const box = (left, top) => ({ left, top, bottom: top + 20, right: left + 60 });
    const cases = [
      ['under the button', box(100, 100), 1000, 800, { top: 124, left: 100 }],
      ['above it near the bottom', box(100, 700), 1000, 800, { top: 456, left: 100 }],
      ['under it near the bottom of a short window', box(100, 240), 1000, 400, { top: 264, left: 100 }],
      ['190 px from the right edge', box(950, 100), 1000, 800, { top: 124, left: 810 }],
      ['at least 10 px from the left', box(2, 100), 1000, 800, { top: 124, left: 10 }],
      ['at least 10 px from the top', box(100, -30), 1000, 800, { top: 10, left: 100 }],
    ];
    for (const [name, rect, w, h, expected] of cases) {
      assert.deepEqual({ ...engine.languageListPosition(rect, w, h) }, expected, name);
    }
  });

  await t.test('the language rows are the fourteen of the list, plain text first', () => {
    const rows = Array.from(engine.SUPPORTED_CODE_LANGUAGES, (r) => r[0]);
    assert.deepEqual(rows, ['', 'javascript', 'typescript', 'python', 'html', 'css', 'json', 'bash', 'sql', 'markdown',
      'rust', 'go', 'java', 'cpp']);
  });
});

test('inline shortcut grammar: which run the text before the caret closes', () => {
  const { window } = createPage(['shared/markdown.js', 'shared/editor-core.js', 'shared/live-editor-engine.js']);
  const match = (text) => {
    const m = window.QorLiveEditorEngine.matchInlineShortcut(text);
    return m && [m.name, text.slice(m.start), m.inner, m.colour, m.delimiter];
  };
  const cases = [
    // text before the caret → [rule, replaced text, inner, colour, delimiter]
    ['a **bold** ', ['bold', '**bold** ', 'bold', '', ' ']],
    ['**bold**.', ['bold', '**bold**.', 'bold', '', '.']],
    ['**bold**x', null],
    ['a *it* ', ['italic', '*it* ', 'it', '', ' ']],
    ['1*2*3', null],
    ['1 *2* ', ['italic', '*2* ', '2', '', ' ']],
    ['* it* ', null],
    ['x_y_ ', ['italicUnderscore', '_y_ ', 'y', '', ' ']],
    ['++u++ ', ['underline', '++u++ ', 'u', '', ' ']],
    ['C++ and C++ ', null],
    ['~~gone~~ ', ['strikethrough', '~~gone~~ ', 'gone', '', ' ']],
    ['H~2~ ', ['subscript', '~2~ ', '2', '', ' ']],
    ['x^2^! ', null],
    ['x^2^!', ['superscript', '^2^!', '2', '', '!']],
    ['==hi==', ['highlight', '==hi==', 'hi', '', '']],
    ['a==hi== ', ['highlight', '==hi== ', 'hi', '', ' ']],
    ['===hi==', null],
    ['==Green:go==', ['colouredHighlight', '==Green:go==', 'go', 'green', '']],
    ['==red:x==', ['highlight', '==red:x==', 'red:x', '', '']],
    ['== x==', null],
    ['@@ink@@', ['ink', '@@ink@@', 'ink', '', '']],
    ['@@muted:word@@', ['colouredInk', '@@muted:word@@', 'word', 'muted', '']],
    ['`co de`;', ['inlineCode', '`co de`;', 'co de', '', ';']],
    ['` `;', null],
    ['||shh|| ', ['spoiler', '||shh|| ', 'shh', '', ' ']],
    ['[[Ctrl + K]] ', ['keycapOrWikiLink', '[[Ctrl + K]] ', 'Ctrl + K', '', ' ']],
    ['[[a=b]] ', null],
    ['go !urgent ', ['priorityBadge', '!urgent ', 'urgent', '', ' ']],
    ['!MED ', ['priorityBadge', '!MED ', 'MED', '', ' ']],
    ['go!urgent ', null],
    ['!highest ', null],
    // an atom's fence bounds the text; addresses being typed are left alone
    ['**a\u200Bb** ', null],
    ['\u200B!low ', ['priorityBadge', '!low ', 'low', '', ' ']],
    ['[x](http://a_b_ ', null],
    ['see www.a_b_ ', null],
    ['http://a.com/ *x* ', ['italic', '*x* ', 'x', '', ' ']],
  ];
  for (const [text, want] of cases) assert.deepEqual(match(text), want, JSON.stringify(text));
});
