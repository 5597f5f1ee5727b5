'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { sketch } = require('../helpers/markdown-dom');

const { window, document } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;
const view = (line) => sketch(document, M.parseInline(line));

const FAVICONS = 'https://www.google.com/s2/favicons?domain=';
const link = (href, text, host) => `<a class="md-link" href="${href}">` +
  (host ? `<img class="md-link-favicon" src="${FAVICONS}${host}&sz=32" alt="">` : '') +
  `<span class="md-link-text">${text}</span></a>`;
const kbd = (k) => `<kbd class="md-kbd">${k}</kbd>`;
const wiki = (t, enc) => `¦<a class="md-wikilink" data-target="${t}" href="#note:${enc || t}" title="Open note: ${t}">` +
  `<span class="md-wikilink-title">${t}</span></a>¦`;
const pill = (t) => `¦<span class="md-tag-pill" data-tag="${t}">#${t}</span>¦`;
const badge = (level, word, label) => `¦<span class="md-priority-badge priority-${level}" data-priority="${word}">${label}</span>¦`;
const mark = (c, t) => `<mark class="md-mark md-mark-${c}" data-color="${c}">${t}</mark>`;
const ink = (c, t) => `<span class="md-color md-color-${c}" data-color="${c}">${t}</span>`;

const INLINE_CASES = [
  ['escaped text', 'a < b & "c" \'d\'', 'a &lt; b &amp; "c" \'d\''],
  // code and emphasis
  ['markers inside code', '`**x**`', '<code class="md-inline-code">**x**</code>'],
  ['bold with closing italic', '**bold *italic***', '<strong>bold <em>italic</em></strong>'],
  ['bold italic', '***x***', '<strong><em>x</em></strong>'],
  ['underscore bold', '__init__', '<strong>init</strong>'],
  ['italic inside bold', '**a *b* c**', '<strong>a <em>b</em> c</strong>'],
  ['bold inside italic', '*a **b** c*', '<em>a <strong>b</strong> c</em>'],
  ['two bold runs', '**a** and **b**', '<strong>a</strong> and <strong>b</strong>'],
  ['underscores pair across a word', 'snake_case_name', 'snake<em>case</em>name'],
  ['blank runs are no emphasis', '* *', '* *'],
  ['blank runs are no bold, mark or spoiler', '** **, == ==, || ||', '** **, == ==, || ||'],
  ['strikethrough, not subscripts', '~~gone~~', '<del class="md-del">gone</del>'],
  ['subscript', 'H~2~O', 'H<sub class="md-sub">2</sub>O'],
  ['no subscript across whitespace', 'a ~b c~', 'a ~b c~'],
  ['superscript', 'x^2^', 'x<sup class="md-sup">2</sup>'],
  ['underline', '++u++', '<u class="md-u">u</u>'],
  ['plus signs around spaces are no underline', 'C++ and C++', 'C++ and C++'],
  // colours
  ['coloured highlight', '==blue:sky==', mark('blue', 'sky')],
  ['highlight colour in any case', '==GREEN:x==', mark('green', 'x')],
  ['default highlight', '==sky==', mark('yellow', 'sky')],
  ['unknown highlight colour stays in the text', '==red:x==', mark('yellow', 'red:x')],
  ['muted ink is gray', '@@muted:quiet@@', ink('gray', 'quiet')],
  ['default ink', '@@alert@@', ink('red', 'alert')],
  ['spoiler', '||secret||', '¦<span class="md-spoiler" title="Click or hover to reveal">secret</span>¦'],
  // links, images, bare addresses
  ['link address keeps one level of parentheses', '[x](https://e.com/a_(b)_c)', link('https://e.com/a_(b)_c', 'x', 'e.com')],
  ['bare URL in parentheses', 'see (https://e.com/x) now', 'see (' + link('https://e.com/x', 'https://e.com/x', 'e.com') + ') now'],
  ['capital scheme is no bare URL', 'HTTPS://E.COM', 'HTTPS://E.COM'],
  ['capital scheme makes a link', '[x](HTTPS://E.COM)', link('HTTPS://E.COM', 'x', 'e.com')],
  ['a refused scheme gives "#", the address kept inert to be written back', '[x](javascript:alert(1))',
    link('#', 'x').replace('href="#"', 'href="#" data-md-href="javascript:alert(1)"')],
  ['relative address, no favicon', '[notes](notes.md)', link('notes.md', 'notes')],
  ['a link title is no link', '[a](https://e.com "t")', '[a](' + link('https://e.com', 'https://e.com', 'e.com') + ' "t")'],
  ['link text is not formatted', '[**a**](https://e.com)', link('https://e.com', '**a**', 'e.com')],
  ['inline code inside link text', '[`c`](https://e.com)', link('https://e.com', '<code class="md-inline-code">c</code>', 'e.com')],
  ['backticks in an address stay literal', '[a](https://e.com/`x`)', link('https://e.com/`x`', 'a', 'e.com')],
  ['an address in pointy brackets', '[a](<https://e.com/x y>)', link('https://e.com/x y', 'a', 'e.com')],
  ['a pointy address never closed, or closed and followed by more, is text', '[a](<b>c) [link](<foo\\>)',
    '[a](&lt;b&gt;c) [link](&lt;foo\\&gt;)'],
  ['image', '![a plan](img/p.png)', '<img class="md-image" src="img/p.png" alt="a plan">'],
  ['image alt keeps its backticks', '![a `b`](p.png)', '<img class="md-image" src="p.png" alt="a `b`">'],
  ['linked image', '[![b](i.png)](https://x.com)', link('https://x.com', '<img class="md-image" src="i.png" alt="b">', 'x.com')],
  ['markers in an address are left alone', 'https://e.com/a_b_c*d*', link('https://e.com/a_b_c*d*', 'https://e.com/a_b_c*d*', 'e.com')],
  // keycaps and wiki links
  ['keycap group', '[[Ctrl + Shift + K]]', `¦<span class="md-kbd-group">${kbd('Ctrl')} + ${kbd('Shift')} + ${kbd('K')}</span>¦`],
  ['single key names', '[[Esc]] [[F12]]', `¦${kbd('Esc')}¦ ¦${kbd('F12')}¦`],
  ['wiki link', '[[Meeting notes]]', wiki('Meeting notes', 'Meeting%20notes')],
  ['no tag pill inside a wiki link', '[[Release #4]]', wiki('Release #4', 'Release%20%234')],
  ['no emphasis inside a wiki target', '[[my_note_name]] [[__init__]]', wiki('my_note_name') + ' ' + wiki('__init__')],
  ['literal kbd tags', '<kbd>Tab</kbd> and <KBD>Esc</Kbd>', `¦${kbd('Tab')}¦ and ¦${kbd('Esc')}¦`],
  ['an unclosed kbd tag stays text', '<kbd>Tab', '&lt;kbd&gt;Tab'],
  // badges and tags
  ['urgent is high', '!urgent', badge('high', 'urgent', 'HIGH')],
  ['medium in capitals', 'x !MEDIUM', 'x ' + badge('med', 'medium', 'MED')],
  ['low', '!low', badge('low', 'low', 'LOW')],
  ['no word boundary, no badge', '!highway !p1', '!highway !p1'],
  ['tags at the start and after a space', '#tag #tag2', pill('tag') + ' ' + pill('tag2')],
  ['no tag inside a word', 'a#tag', 'a#tag'],
  ['numbers are tags here', '#123', pill('123')],
  ['no tag before "://"', '#x://y', '#x://y'],
  ['no pill right after an opening marker', '**#idea**', '<strong>#idea</strong>'],
  ['a pill after whitespace inside bold', '** #idea**', '<strong> ' + pill('idea') + '</strong>'],
  // placeholders cannot be forged
  ['forged placeholders stay text', "%%PENDYXLINK0%% 'L0' %%PENDYXCODE0%%", "%%PENDYXLINK0%% 'L0' %%PENDYXCODE0%%"],
  ['dollar patterns are literal', '`$&` [$`a](https://e.com/$\'x) $1', '<code class="md-inline-code">$&amp;</code> ' +
    link("https://e.com/$'x", '$`a', 'e.com') + ' $1'],
];

test('parseInline: each inline kind', async (t) => {
  for (const [name, line, expected] of INLINE_CASES) {
    await t.test(name, () => assert.equal(view(line), expected));
  }
});

test('parseInline: empty and absent text', () => {
  assert.equal(M.parseInline(''), '');
  assert.equal(M.parseInline(), '');
  assert.equal(M.parseInline(null), '');
});

test('parseInline: link, image and bare URL with "&" carry the address exactly once escaped', () => {
  const address = 'https://e.com/?a=1&b=2&amp;c="q"';
  const t = document.createElement('template');
  t.innerHTML = M.parseInline(`[x](${address.replace(/"/g, '')}) ![i](${address.replace(/"/g, '')}) ${address}`);
  const [a, img] = t.content.querySelectorAll('a.md-link, img.md-image');
  assert.equal(a.getAttribute('href'), 'https://e.com/?a=1&b=2&amp;c=q');
  assert.equal(img.getAttribute('src'), 'https://e.com/?a=1&b=2&amp;c=q');
  const bare = t.content.querySelectorAll('a.md-link')[1];
  assert.equal(bare.getAttribute('href'), address);
  assert.equal(bare.querySelector('.md-link-text').textContent, address);
});

test('parseInline: link attributes and atoms are non-editable', () => {
  const t = document.createElement('template');
  t.innerHTML = M.parseInline('[x](https://e.com) ||s|| [[K+L]] [[Note]] !high #t');
  const a = t.content.querySelector('a.md-link');
  assert.deepEqual([a.getAttribute('target'), a.getAttribute('rel'), a.getAttribute('contenteditable')],
    ['_blank', 'noopener noreferrer', 'false']);
  assert.equal(a.querySelector('img').getAttribute('loading'), 'lazy');
  for (const sel of ['.md-spoiler', '.md-kbd-group', '.md-kbd', '.md-wikilink', '.md-priority-badge', '.md-tag-pill']) {
    assert.equal(t.content.querySelector(sel).getAttribute('contenteditable'), 'false', sel);
  }
  assert.equal(t.content.querySelector('.md-wikilink svg.md-wikilink-icon').getAttribute('width'), '13');
});

test('escapeHtml', () => {
  assert.equal(M.escapeHtml('&lt; <a href="x" title=\'y\'>'), '&amp;lt; &lt;a href=&quot;x&quot; title=&#039;y&#039;&gt;');
  assert.equal(M.escapeHtml(undefined), '');
  assert.equal(M.escapeHtml(null), '');
  assert.equal(M.escapeHtml(5), '5');
});

test('sanitizeUrl', () => {
  const rows = [
    ['https://e.com/a?b=1&c=2', 'https://e.com/a?b=1&amp;c=2'],
    ['  HTTP://E.COM  ', 'HTTP://E.COM'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['chrome-extension://abc/page.html', 'chrome-extension://abc/page.html'],
    ['https://e.com/"><script>', 'https://e.com/&quot;&gt;&lt;script&gt;'],
    ['notes/plan.md#top', 'notes/plan.md#top'],
    ['a%20b?x=1&y=2', 'a%20b?x=1&amp;y=2'],
    ['javascript:alert(1)', '#'],
    ['JaVaScRiPt:alert(1)', '#'],
    ['java\tscript:alert(1)', '#'],
    ['java\nscript:alert(1)', '#'],
    ['\u0001javascript:alert(1)', '#'],
    ['\u0000javascript:alert(1)', '#'],
    ['&#106;avascript:alert(1)', '#'],
    ['&#x6A;avascript&colon;alert(1)', '#'],
    ['javascript&#58;alert(1)', '#'],
    ['%6Aavascript:alert(1)', '#'],
    ['java&Tab;script:alert(1)', '#'],
    // References without ";" fit the relative set; escaped, they stay inert text.
    ['javascript&#58alert&#x28&#x31&#x29', 'javascript&amp;#58alert&amp;#x28&amp;#x31&amp;#x29'],
    ['vbscript:msgbox(1)', '#'],
    ['data:text/html;base64,PHNjcmlwdD4=', '#'],
    ['data:image/png;base64,iVBOR', '#'],
    ['file:///etc/passwd', '#'],
    ['tel:+123', '#'],
    ['', '#'],
    [undefined, '#'],
  ];
  for (const [url, expected] of rows) assert.equal(M.sanitizeUrl(url), expected, JSON.stringify(url));
});

test('getFaviconUrl', () => {
  const rows = [
    ['https://Docs.Example.com/a?b', FAVICONS + 'docs.example.com&sz=32'],
    ['HTTP://e.com:8080/x', FAVICONS + 'e.com&sz=32'],
    ['https://user:secret@e.com/x', FAVICONS + 'e.com&sz=32'],
    ['https://user@e.com', FAVICONS + 'e.com&sz=32'],
    ['https://e.com\\@other.example/', FAVICONS + 'e.com&sz=32'],
    ['https://e.com#frag', FAVICONS + 'e.com&sz=32'],
    ['https://localhost:3000/', ''],
    ['http://127.0.0.1/', ''],
    ['https:///path', ''],
    ['mailto:a@b.c', ''],
    ['notes.md', ''],
    [undefined, ''],
  ];
  for (const [url, expected] of rows) assert.equal(M.getFaviconUrl(url) || '', expected, String(url));
});

test('getFaviconUrl: the service base address is a setting; empty turns favicons off', () => {
  const page = createPage(['shared/markdown.js']).window.QorMarkdown;
  page.faviconServiceBase = 'https://icons.example.net/';
  assert.equal(page.getFaviconUrl('https://e.com'), 'https://icons.example.net/s2/favicons?domain=e.com&sz=32');
  page.faviconServiceBase = '';
  assert.equal(page.getFaviconUrl('https://e.com'), '');
  assert.equal(page.parseInline('[x](https://e.com)').includes('md-link-favicon'), false);
});

test('parseInline: the rules run in order', () => {
  assert.deepEqual(Array.from(M._inlineRuleNames), ['inlineCode', 'image', 'link', 'bareUrl', 'keycapOrWikiLink',
    'boldClosingItalic', 'boldItalic', 'bold', 'italic', 'strikethrough', 'colouredHighlight', 'highlight',
    'colouredInk', 'ink', 'underline', 'subscript', 'superscript', 'spoiler', 'literalKeycap', 'priorityBadge', 'tag']);
});
