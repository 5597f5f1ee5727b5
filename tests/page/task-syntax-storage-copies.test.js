'use strict';
// The task repository keeps its own copies of four task-text rules; they
// must answer exactly as the Markdown module's originals on the shared table.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');
const { TASK_LISTS, EXTRACTION_CASES } = require('./fixtures/task-syntax-cases');
const { linearTimeGuard } = require('../helpers/linear-time');

// One fixed moment for both copies (late evening, so a 24-hour step and a
// calendar step would still agree; the zone runs cover that difference).
const NOW = new Date(2026, 2, 4, 23, 59).getTime();
function fixClock(window) {
  const RealDate = window.Date;
  window.Date = class extends RealDate {
    constructor(...args) { if (args.length) super(...args); else super(NOW); }
    static now() { return NOW; }
  };
}

const { window } = createPage(['shared/storage.js', 'shared/markdown.js'], { beforeScripts: fixClock });
const S = window.QorStorage;
const M = window.QorMarkdown;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('storage extracts tags, priorities, due words and list tags exactly as the Markdown module', () => {
  const inputs = EXTRACTION_CASES.map((row) => row.text).concat([undefined, null, '', 42, '#a #b !low @today #work']);
  for (const text of inputs) {
    const where = JSON.stringify(text);
    assert.deepEqual(plain(S.extractTags(text)), plain(M.extractTags(text)), 'extractTags ' + where);
    assert.deepEqual(plain(S.extractPriority(text)), plain(M.extractPriority(text)), 'extractPriority ' + where);
    assert.deepEqual(plain(S.extractDueDate(text)), plain(M.extractDueDate(text)), 'extractDueDate ' + where);
    assert.deepEqual(plain(S.extractTaskList(text, TASK_LISTS)), plain(M.extractTaskList(text, TASK_LISTS)), 'extractTaskList ' + where);
    assert.deepEqual(plain(S.extractTaskList(text)), plain(M.extractTaskList(text)), 'extractTaskList without lists ' + where);
  }
  assert.equal(M.extractDueDate('@tomorrow').dueDate, '2026-03-05', 'the fixed clock is in use');
});

test('the storage copy of tag extraction keeps pace on a 1 MB word', { timeout: 600000 }, () => {
  const MB = 1 << 20;
  const ordinary = 'Plan the #launch with #team-a and #q3 notes today. '.repeat(MB / 52);
  const keepsPace = linearTimeGuard(() => M.render(ordinary));
  const tagWord = '#' + 'a'.repeat(MB) + '://';
  keepsPace('QorStorage.extractTags: a tag word before "://"', () => S.extractTags(tagWord));
  const manyTags = Array.from({ length: MB / 8 }, (_, i) => '#t' + i).join(' ');
  keepsPace('QorStorage.extractTags: many distinct tags', () => S.extractTags(manyTags));
  keepsPace('QorMarkdown.extractTags: many distinct tags', () => M.extractTags(manyTags));
});
