'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { scaled } = require('../helpers/timeouts');
const { TASK_LISTS, EXTRACTION_CASES } = require('./fixtures/task-syntax-cases');

const { window } = createPage(['shared/markdown.js']);
const M = window.QorMarkdown;
const plain = (v) => JSON.parse(JSON.stringify(v));

// Wednesday 4 March 2026, 15:00 local time.
const NOW = new Date(2026, 2, 4, 15, 0);
const DUE_KEY = { today: '2026-03-04', tomorrow: '2026-03-05', null: null };

test('task text: priorities, due words, list tags and tags from one table', () => {
  for (const row of EXTRACTION_CASES) {
    const where = JSON.stringify(row.text);
    if (row.priority) {
      assert.deepEqual(plain(M.extractPriority(row.text)), { cleanText: row.priority[1], priority: row.priority[0] }, where);
    }
    if (row.due) {
      assert.deepEqual(plain(M.extractDueDate(row.text, NOW)), { cleanText: row.due[1], dueDate: DUE_KEY[row.due[0]] }, where);
    }
    if (row.list) {
      assert.deepEqual(plain(M.extractTaskList(row.text, TASK_LISTS)), { cleanText: row.list[1], listId: row.list[0] }, where);
    }
    if (row.tags) assert.deepEqual(plain(M.extractTags(row.text)), row.tags, where);
  }
});

test('a list tag matches ids before names, and lists may be missing', () => {
  const lists = [{ id: 'a', name: 'Beta' }, { id: 'beta', name: 'Other' }];
  assert.equal(M.extractTaskList('x #beta', lists).listId, 'beta');
  assert.deepEqual(plain(M.extractTaskList('Plan #work')), { cleanText: 'Plan #work', listId: null });
  assert.deepEqual(plain(M.extractTaskList('Plan #work', [null, {}, { id: 'w', name: 'Work' }])), { cleanText: 'Plan', listId: 'w' });
});

test('absent, empty and non-text input gives empty results', () => {
  for (const input of [undefined, null, '', 42, {}, ['#a']]) {
    const where = String(input);
    assert.deepEqual(plain(M.extractPriority(input)), { cleanText: '', priority: null }, where);
    assert.deepEqual(plain(M.extractDueDate(input)), { cleanText: '', dueDate: null }, where);
    assert.deepEqual(plain(M.extractTaskList(input, TASK_LISTS)), { cleanText: '', listId: null }, where);
    assert.deepEqual(plain(M.extractTags(input)), [], where);
    assert.equal(M.renderTags(input), '', where);
    assert.deepEqual(plain(M.extractChecklists(input)), [], where);
  }
  assert.deepEqual(plain(M.extractChecklists(' \n\t\n')), []);
});

test('parseDueDate reads only the due value, never the task text', () => {
  assert.deepEqual(plain(M.parseDueDate('Pay @tomorrow', null, '10:00', NOW)), { cleanText: 'Pay @tomorrow', dueInfo: null });
  assert.deepEqual(plain(M.parseDueDate(undefined, '', null, NOW)), { cleanText: '', dueInfo: null });
  assert.equal(M.parseDueDate(undefined, 'today', null, NOW).cleanText, '');
  // Without a passed-in now the clock is read.
  const key = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  assert.equal(M.parseDueDate('', 'today').dueInfo.date, key(new Date()));
  assert.equal(M.extractDueDate('@today').dueDate, key(new Date()));
  assert.deepEqual(plain(['@today'].map(M.extractDueDate)), [{ cleanText: '', dueDate: key(new Date()) }], 'an index is no clock');
});

test('checklist lines of a note become items, outside fenced code only', () => {
  const note = [
    '- [ ] first',
    '  * [x]   nested done  ',
    '+ [X] capital',
    '- [ ]',
    '- [ ]    ',
    '- [] not a box',
    '-[ ] no space',
    '- [y] other mark',
    '1. [ ] ordered',
    '```js',
    '- [ ] inside code',
    '```',
    '\t- [ ] after code\r',
    '   ```',
    '- [x] in an unclosed fence',
  ].join('\n');
  assert.deepEqual(plain(M.extractChecklists(note)), [
    { text: 'first', completed: false },
    { text: 'nested done', completed: true },
    { text: 'capital', completed: true },
    { text: 'after code', completed: false },
  ]);
});

test('renderTags escapes the text and turns tags into pills', () => {
  assert.equal(M.renderTags('<b>&</b> #Idea, #2024 a#x #y://z'),
    '&lt;b&gt;&amp;&lt;/b&gt; <span class="md-tag-pill" data-tag="Idea" contenteditable="false">#Idea</span>,'
    + ' <span class="md-tag-pill" data-tag="2024" contenteditable="false">#2024</span> a#x #y://z');
  assert.equal(M.renderTags("it's #ok"), 'it&#039;s <span class="md-tag-pill" data-tag="ok" contenteditable="false">#ok</span>');
});

test('tag extraction keeps pace with many distinct tags', { timeout: scaled(600000) }, () => {
  const { linearTimeGuard } = require('../helpers/linear-time');
  const MB = 1 << 20;
  const ordinary = 'Plan the #launch with #team-a and #q3 notes today. '.repeat(MB / 52);
  const keepsPace = linearTimeGuard(() => M.render(ordinary));
  keepsPace('extractTags: many distinct tags', () => M.extractTags(Array.from({ length: MB / 8 }, (_, i) => '#t' + i).join(' ')));
});
