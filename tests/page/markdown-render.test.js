'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { sketch } = require('../helpers/markdown-dom');

const { window, document } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;
const view = (md) => sketch(document, M.render(md));

const P = (inner) => `<p class="md-p">${inner}</p>\n`;
const SPACER = '<div class="md-spacer-line" data-blank="true"><br></div>\n';
const ul = (items) => `<ul class="md-list">${items}</ul>\n`;
const ol = (items) => `<ol class="md-list">${items}</ol>\n`;
const li = (text, level) => `<li class="md-li${level ? ' md-indent-' + level : ''}">${text}</li>`;
const oli = (text, level) => `<li class="md-oli${level ? ' md-indent-' + level : ''}">${text}</li>`;
const task = (text, i, done, level) => `<li class="md-task-item${done ? ' is-completed' : ''}${level ? ' md-indent-' + level : ''}">` +
  `[${done ? 'x' : ' '}:${i}]<span class="md-task-text">${text}</span></li>`;
const code = (lang, text) => `<pre class="md-code-block"><code class="lang-${lang}">${text}</code></pre>\n`;
const table = (head, body) => `<div class="md-table-wrapper"><table class="md-table"><thead><tr>${head}</tr></thead>` +
  (body ? `<tbody>${body}</tbody>` : '') + '</table></div>\n';
const callout = (style, type, label, title, body) => `<div class="md-callout md-callout-${style}" data-callout-type="${type}">` +
  `<div class="md-callout-header"><span class="md-callout-label">${label}</span><span class="md-callout-title">${title}</span></div>` +
  `<div class="md-callout-body">${body}</div></div>\n`;

const BLOCK_CASES = [
  // paragraphs, blank lines and spacers
  ['lines of one paragraph', 'A\nB', P('A<br>B')],
  ['one blank line separates', 'A\n\nB', P('A') + P('B')],
  ['a second blank line is a spacer', 'A\n\n\nB', P('A') + SPACER + P('B')],
  ['three blank lines, two spacers', 'A\n\n\n\nB', P('A') + SPACER + SPACER + P('B')],
  ['blank lines at the start', '\n\nA', SPACER + P('A')],
  ['CR LF and lone CR line ends', 'A\r\nB\rC\r\n\r\nD', P('A<br>B<br>C') + P('D')],
  ['leading whitespace kept for the inline renderer', 'p\n  more', P('p<br>  more')],
  // fences
  // A language without highlighting rules, so the code is escaped text only.
  ['fence with language', '```kotlin\nval a = "<b>"\n```', code('kotlin', 'val a = "&lt;b&gt;"')],
  ['unclosed fence takes every line', '```\nx\n\n# y', code('', 'x\n\n# y')],
  ['a closing fence ignores its text', '```\na\n```js\nb', code('', 'a') + P('b')],
  ['code lines stay raw', '```\n- [ ] a\n> b\n```', code('', '- [ ] a\n&gt; b')],
  ['an opening line holding a backtick after its own is code spans, no fence', '``` aa ```\nfoo\n\nnext',
    P('``<code class="md-inline-code"> aa </code>``<br>foo') + P('next')],
  // lists
  ['spaced dashes are a bullet item', '- - -', ul(li('- -'))],
  ['spaced stars are a bullet item', '* * *', ul(li('* *'))],
  ['"- [ ]" alone is a bullet', '- [ ]', ul(li('[ ]'))],
  ['"- [ ] " is an empty checklist item, its text a line to click into', '- [ ] ', '<ul class="md-checklist">' + task('<br>', 0) + '</ul>\n'],
  // Numbers are renumbered: an empty numbered item is empty, as the Live view made it.
  ['an empty numbered item is empty', '1. ', ol(oli(''))],
  ['a bare marker after an item is an empty item of the list', '- a\n-\n- [ ] b\n- [x]\n1. c\n  2.',
    ul(li('a') + li('')) + '<ul class="md-checklist">' + task('b', 0) + task('<br>', 1, true) + '</ul>\n' + ol(oli('c') + oli('', 1))],
  ['a bare marker without a list before it is text', '-\n\n2.', P('-') + P('2.')],
  ['an ordered list keeps the number it starts from', '14. a\n15. b\n\n0. c', '<ol class="md-list" start="14">' + oli('a') + oli('b') +
    '</ol>\n<ol class="md-list" start="0">' + oli('c') + '</ol>\n'],
  ['inside a paragraph only a 1. item starts a list', 'The doors:\n14.  The number of doors\n1. one', P('The doors:<br>14.  The number of doors') + ol(oli('one'))],
  ['ten digits make no marker', '1234567890. not ok', P('1234567890. not ok')],
  ['an empty lettered item keeps parentheses', '- a\n  (b) ', ul(li('a')) + ol(oli('(b)', 1))],
  ['indented letter and roman markers', '1. a\n  b. b\n    iv. c\n  (iv) d', ol(oli('a') + oli('b', 1) + oli('c', 2) + oli('d', 1))],
  ['sentences at the left edge are prose', 'Thanks. See you\nA. Lincoln spoke\n(a) first', P('Thanks. See you<br>A. Lincoln spoke<br>(a) first')],
  ['tab and three spaces are level 1', '\t- x\n   - y', ul(li('x', 1) + li('y', 1))],
  ['twelve spaces are level 5', '            - x', ul(li('x', 5))],
  ['a subline takes the item level', '- a\n    more', ul(li('a') + '<li class="md-list-subline">more</li>')],
  ['a subline at level 1', '- a\n  - b\n      more\n\tlast', ul(li('a') + li('b', 1) +
    '<li class="md-list-subline md-indent-1">more</li><li class="md-list-subline md-indent-1">last</li>')],
  ['one space is no subline', '- a\n b', ul(li('a')) + P(' b')],
  ['indented text without a list is paragraph text', '  more', P('  more')],
  ['checklist then bullets are two lists', '- [ ] a\n- b', '<ul class="md-checklist">' + task('a', 0) + '</ul>\n' + ul(li('b'))],
  ['a blank line ends a list', '- a\n\n- b', ul(li('a')) + ul(li('b'))],
  ['marker kinds', '* a\n+ b\n- [X] c', ul(li('a') + li('b')) + '<ul class="md-checklist">' + task('c', 0, true) + '</ul>\n'],
  ['checklist subline and counter across lists', '- [ ] a\n  note\n\n- [x] b',
    '<ul class="md-checklist">' + task('a', 0) + '<li class="md-task-item md-task-subline"><span class="md-task-text">note</span></li></ul>\n' +
    '<ul class="md-checklist">' + task('b', 1, true) + '</ul>\n'],
  // rules and headings
  ['rules', '---\n***\n___\n_ _ _\n-- -', '<hr class="md-hr">\n'.repeat(5)],
  ['seven hashes are a paragraph', '####### x', P('####### x')],
  ['an empty heading', '# ', '<h1 class="md-h1"></h1>\n'],
  ['heading levels', '# a\n###### f', '<h1 class="md-h1">a</h1>\n<h6 class="md-h6">f</h6>\n'],
  ['a heading ends a paragraph', 'p\n## h\nq', P('p') + '<h2 class="md-h2">h</h2>\n' + P('q')],
  // quotes and callouts
  ['a space before ">" is a paragraph', ' > x', P(' &gt; x')],
  ['quote lines, an empty one holds a br', '> a\n>\n>  b', '<blockquote class="md-blockquote"><p class="md-p">a</p><p class="md-p"><br></p><p class="md-p"> b</p></blockquote>\n'],
  ['callout with type word in any case and a title', '> [!tip] Title\n> body', callout('tip', 'TIP', 'Tip', 'Title', '<p class="md-p">body</p>')],
  ['unknown type word', '> [!custom]', callout('note', 'CUSTOM', 'Custom', '<br>', '<p class="md-p"><br></p>')],
  ['one-letter type word', '> [!x]', callout('note', 'X', 'Note', '<br>', '<p class="md-p"><br></p>')],
  ['labels from the table', '> [!TLDR]\n> [!faq]', callout('summary', 'TLDR', 'TL;DR', '<br>', '<p class="md-p"><br></p>') +
    callout('question', 'FAQ', 'FAQ', '<br>', '<p class="md-p"><br></p>')],
  ['a callout start ends a quote', '> q\n> [!NOTE]\n> n', '<blockquote class="md-blockquote"><p class="md-p">q</p></blockquote>\n' +
    callout('note', 'NOTE', 'Note', '<br>', '<p class="md-p">n</p>')],
  ['closed foldable callout', '> [!NOTE]- T', '<details class="md-callout md-callout-note md-callout-collapsible" data-callout-type="NOTE" data-callout-fold="-">' +
    '<summary class="md-callout-header"><span class="md-callout-label">Note</span><span class="md-callout-title">T</span></summary>' +
    '<div class="md-callout-body"><p class="md-p"><br></p></div></details>\n'],
  ['open foldable callout', '> [!danger]+\n> x', '<details class="md-callout md-callout-danger md-callout-collapsible" data-callout-type="DANGER" data-callout-fold="+" open>' +
    '<summary class="md-callout-header"><span class="md-callout-label">Danger</span><span class="md-callout-title"></span></summary>' +
    '<div class="md-callout-body"><p class="md-p">x</p></div></details>\n'],
  // tables
  ['header without body', 'a | b\n---', table('<th>a</th><th>b</th>')],
  ['alignment, padding and cutting', '| a | b | c |\n|:-:|--:|:--|\n| 1 | 2 | 3 | 4 | 5 |\n| x |',
    table('<th style="text-align: center;">a</th><th style="text-align: right;">b</th><th>c</th>',
      '<tr><td style="text-align: center;">1</td><td style="text-align: right;">2</td><td>3</td></tr>' +
      '<tr><td style="text-align: center;">x</td><td style="text-align: right;"><br></td><td><br></td></tr>')],
  ['the delimiter row may widen the table', '| a |\n|---|---|', table('<th>a</th><th><br></th>')],
  ['a header line needs a bar', 'a\n---', P('a') + '<hr class="md-hr">\n'],
  ['body rows end at a blank line', '| a |\n|---|\n| 1 |\n\n| 2 |', table('<th>a</th>', '<tr><td>1</td></tr>') + P('| 2 |')],
  ['body rows end at a line without a bar', '| a |\n|---|\n| 1 |\nplain', table('<th>a</th>', '<tr><td>1</td></tr>') + P('plain')],
  ['body rows end at a heading or a fence', '| a |\n|---|\n# h | x\n| b |\n|---|\n``` | x',
    table('<th>a</th>') + '<h1 class="md-h1">h | x</h1>\n' + table('<th>b</th>') + code('', '')],
  // The converter writes a bar typed into a cell as "\|": it shows as the bar typed.
  ['an escaped bar shows as a bar', '| a \\| b | c |\n|---|---|', table('<th>a | b</th><th>c</th>')],
  ['a table line ends a paragraph', 'p\n| a |\n|---|', P('p') + table('<th>a</th>')],
];

test('a bar typed into a table cell reads back as the same Markdown and shows as a bar', () => {
  const md = '| a \\| b | c |\n| --- | --- |\n| x \\| y | 2 |';
  const box = document.createElement('div');
  box.innerHTML = M.render(md);
  assert.deepEqual(Array.from(box.querySelectorAll('th, td'), (c) => c.textContent), ['a | b', 'c', 'x | y', '2']);
  assert.equal(M.htmlToMarkdown(box), md);
});

test('render: each block kind', async (t) => {
  for (const [name, md, expected] of BLOCK_CASES) {
    await t.test(name, () => assert.equal(view(md), expected));
  }
});

test('render: absent and empty text give the empty string; output is stable', () => {
  assert.equal(M.render(), '');
  assert.equal(M.render(null), '');
  assert.equal(M.render(''), '');
  assert.equal(M.parse, M.render);
  const md = '- [ ] a\n- [x] b\n\n```js\nx\n```\n| a |\n|---|\n| 1 |';
  assert.equal(M.render(md), M.render(md), 'the checklist counter restarts on every call');
});

test('render: the constructs are tried in order of precedence', () => {
  assert.deepEqual(Array.from(M._blockRuleNames),
    ['fence', 'codeLine', 'list', 'closeList', 'table', 'horizontalRule', 'heading', 'quote', 'blank', 'paragraph']);
});

function fragment(html) {
  const t = document.createElement('template');
  t.innerHTML = html;
  return t.content;
}

test('render: code block controls and the language label', () => {
  const pre = fragment(M.render('```Kotlin\nfun x() = 1\n```')).firstChild;
  const [langBtn, copyBtn, codeEl] = Array.from(pre.childNodes);
  assert.equal(pre.childNodes.length, 3, 'no text between the three children');
  assert.deepEqual([langBtn.className, langBtn.getAttribute('contenteditable'), langBtn.getAttribute('type'),
    langBtn.getAttribute('aria-label'), langBtn.getAttribute('title'), langBtn.getAttribute('data-lang')],
  ['md-code-lang-btn', 'false', 'button', 'Select language', 'Select code language', 'Kotlin']);
  assert.equal(langBtn.querySelector('.lang-text').textContent, 'Kotlin');
  assert.equal(langBtn.querySelector('svg.chevron-icon').getAttribute('width'), '10');
  assert.deepEqual([copyBtn.className, copyBtn.getAttribute('contenteditable'), copyBtn.getAttribute('type'),
    copyBtn.getAttribute('aria-label'), copyBtn.getAttribute('title'), copyBtn.querySelector('.copy-text').textContent],
  ['md-code-copy-btn', 'false', 'button', 'Copy code', 'Copy code', 'Copy']);
  assert.equal(copyBtn.querySelector('svg.copy-icon').getAttribute('width'), '13');
  assert.equal(codeEl.className, 'lang-Kotlin');
  assert.equal(codeEl.textContent, 'fun x() = 1');
  const plain = fragment(M.render('```\nx\n```')).firstChild;
  assert.equal(plain.querySelector('.lang-text').textContent, 'Plain Text');
  assert.equal(plain.querySelector('code').className, 'lang-');
});

test('render: a language id with other characters keeps data-lang whole and a clean class', () => {
  const pre = fragment(M.render('```c++ title\nx\n```')).firstChild;
  assert.equal(pre.querySelector('.md-code-lang-btn').getAttribute('data-lang'), 'c++ title');
  assert.equal(pre.querySelector('code').getAttribute('class'), 'lang-c');
  assert.equal(pre.querySelector('.lang-text').textContent, 'C++ title');
});

test('render: checklist item markup', () => {
  const item = fragment(M.render('  - [x] Pay **rent**')).querySelector('li');
  assert.equal(item.className, 'md-task-item is-completed md-indent-1');
  const [label, text, sync] = Array.from(item.children);
  assert.equal(label.className, 'md-task-label');
  assert.equal(label.getAttribute('contenteditable'), 'false');
  const box = label.firstElementChild;
  assert.deepEqual([box.tagName, box.type, box.className, box.getAttribute('data-task-index'), box.hasAttribute('checked')],
    ['INPUT', 'checkbox', 'md-task-checkbox', '0', true]);
  assert.equal(label.lastElementChild.className, 'md-task-custom-check');
  assert.equal(label.lastElementChild.innerHTML, '');
  assert.equal(text.className, 'md-task-text');
  assert.equal(text.getAttribute('contenteditable'), 'true');
  assert.equal(text.innerHTML, 'Pay <strong>rent</strong>');
  assert.deepEqual([sync.className, sync.getAttribute('type'), sync.getAttribute('contenteditable'), sync.getAttribute('aria-label'),
    sync.getAttribute('title'), sync.getAttribute('tabindex'), sync.querySelector('svg').getAttribute('width')],
  ['md-task-sync-btn', 'button', 'false', 'Sync to Task', 'Create Linked Task / Set Alarm', '-1', '12']);
});

test('render: table delete-row button, rule and callout header markup', () => {
  const f = fragment(M.render('| a | b |\n|---|---|\n| 1 | 2 |\n| 3 |\n\n---\n\n> [!WARNING] Mind *this*'));
  const rows = f.querySelectorAll('tbody tr');
  for (const row of rows) {
    const buttons = row.querySelectorAll('.md-table-del-row-btn');
    assert.equal(buttons.length, 1);
    assert.equal(buttons[0].parentElement, row.lastElementChild);
    assert.deepEqual([buttons[0].getAttribute('type'), buttons[0].getAttribute('contenteditable'), buttons[0].getAttribute('aria-label'),
      buttons[0].getAttribute('title')], ['button', 'false', 'Delete row', 'Delete row']);
  }
  assert.equal(f.querySelector('hr').getAttribute('contenteditable'), 'false');
  const header = f.querySelector('.md-callout-header');
  const [iconSpan, label, title] = Array.from(header.children);
  assert.equal(iconSpan.className, 'md-callout-icon');
  assert.equal(iconSpan.getAttribute('contenteditable'), 'false');
  assert.equal(iconSpan.querySelector('svg').getAttribute('width'), '16');
  assert.equal(label.getAttribute('contenteditable'), 'false');
  assert.equal(label.textContent, 'Warning');
  assert.deepEqual([title.getAttribute('contenteditable'), title.getAttribute('data-placeholder'), title.innerHTML],
    ['true', 'Title (optional)', 'Mind <em>this</em>']);
  const folded = fragment(M.render('> [!NOTE]-')).querySelector('summary');
  assert.equal(folded.querySelector('.md-callout-title').hasAttribute('contenteditable'), false);
  assert.equal(folded.querySelector('.md-callout-chevron').getAttribute('contenteditable'), 'false');
  assert.equal(folded.querySelector('.md-callout-chevron svg').getAttribute('width'), '14');
});

test('_splitTableRow and _isTableDelimiter', () => {
  const rows = [
    ['| a | b |', ['a', 'b']],
    ['a | b', ['a', 'b']],
    ['| a \\| b |', ['a \\| b']],
    ['| a |\\|', ['a', '\\|']],
    ['| | x |', ['', 'x']],
    ['|', ['']],
  ];
  for (const [line, cells] of rows) assert.deepEqual(Array.from(M._splitTableRow(line)), cells, line);
  const delimiters = [['---', true], ['|:-:|--:|', true], ['| :--- | ---: |', true], ['| - |', true],
    ['|---|x|', false], ['| : |', false], ['', false], ['|||', false], ['-:-', false]];
  for (const [line, ok] of delimiters) assert.equal(M._isTableDelimiter(line), ok, line);
});
