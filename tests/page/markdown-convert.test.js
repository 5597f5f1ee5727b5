'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { makeNote } = require('../helpers/markdown-corpus');
const { CANONICAL_NOTES, CANONICAL_FORMS } = require('../helpers/markdown-roundtrip');

const { window, document } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;

function liveView(md) {
  const div = document.createElement('div');
  div.innerHTML = M.render(md);
  return div;
}
const F = (md) => M.htmlToMarkdown(liveView(md));
const fromHtml = (html) => {
  const div = document.createElement('div');
  div.innerHTML = html;
  return M.htmlToMarkdown(div);
};
const words = (s) => (s.toLowerCase().match(/[\p{L}\p{N}]+/gu) || []).sort();

function firstDifference(a, b) {
  const x = a.split('\n');
  const y = b.split('\n');
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if (x[i] !== y[i]) return `line ${i + 1}: ${JSON.stringify(x[i])} came back as ${JSON.stringify(y[i])}`;
  }
  return '';
}

test('round trip: canonical notes come back byte for byte', () => {
  for (const md of CANONICAL_NOTES) assert.equal(F(md), md, firstDifference(md, F(md)));
});

test('round trip: generated canonical notes come back byte for byte', () => {
  for (let seed = 1; seed <= 120; seed++) {
    const md = makeNote(seed, 1200);
    const out = F(md);
    assert.ok(out === md, `seed ${seed}, ${firstDifference(md, out)}`);
  }
});

test('canonical forms: written → comes back as', async (t) => {
  for (const [written, expected, again = expected] of CANONICAL_FORMS) {
    await t.test(JSON.stringify(written), () => {
      assert.equal(F(written), expected);
      assert.equal(F(expected), again, 'second trip');
    });
  }
});

// Rewrites of canonical notes into forms the canonical table folds back.
const NOISE = [
  (s) => s.replace(/^(\s*)- (?!\[)/gm, '$1* '),
  (s) => s.replace(/^(\s*)\d+\. /gm, '$11. '),
  (s) => s.replace(/- \[x\]/g, '- [X]'),
  (s) => s.replace(/^---$/gm, '***'),
  (s) => s.replace(/\[!NOTE\]/g, '[!note]'),
  (s) => s.replace(/^((?: {2})+)(?=[-*\d])/gm, (m) => '\t'.repeat(m.length / 2)),
  (s) => s.replace(/\n/g, '\r\n'),
  (s) => s.replace(/@@gray:/g, '@@muted:').replace(/\[\[Ctrl\+K\]\]/g, '[[Ctrl + K]]').replace(/!high/g, '!HIGH'),
];

test('round trip: noisy notes come back in canonical form, and a second trip changes nothing', () => {
  for (let seed = 1; seed <= 60; seed++) {
    const canonical = makeNote(seed, 1200);
    const noisy = NOISE.reduce((s, f) => f(s), canonical);
    const once = F(noisy);
    assert.ok(once === canonical, `seed ${seed}, ${firstDifference(canonical, once)}`);
    assert.equal(F(once), once);
  }
});

test('round trip: any input is stable after one trip and keeps its words', () => {
  // Known exceptions, each a documented canonical form at work.
  const leadingWhitespace = 'the first line loses its leading whitespace and then starts another block';
  const literalMarkers = 'literal "_" and "*" kept as text pair up with the written markers';
  const EXCEPTIONS = { 68: leadingWhitespace, 71: leadingWhitespace, 230: leadingWhitespace, 231: leadingWhitespace,
    260: leadingWhitespace, 408: literalMarkers, 424: literalMarkers, 426: literalMarkers, 465: literalMarkers,
    468: literalMarkers, 469: literalMarkers };
  const { tests } = require('commonmark-spec');
  for (const { markdown, number } of tests) {
    if (EXCEPTIONS[number]) continue;
    const once = F(markdown);
    assert.equal(F(once), once, `CommonMark example ${number}: ${JSON.stringify(markdown)}`);
  }
  for (const [written, , again] of CANONICAL_FORMS) {
    if (again !== undefined) continue;
    const once = F(written);
    assert.equal(F(once), once, JSON.stringify(written));
  }
  // Text without list markers or refused addresses loses no word.
  for (const md of ['Thanks. See you soon', 'A. Lincoln spoke', '(a) first option', 'C++ and C++ ^ x ^',
    '**a *b* c** [[my_note_name]] [notes.md](notes.md)', 'a * b * c _ d _ e', 'x ~ y ~ z ~~ w']) {
    assert.deepEqual(words(F(md)), words(md), JSON.stringify(md));
  }
});

test('htmlToMarkdown: inputs', () => {
  assert.equal(M.htmlToMarkdown(undefined), '');
  assert.equal(M.htmlToMarkdown(42), '');
  assert.equal(M.htmlToMarkdown({ nodeType: 3 }), '');
  assert.equal(M.htmlToMarkdown(document.createElement('div')), '');
  assert.equal(fromHtml('<div class="md-spacer-line" data-blank="true"><br></div><div class="md-spacer-line"><br></div>'), '');
  assert.equal(M.htmlToMarkdown('<p class="md-p">a</p><h2>b</h2>'), 'a\n\n## b');
  const t = document.createElement('template');
  t.innerHTML = '<p>in a fragment</p>';
  assert.equal(M.htmlToMarkdown(t.content), 'in a fragment');
});

test('htmlToMarkdown: a string is parsed inertly', () => {
  window.__ran = 0;
  const md = M.htmlToMarkdown('<p>a</p><script>window.__ran = 1</script><style>p{}</style><p><img src="x.png" onerror="window.__ran = 2"></p>');
  assert.equal(md, 'a\n\n![](x.png)');
  assert.equal(window.__ran, 0);
  assert.equal(document.body.innerHTML.includes('x.png'), false);
});

test('htmlToMarkdown: attributes are read as written, not resolved', () => {
  assert.equal(fromHtml('<p><a class="md-link" href="notes.md"><span class="md-link-text">Notes</span></a> <img src="img/p.png" alt="P"></p>'),
    '[Notes](notes.md) ![P](img/p.png)');
  assert.equal(fromHtml('<a href="notes.md">notes.md</a>'), '[notes.md](notes.md)');
  assert.equal(fromHtml('<p><a href="#">text only</a> <a>no href</a> <a href="">empty</a></p>'), 'text only no href empty');
  assert.equal(fromHtml('<img alt="no source">'), '');
});

test('Live state: ticked checkboxes and opened callouts are read at conversion', () => {
  const view = liveView('- [ ] a\n- [x] b\n\n> [!NOTE]- Folded\n> body\n\n> [!TIP]+\n> open');
  const [a, b] = view.querySelectorAll('.md-task-checkbox');
  a.checked = true;
  b.checked = false;
  view.querySelector('details[data-callout-fold="-"]').open = true;
  view.querySelector('details[data-callout-fold="+"]').open = false;
  assert.equal(M.htmlToMarkdown(view), '- [x] a\n- [ ] b\n\n> [!NOTE]+ Folded\n> body\n\n> [!TIP]-\n> open');
});

test('Live state: a line break typed in a callout body gives two body lines', () => {
  const view = liveView('> [!NOTE] T\n> one');
  view.querySelector('.md-callout-body p').innerHTML = 'one<br>two';
  assert.equal(M.htmlToMarkdown(view), '> [!NOTE] T\n> one\n> two');
});

const BROWSER_MARKUP = [
  ['b, i, s and strike', '<p><b>x</b> <i>y</i> <s>z</s> <strike>w</strike></p>', '**x** *y* ~~z~~ ~~w~~'],
  ['div paragraphs', '<div>one</div><div>two</div>', 'one\n\ntwo'],
  ['edge spaces stay outside the markers', '<p>a<strong> x </strong>b<u> c</u>d<sub>e </sub>f<sup> g </sup>h</p>', 'a **x** b ++c++d~e~ f ^g^ h'],
  ['empty formatting gives nothing', '<p>a<strong></strong><em> </em><mark></mark><span class="md-spoiler">\u200B</span>b</p>', 'a b'],
  ['nested bullet lists', '<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>', '- a\n  - b\n    - c\n- d'],
  ['nested ordered lists', '<ol><li>a<ol><li>b</li><li>c</li></ol></li><li>d</li></ol>', '1. a\n  1. b\n  2. c\n2. d'],
  ['a list directly inside a list', '<ul><li>a</li><ul><li>b</li></ul></ul>', '- a\n  - b'],
  ['ordered levels from indent classes', '<ol class="md-list"><li class="md-oli">a</li><li class="md-oli md-indent-1">b</li>' +
    '<li class="md-list-subline md-indent-1">sub</li><li class="md-oli md-indent-2">c</li><li class="md-oli">d</li>' +
    '<li class="md-oli md-indent-1">e</li></ol>', '1. a\n  1. b\n     sub\n    1. c\n2. d\n  1. e'],
  ['several code elements in one pre', '<pre class="md-code-block"><button class="md-code-lang-btn" data-lang="js">JS</button>' +
    '<button class="md-code-copy-btn">Copy</button><code class="lang-js">a</code><code>b</code></pre>', '```js\na\nb\n```'],
  ['text typed outside the code element', '<pre class="md-code-block"><button class="md-code-copy-btn">Copy</button>' +
    '<code class="lang-py">x = 1</code>\ny = 2</pre>', '```py\nx = 1\ny = 2\n```'],
  ['a pre without code', '<pre>raw\ntext</pre>', '```\nraw\ntext\n```'],
  ['a language picked in the Live view wins over a stale button', '<pre><button class="md-code-lang-btn" data-lang="c++">C++</button>' +
    '<code class="lang-python">x</code></pre>', '```python\nx\n```'],
  ['text typed into a spacer line', '<p class="md-p">A</p><div class="md-spacer-line" data-blank="true">typed</div><p class="md-p">B</p>',
    'A\n\ntyped\n\nB'],
  ['spacers between blocks, not at the ends', '<div class="md-spacer-line"><br></div><p>A</p><div class="md-spacer-line"><br></div>' +
    '<div class="md-spacer-line"><br></div><p>B</p><div class="md-spacer-line"><br></div>', 'A\n\n\n\nB'],
  ['formatting inside inline code', '<p><code class="md-inline-code">a <mark data-color="blue">b</mark> <span class="md-color">c</span></code></p>',
    '`a ==blue:b== @@c@@`'],
  ['colour from the class', '<p><mark class="md-mark md-mark-pink">x</mark> <span class="md-color md-color-cyan">y</span></p>',
    '==pink:x== @@cyan:y@@'],
  ['keycaps and badges without attributes', '<p><kbd>Alt</kbd> <span class="md-kbd-group"><kbd>Ctrl</kbd> + <kbd>K</kbd></span> ' +
    '<span class="md-priority-badge">MED</span> <span class="md-tag-pill">#x</span></p>', '[[Alt]] [[Ctrl+K]] !med #x'],
  ['text typed right after a bare link keeps the link whole',
    '<p><a class="md-link" href="https://e.com"><span class="md-link-text">https://e.com</span></a>, more ' +
    '(<a class="md-link" href="https://e.com/x"><span class="md-link-text">https://e.com/x</span></a>)</p>',
  '[https://e.com](https://e.com), more (https://e.com/x)'],
  ['a wiki link without data-target', '<p><a class="md-wikilink" href="#note:X"><span class="md-wikilink-title"> X y </span></a></p>', '[[X y]]'],
  ['table from bare markup', '<table><tr><th align="center">a|b</th><th></th></tr><tr><td>1<br>2</td></tr></table>',
    '| a\\|b |   |\n| :---: | --- |\n| 1 2 |  |'],
  ['table cells keep an escaped bar', '<table><tr><td style="text-align: right">x \\| y</td></tr></table>', '| x \\| y |\n| ---: |'],
  ['a bar after an even run of backslashes is escaped', '<table><tr><th>a\\\\|b\\|c</th></tr></table>', '| a\\\\\\|b\\|c |\n| --- |'],
  ['a row longer than a header that lost a cell keeps every cell', '<table><thead><tr><th>h</th></tr></thead>' +
    '<tbody><tr><td>x</td><td>y</td></tr></tbody></table>', '| h |   |\n| --- | --- |\n| x | y |'],
  ['a header without cells keeps the body', '<table><thead><tr></tr></thead><tbody><tr><td>x</td></tr></tbody></table>',
    '|   |\n| --- |\n| x |'],
  ['plain quote text', '<blockquote>line one<br>line two</blockquote>', '> line one\n> line two'],
  ['quote with paragraphs and stray text', '<blockquote><p>a</p>\u200Bloose\u00A0text<p></p><p>b</p></blockquote>', '> a\n> loose text\n> b'],
  ['callout without a title span', '<div class="md-callout" data-callout-type="tip"><div class="md-callout-header">' +
    '<span class="md-callout-icon"></span><span>TIP</span> My title</div><div class="md-callout-body">one<br>two</div></div>',
  '> [!TIP] My title\n> one\n> two'],
  ['checklist items without a text span', '<ul class="md-checklist"><li class="md-task-item is-completed">done</li>' +
    '<li class="md-task-item md-task-subline">more</li></ul>', '- [x] done\n   more'],
  // Nothing typed in the Live view is left out of the Markdown.
  ['text beside a table in its wrapper', '<div class="md-table-wrapper">above<table><tr><th>a</th></tr></table>below <b>x</b></div>',
    'above\n\n| a |\n| --- |\n\nbelow **x**'],
  ['text beside a callout\'s header and body', '<div class="md-callout" data-callout-type="NOTE">before<div class="md-callout-header">' +
    '<span class="md-callout-title">T</span></div>between<div class="md-callout-body"><p>b</p></div>after</div>',
  'before\n\n> [!NOTE] T\n> between\n> b\n\nafter'],
  ['a list and bare text in a callout body with paragraphs', '<div class="md-callout" data-callout-type="NOTE"><div class="md-callout-body">' +
    '<p>b</p><ul class="md-list"><li class="md-li">x</li><li class="md-li">y</li></ul>tail<div><p>c</p><p>d</p></div></div></div>',
  '> [!NOTE]\n> b\n> - x\n> - y\n> tail\n> c\n> d'],
  ['text typed in a checklist item beside its text', '<ul class="md-checklist"><li class="md-task-item"><label class="md-task-label">' +
    '<input type="checkbox" class="md-task-checkbox"></label>x<span class="md-task-text">a</span><button class="md-task-sync-btn"></button>b</li></ul>',
  '- [ ] xab'],
  ['an emptied inline code gives nothing', '<p>a <code class="md-inline-code"></code> b <code class="md-inline-code">\u200B</code>c</p>', 'a  b c'],
];

test('htmlToMarkdown: markup made by the browser while editing', async (t) => {
  for (const [name, html, expected] of BROWSER_MARKUP) {
    await t.test(name, () => assert.equal(fromHtml(html), expected));
  }
});

test('htmlToMarkdown: the node rules run in order', () => {
  assert.deepEqual(Array.from(M._nodeRuleNames), ['control', 'nonContent', 'image', 'checklistItem', 'list', 'heading', 'callout',
    'admonition', 'blockquote', 'codeBlock', 'tableWrapper', 'table', 'rule', 'blockWrapper', 'styledRun', 'bold', 'italic',
    'strikethrough', 'underline', 'subscript', 'superscript', 'spoiler', 'priorityBadge', 'keycap', 'highlight', 'ink',
    'inlineCode', 'pageAnchor', 'link', 'tag', 'lineBreak', 'paragraph', 'other']);
  assert.equal(M._serializeNodeToMarkdown(document.createTextNode('a\u200Bb\u00A0c')), 'ab c');
  assert.equal(M._serializeNodeToMarkdown(document.createComment('x')), '');
  assert.equal(M._serializeChildren(liveView('**a** b').firstChild), '**a** b');
});
