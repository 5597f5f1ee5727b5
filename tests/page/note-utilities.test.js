'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');

const { window } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;
const plain = (v) => JSON.parse(JSON.stringify(v));
const words = (n) => Array.from({ length: n }, (_, i) => 'w' + i).join(' ');

const NOTE_WITH_CODE_AND_LINKS = '# Plan\n\nSee [the docs](https://example.com/a?b=1) and `npm ci`.\n\n'
  + '```js\nconst x = 1;\n```\n- [ ] ship **it**';

test('statistics: words, characters and reading time', () => {
  const cases = [
    // [text, words, chars, minutes]
    [undefined, 0, 0, 0],
    ['', 0, 0, 0],
    [' \n\t\u00a0 ', 0, 0, 0],
    ['  hello   world \n', 2, 13, 1],
    ['a\u00a0b', 2, 3, 1],
    ['a\u0001b\u001fc\u007fd', 3, 7, 1],
    ['a\u2003b', 1, 3, 1],
    ['**bold**', 1, 8, 1],
    ['😀 ok', 2, 5, 1],
    [NOTE_WITH_CODE_AND_LINKS, 19, 105, 1],
    [words(200), 200, words(200).length, 1],
    [words(201), 201, words(201).length, 2],
    ['\n' + words(401) + '\n', 401, words(401).length, 3],
  ];
  for (const [text, w, chars, minutes] of cases) {
    assert.deepEqual(plain(M.getStats(text)), { words: w, chars, readingTimeMinutes: minutes }, JSON.stringify(text));
  }
});

test('imported note files: front matter, titles, tags and line ends', () => {
  const cases = [
    // [file name, file text, title, content, tags]
    ['Plan.MD', '# Launch\nText #Go', 'Launch', 'Text #Go', ['go']],
    ['q3.md', "---\ntitle: 'Q3 Review'\ntags: [work, '#Ideas', \"x\", , #Work]\n---\nBody #later #work\n",
      'Q3 Review', 'Body #later #work', ['work', 'ideas', 'x', 'later']],
    ['list.md', '---\ntags:\n  - Alpha\n  - "#beta"\n-gamma\ndate: 2024-01-01\n---\n\n# From Heading\n\nText',
      'From Heading', 'Text', ['alpha', 'beta', 'gamma']],
    ['win.md', '---\r\ntitle: "Windows"\r\ntags: [a]\r\n---\r\nLine one\r\nLine two #b\r\n',
      'Windows', 'Line one\nLine two #b', ['a', 'b']],
    ['crlf.md', '\r\n# Heading\r\n\r\nOne\r\nTwo', 'Heading', 'One\nTwo', []],
    ['quote.md', '---\ntitle: "It\'s"  \n---\n', "It's", '', []],
    ['only.md', '---\ntitle: Only\n---', 'Only', '', []],
    ['meta.md', '---\nauthor: me\n---\n# Real Title\nbody', 'Real Title', 'body', []],
    ['empty-title.md', '---\ntitle:   \n---\nbody', 'empty-title', 'body', []],
    ['inline.md', '---\ntitle: T\ntags: work, home\n---\nx', 'T', 'x', []],
    // A file that opens with a rule and ordinary text is not front matter.
    ['rule.md', '---\nJust a thought.\n---\nMore text #x', 'rule', '---\nJust a thought.\n---\nMore text #x', ['x']],
    ['bullets.md', '---\n- a list\n---\n', 'bullets', '---\n- a list\n---', []],
    ['empty-block.md', '---\n---\nText', 'empty-block', '---\n---\nText', []],
    ['unclosed.md', '---\ntitle: X\nbody', 'unclosed', '---\ntitle: X\nbody', []],
    ['notes.txt', '## Section\ntext', 'notes', '## Section\ntext', []],
    ['lead.md', '\n\n  # Title  \n\nBody', 'Title', 'Body', []],
    ['nospace.md', '#NoSpace\nbody', 'nospace', '#NoSpace\nbody', ['nospace']],
    ['blank.md', '#   \nbody', 'blank', '#   \nbody', []],
    ['x.markdown.txt', 'a', 'x.markdown', 'a', []],
    ['Readme.Markdown', 'a #2024 #A #a', 'Readme', 'a #2024 #A #a', ['a']],
    ['  spaced .txt', 'a', 'spaced', 'a', []],
    ['.md', 'plain', 'Untitled Note', 'plain', []],
    [undefined, undefined, 'Untitled Note', '', []],
  ];
  for (const [name, text, title, content, tags] of cases) {
    assert.deepEqual(plain(M.parseImportedNote(name, text)), { title, content, tags }, name);
  }
});

test('clipboard document', () => {
  const parse = (html) => new window.DOMParser().parseFromString(html, 'text/html');

  const body = '| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n- [ ] task\n\n```js\nx\n```';
  assert.match(M.render(body), /md-table-del-row-btn/, 'the Live markup has delete-row buttons to remove');
  const titled = M.renderFormattedHtmlForClipboard('<b>&"', body);
  assert.match(titled, /^<!DOCTYPE html>/i);
  const doc = parse(titled);
  assert.equal(doc.querySelector('meta[charset]').getAttribute('charset').toLowerCase(), 'utf-8');
  assert.equal(doc.title, '<b>&"');
  assert.equal(doc.querySelector('body > h1').textContent, '<b>&"');
  assert.equal(doc.querySelector('h1 b'), null);
  assert.ok(doc.querySelectorAll('table.md-table td').length >= 4);
  assert.equal(doc.querySelector('.md-table-del-row-btn'), null);
  assert.ok(doc.querySelector('.md-task-checkbox') && doc.querySelector('.md-code-copy-btn'), 'other controls stay');
  assert.match(doc.querySelector('style').textContent, /table\.md-table th \{ background: #f8fafc; font-weight: bold; \}/);

  const untitled = parse(M.renderFormattedHtmlForClipboard('', 'Hello'));
  assert.equal(untitled.title, 'Pendyx');
  assert.equal(untitled.querySelector('h1'), null);
  assert.equal(untitled.body.textContent.trim(), 'Hello');
});

test('titles compare case and accents aside, and by number value when asked', () => {
  const sorted = (titles, options) => titles.slice().sort((a, b) => M.compareTitles(a, b, options));
  const titles = ['Note 10', 'note 2', 'Éclair', 'eclair', 'Note 1'];
  assert.deepEqual(sorted(titles), ['Éclair', 'eclair', 'Note 1', 'Note 10', 'note 2']);
  assert.deepEqual(sorted(titles, { numeric: true }), ['Éclair', 'eclair', 'Note 1', 'note 2', 'Note 10']);
  assert.equal(M.compareTitles('ABC', 'abc'), 0);
});
