'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { unsafeParts } = require('../helpers/markdown-dom');
const { linearTimeGuard } = require('../helpers/linear-time');

const { window, document } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;

const SCHEMES = ['javascript:alert(1)', 'JaVaScRiPt:alert(1)', ' javascript:alert(1)', 'java\tscript:alert(1)',
  '\u0001javascript:alert(1)', '&#106;avascript:alert(1)', '&#x6A;avascript:alert(1)', 'javascript&#58;alert(1)',
  'javascript&colon;alert(1)', 'jav&#x09;ascript:alert(1)', 'java&Tab;script:alert(1)', 'javascript&#58alert&#x28&#x31&#x29', '%6Aavascript:alert(1)', 'vbscript:msgbox(1)',
  'VBScript:x', 'data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==', 'data:image/svg+xml,<svg/onload=alert(1)>',
  'DATA:text/html,x', '//evil.example/x', 'javascript://%0aalert(1)'];

const PAYLOADS = [
  '<script>alert(1)</script>',
  '<img src=x onerror=alert(1)>',
  '<a href="javascript:alert(1)">x</a>',
  '"><svg onload=alert(1)>',
  ...SCHEMES.map((s) => `[x](${s})`),
  ...SCHEMES.map((s) => `![x](${s})`),
  ...SCHEMES.filter((s) => !/\s/.test(s)).map((s) => `see ${s}`),
  '[x](https://e.com/"onmouseover="alert(1))',
  '![x](p.png"onerror="alert(1))',
  '![a" onerror="alert(1)](p.png)',
  '[a" onclick="alert(1)](https://e.com)',
  '[a\'onclick=\'alert(1)](https://e.com)',
  'https://e.com/"><script>alert(1)</script>',
  'https://e.com/\'onmouseover=\'alert(1)',
  '[[a" onclick="alert(1)]]',
  '[[<img src=x onerror=alert(1)>]]',
  '[[Release #4" onclick="x]]',
  '<kbd><img src=x onerror=alert(1)></kbd>',
  '<kbd>"onclick="alert(1)</kbd>',
  '> [!NOTE] <img src=x onerror=alert(1)>',
  '> [!NOTE]- "><script>alert(1)</script>',
  '> [!<script>alert(1)</script>]',
  '> [!x"onclick="y]',
  '```<img src=x onerror=alert(1)>\ncode\n```',
  '```x" onclick="alert(1)\ncode\n```',
  '```js hidden x\n<script>alert(1)</script>\n```',
  '```html\n<script>alert(1)</script>\n<!-- <img src=x onerror=alert(1)> -->\n```',
  '```js\n"</code></pre><img src=x onerror=alert(1)>" // </span><svg onload=alert(1)>\n```',
  '```css\n@import "</style><script>alert(1)</script>"; a { color: #fff }\n```',
  '```python\n"""</span><iframe src=javascript:alert(1)>"""\n```',
  '```bash\necho "$(</code><b onclick=x>)" # <a href="javascript:alert(1)">\n```',
  '```sql\nSELECT \'<img src=x onerror=alert(1)>\' FROM t -- <script>\n```',
  '| <script>alert(1)</script> | b |\n|:-:|---|\n| [x](javascript:alert(1)) | <img src=x onerror=alert(1)> |',
  '- [ ] <svg onload=alert(1)>',
  '  a. <iframe src=javascript:alert(1)>',
  '==red:<b onclick=x>x</b>== @@blue:<i>y</i>@@ ||<u onclick=x>||',
  '#tag"onclick=x !high"onclick=x',
  "%%PENDYXLINK0%% 'L0' 'C0' 'A0' [x](https://e.com) 'L1'",
  '![a `b" onerror="alert(1)`](p.png)',
  '[`a`](javascript:alert(1)) [a](`javascript:alert(1)`)',
  '[![x](javascript:alert(1))](javascript:alert(2))',
  '[x](https://e.com/$`$\'$&)',
  '<kbd>[[Ctrl+"onclick=x]]</kbd>',
  '[x](<javascript:alert(1)>)',
  '[x](java\u0000script:alert(1))',
];

test('rendered payloads stay inside the allow-list of elements, attributes and schemes', () => {
  for (const md of PAYLOADS) {
    for (const html of [M.render(md), M.parseInline(md)]) {
      assert.deepEqual(unsafeParts(document, html), [], `${JSON.stringify(md)}\n${html}`);
    }
  }
});

test('a code info string holding markup is shown as its text', () => {
  const info = '<img src=x onerror=alert(1)>';
  const t = document.createElement('template');
  t.innerHTML = M.render('```' + info + '\nx\n```');
  assert.equal(t.content.querySelector('.md-code-lang-btn').getAttribute('data-lang'), info);
  assert.equal(t.content.querySelector('.lang-text').textContent.toLowerCase(), info.toLowerCase());
  assert.equal(t.content.querySelector('code').getAttribute('class'), 'lang-');
  assert.equal(t.content.querySelectorAll('img').length, 0);
});

test('the CommonMark examples render inside the allow-list', () => {
  const { tests } = require('commonmark-spec');
  for (const { markdown, number } of tests) {
    assert.deepEqual(unsafeParts(document, M.render(markdown)), [], `example ${number}: ${JSON.stringify(markdown)}`);
  }
});

// Pathological lines of about 1 MB (head + repeated unit + tail). Linear
// code renders each in about the time of an ordinary line of dense markup
// of that size; any backtracking or quadratic pattern needs minutes to hours
// on them.
const MB = 1 << 20;
const PATHOLOGICAL = [
  ['stars', '*'],
  ['underscores', '_'],
  ['open brackets', '['],
  ['open parentheses', '('],
  ['backticks', '`'],
  ['spaces inside text', ' ', 'a', 'b'],
  ['links with titles', '[a](https://ex.com/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx "title") '],
  ['unclosed wiki links', '[[a'],
  ['bold with open italics', '**a *'],
  ['stars and underscores', '*_'],
  ['a tag word before "://"', 'a', '#', '://'],
  ['unclosed kbd tags', '<kbd>'],
  ['spaces inside kbd tags', ' ', '<kbd>a', 'b</kbd>'],
  ['spaces inside a keycap group', ' ', '[[a+b', 'c]]'],
  ['image openers', '!['],
  ['link closers', ']('],
  ['open links', '[a]('],
  ['open images', '![a](b'],
  ['nested address parentheses', '[a](b(c)'],
  ['an address without its closing parenthesis', 'b', '[a]('],
  ['list marker and spaces', ' ', '-', 'x'],
  ['spaces then a marker', ' ', '', '-x'],
  ['rule characters and spaces', '- * ', '', 'x'],
  ['bars', '|'],
  ['a table cell of escaped bars', '\\|', '| ', ' |\n|---|'],
  ['tildes', '~a'],
  ['unclosed underline', ' ', '++a', 'b'],
];
// Live views the converter reads back: long runs inside one element.
const PATHOLOGICAL_VIEWS = [
  ['spaces inside bold', ' ', '**a', 'b**'],
  ['spaces inside a highlight', ' ', '==a', 'b=='],
  ['blank lines inside a code block', '\n', '```\na', 'b\n```'],
  ['spaces inside a keycap', ' ', '<kbd>a', 'b</kbd>'],
];
const line = (bytes, unit, head = '', tail = '') => head + unit.repeat(Math.ceil(bytes / unit.length)) + tail;
const ORDINARY = line(MB, 'Some **bold**, *it*, ~s~ and `code` with a [link](https://e.com/?a=1&b=2) #tag !high. ');

test('pathological 1 MB inputs take about the time of ordinary ones', { timeout: 600000 }, () => {
  const keepsPace = linearTimeGuard(() => M.render(ORDINARY));
  for (const [name, unit, head, tail] of PATHOLOGICAL) {
    const md = line(MB, unit, head, tail);
    keepsPace('render: ' + name, () => M.render(md));
  }
  const tagWord = line(MB, 'a', '#', '://');
  keepsPace('extractTags: a tag word before "://"', () => M.extractTags(tagWord));
  keepsPace('renderTags: a tag word before "://"', () => M.renderTags(tagWord));
  for (const [name, unit, head, tail] of PATHOLOGICAL_VIEWS) {
    const view = document.createElement('div');
    view.innerHTML = M.render(line(MB, unit, head, tail));
    keepsPace('htmlToMarkdown: ' + name, () => M.htmlToMarkdown(view));
  }
});
