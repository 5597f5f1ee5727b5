'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { scaled } = require('../helpers/timeouts');
const { unsafeParts } = require('../helpers/markdown-dom');
const { linearTimeGuard } = require('../helpers/linear-time');

const { window, document } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;

const { PAYLOADS } = require('../helpers/safety-payloads');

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

test('pathological 1 MB inputs take about the time of ordinary ones', { timeout: scaled(600000) }, () => {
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
