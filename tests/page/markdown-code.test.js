'use strict';
// Code languages: display names, guessing the language of pasted code, and
// highlighting (tokens, safety, speed, and the code coming back unchanged).
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { scaled } = require('../helpers/timeouts');
const { unsafeParts } = require('../helpers/markdown-dom');
const { linearTimeGuard } = require('../helpers/linear-time');

const { window, document } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;

const NAMES = {
  JavaScript: ['javascript', 'js'], TypeScript: ['typescript', 'ts'], JSX: ['jsx'], TSX: ['tsx'],
  Python: ['python', 'py'], HTML: ['html'], XML: ['xml'], SVG: ['svg'], CSS: ['css'], SCSS: ['scss'],
  Less: ['less'], JSON: ['json'], Bash: ['bash'], Shell: ['sh', 'shell'], Zsh: ['zsh'], SQL: ['sql'],
  Markdown: ['markdown', 'md'], Rust: ['rust', 'rs'], Go: ['go', 'golang'], Java: ['java'], 'C++': ['cpp', 'c++'],
};

test('getLanguageDisplayName: the 29 ids, other ids and none', () => {
  const ids = Object.values(NAMES).flat();
  assert.equal(ids.length, 29);
  for (const [label, list] of Object.entries(NAMES)) {
    for (const id of list) {
      assert.equal(M.getLanguageDisplayName(id), label, id);
      assert.equal(M.getLanguageDisplayName(' ' + id.toUpperCase() + ' '), label, id + ' in capitals with spaces');
    }
  }
  for (const [id, label] of [['kotlin', 'Kotlin'], [' RUBY ', 'Ruby'], ['', 'Plain Text'], [undefined, 'Plain Text'],
    ['  ', 'Plain Text'], ['constructor', 'Constructor'], ['__proto__', '__proto__'], ['toString', 'Tostring']]) {
    assert.equal(M.getLanguageDisplayName(id), label, String(id));
  }
});

test('detectLanguage: each test in its order', () => {
  const cases = [
    ['{ not json }', ''],
    ['[1, 2]', 'json'],
    ['{"a": [1, {"b": null}]}', 'json'],
    ['<!DOCTYPE html>\n<html></html>', 'html'],
    ['<p>Hello</p>', 'html'],
    ['<pan>x</pan>', ''],
    ['#!/bin/bash\necho hi', 'bash'],
    ['cd x\n  npm install left-pad', 'bash'],
    ['git status', 'bash'],
    ['def main():\n    pass', 'python'],
    ['class A(B):\n  x = 1', 'python'],
    ['import os', 'python'],
    ["import React from 'react'", 'python'],
    ["if __name__ == '__main__':\n  run()", 'python'],
    ['.card {\n  padding: 4px;\n}', 'css'],
    ['a\n  #id > b {color: red}', 'css'],
    ['SELECT a FROM t', 'sql'],
    ['insert into t values (1)', 'sql'],
    ['UPDATE t\nSET a = 1', 'sql'],
    ['let x = 1', 'javascript'],
    ['items.map(x => x * 2)', 'javascript'],
    ["export default function () {}", 'javascript'],
    ['console.log ("a")', 'javascript'],
    ['function (x) { return x; }', 'javascript'],
    ['function   named (x) {}', 'javascript'],
    ['functionfoo(x)', ''],
    ['.a { bgcolor: red }', 'css'],
    ['plain prose, nothing more', ''],
    ['   ', ''],
    ['', ''],
    [42, ''],
    [null, ''],
  ];
  for (const [code, lang] of cases) assert.equal(M.detectLanguage(code), lang, JSON.stringify(code));
});

// The tokens of highlighted code as [type, text] in order.
function tokens(code, lang) {
  const t = document.createElement('template');
  t.innerHTML = M.highlightCode(code, lang);
  return Array.from(t.content.querySelectorAll('span.token')).map((s) => [s.className.replace('token token-', ''), s.textContent]);
}

test('highlightCode: tokens of each family', () => {
  const cases = [
    ["const x = 'a'; // c", 'js', [['keyword', 'const'], ['operator', '='], ['string', "'a'"], ['comment', '// c']]],
    ['a /* "x\n y" */ b', 'ts', [['comment', '/* "x\n y" */']]],
    ['s = "a \\" b"', 'js', [['operator', '='], ['string', '"a \\" b"']]],
    ['f (1.5e-3) => true', 'jsx', [['function', 'f'], ['number', '1.5e-3'], ['operator', '=>'], ['boolean', 'true']]],
    ['`multi\nline`', 'tsx', [['string', '`multi\nline`']]],
    ['{"a": 1}', 'json', [['string', '"a"'], ['number', '1']]],
    ['def f(x): return None # c', 'python', [['keyword', 'def'], ['function', 'f'], ['keyword', 'return'], ['boolean', 'None'], ['comment', '# c']]],
    ['"""doc\n\'x\'"""', 'py', [['string', '"""doc\n\'x\'"""']]],
    ['<div class="a">', 'html', [['tag', '<div'], ['attr', 'class'], ['string', '"a"']]],
    ['<!-- <b> -->\n</svg:g >', 'svg', [['comment', '<!-- <b> -->'], ['tag', '</svg:g']]],
    ['@media x { .a { margin-top: 10px !important; color: #fff } }', 'css',
      [['keyword', '@media'], ['property', 'margin-top'], ['number', '10px'], ['keyword', 'important'], ['property', 'color'], ['number', '#fff']]],
    ['echo "$HOME" ${X} # c', 'bash', [['keyword', 'echo'], ['string', '"$HOME"'], ['variable', '${X}'], ['comment', '# c']]],
    ['select Count (*) from t group  by a -- c', 'sql',
      [['keyword', 'select'], ['function', 'Count'], ['keyword', 'from'], ['keyword', 'group  by'], ['comment', '-- c']]],
    ['x = NULL /* y */', 'sql', [['boolean', 'NULL'], ['comment', '/* y */']]],
    // Comments are found in one pass: an opener inside a comment opens nothing.
    ['// a /* b\n/* c */ d', 'js', [['comment', '// a /* b'], ['comment', '/* c */']]],
    ['/* a // b */ c // d', 'js', [['comment', '/* a // b */'], ['comment', '// d']]],
    ['-- a /* b\n/* c */ d', 'sql', [['comment', '-- a /* b'], ['comment', '/* c */']]],
    ['/* open // line\nx', 'js', [['operator', '/'], ['operator', '*'], ['comment', '// line']]],
  ];
  for (const [code, lang, expected] of cases) assert.deepEqual(tokens(code, lang), expected, `${lang}: ${code}`);
});

// Each rule scans alone: the string the comment's quote opened is dropped
// with the comment, and its closing quote is not matched again.
test('highlightCode: a quote inside a comment takes the next quote with it', () => {
  assert.deepEqual(tokens("// it's\nx = 'y'", 'js'), [['comment', "// it's"], ['operator', '=']]);
  assert.deepEqual(tokens("# it's\nx = 'y' + 'z'", 'py'), [['comment', "# it's"], ['string', "' + '"]]);
});

test('highlightCode: without a family the code is only escaped', () => {
  assert.equal(M.highlightCode('<a href="x">&</a>', 'ruby'), '&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;');
  assert.equal(M.highlightCode('x < 1', ''), 'x &lt; 1');
  assert.equal(M.highlightCode('x', undefined), 'x');
  assert.equal(M.highlightCode('', 'js'), '');
  assert.equal(M.highlightCode(undefined, 'js'), '');
});

const FAMILY_IDS = ['javascript', 'js', 'typescript', 'ts', 'json', 'jsx', 'tsx', 'python', 'py', 'html', 'xml', 'svg',
  'css', 'scss', 'less', 'bash', 'sh', 'shell', 'zsh', 'sql'];
const ODD_IDS = ['', 'ruby', ' JS ', '__proto__', 'constructor', 'hasOwnProperty', '<script>', '"onclick="x'];
const HOSTILE_CODE = [
  '</code></pre><script>alert(1)</script>',
  '"</span><img src=x onerror=alert(1)>"',
  "'<svg onload=alert(1)>' // </span>",
  '<!-- --><iframe src="javascript:alert(1)"></iframe> -->',
  '/* */ <a href="javascript:alert(1)">x</a> `${"<b onclick=x>"}`',
  '# <style>*{}</style>\n$HOME "<x onmouseover=y>"',
  '&lt;script&gt; &amp; &#39; \u2028',
];

test('highlightCode never gives markup outside its own spans, and keeps the text', () => {
  for (const lang of FAMILY_IDS.concat(ODD_IDS)) {
    for (const code of HOSTILE_CODE) {
      const html = M.highlightCode(code, lang);
      assert.deepEqual(unsafeParts(document, html), [], `${lang}: ${code}`);
      const t = document.createElement('template');
      t.innerHTML = html;
      assert.ok(Array.from(t.content.querySelectorAll('*')).every((el) => el.matches('span.token')), `${lang}: only token spans`);
      assert.equal(t.content.textContent, code, `${lang}: text unchanged`);
    }
  }
});

test('render then convert gives code blocks back byte for byte', () => {
  const bodies = [
    '\tindented\twith tabs\t\n  trailing spaces   \n\n\nafter blank lines',
    "const s = 'x'; // c  \n\n\t/* open",
    'def f():\n\t"""doc"""\n\n    return 1   ',
    '<div class="a">\n\n  </div>  ',
    'SELECT *\n\tFROM t  -- c\n',
  ];
  for (const lang of ['js', 'python', 'html', 'sql', 'css', 'bash', 'rust', '']) {
    for (const body of bodies) {
      const md = '```' + lang + '\n' + body.replace(/\n+$/, '') + '\n```';
      const view = document.createElement('div');
      view.innerHTML = M.render(md);
      assert.equal(M.htmlToMarkdown(view), md, `${lang}: ${JSON.stringify(body)}`);
    }
  }
});

const MB = 1 << 20;
const fill = (unit) => unit.repeat(Math.ceil(MB / unit.length));
// Ordinary code of the same size, dense with tokens in every family (the
// time goes with the number of tokens written).
const ORDINARY = fill('{"id": 1, "ok": true, "tags": ["a", "b"], "n": 2.5} // x\n');
const ADVERSARIAL = [
  ['unclosed double quotes', '"'],
  ['escaped quotes', '\\"'],
  ['unclosed block comments', '/*'],
  ['unclosed markup comments', '<!--'],
  ['unclosed triple quotes', '"""a'],
  ['one long identifier', 'a'],
  ['hyphenated words', 'a-'],
  ['long whitespace', ' '],
  ['open tags', '<a'],
  ['open calls', 'f ('],
  ['keywords without FROM', 'select '],
  ['dollar runs', '$'],
  ['line comments opening block comments', '// /*'],
  ['block comments opening line comments', '/* // */'],
];

test('highlightCode and detectLanguage take about the time of ordinary code on 1 MB inputs', { timeout: scaled(600000) }, () => {
  const langs = ['js', 'python', 'html', 'css', 'bash', 'sql'];
  const keepsPace = linearTimeGuard(() => langs.forEach((l) => M.highlightCode(ORDINARY, l)));
  for (const [name, unit] of ADVERSARIAL) {
    const code = fill(unit);
    keepsPace('highlightCode: ' + name, () => langs.forEach((l) => M.highlightCode(code, l)));
    keepsPace('detectLanguage: ' + name, () => M.detectLanguage(code));
  }
  for (const [name, code] of [['spaces before a brace', ' '.repeat(MB) + 'a{'], ['blank lines', '\n'.repeat(MB) + 'x'],
    ['selector lines', fill('a\n') + '{'], ['class heads', fill('class a(')], ['imports', fill('import ')],
    ['properties without a close', fill('color:') + '{']]) {
    keepsPace('detectLanguage: ' + name, () => M.detectLanguage(code));
  }
});
