'use strict';
// The to-do view's pure logic: one fixture, filtered and sorted by every key,
// in zones on both sides of UTC on the day their clocks change.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');

const { window } = createPage(['shared/markdown.js', 'shared/tasks-controller.js']);
const C = window.QorTasksController;
const M = window.QorMarkdown;

// Each zone's clock-change day; "D+1" in the fixture is the day after it.
const ZONES = [
  { zone: 'Europe/Berlin', day: '2026-03-29' },
  { zone: 'America/New_York', day: '2026-11-01' },
  { zone: 'Pacific/Auckland', day: '2026-04-05' },
];

function dayFrom(day, offset) {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + offset)).toISOString().slice(0, 10);
}

// In stored order. Legacy records carry noteId/noteTitle and "urgent"/"med".
function fixture(D) {
  const on = (n) => dayFrom(D, n);
  return [
    { id: 'a', text: 'Write report #work', dueDate: on(0), dueTime: '23:30', priority: 'high', listId: 'list-work', createdAt: 5 },
    { id: 'b', text: 'Call mom', dueDate: on(-1), dueTime: null, priority: 'low', createdAt: 4, completed: true },
    { id: 'c', text: 'Plan #workshop', dueDate: on(1), dueTime: '9:05', priority: 'medium', createdAt: 6, sourceUrl: 'https://x.test' },
    { id: 'd', text: 'Book flights', dueDate: on(3), dueTime: '10:00', priority: 'urgent', createdAt: 3, sourceNoteId: 'n1' },
    // 02:30 does not exist on a spring-forward day; by 10:30 it has passed either way.
    { id: 'e', text: 'buy Milk', dueDate: on(0), dueTime: '02:30', priority: 'med', listId: 'list-personal', createdAt: 2 },
    { id: 'f', text: 'Àpple pie', createdAt: 5, noteTitle: 'Recipes' },
    { id: 'g', text: 'Sweep', dueDate: on(1), dueTime: '00:00', createdAt: 1, noteId: 'n1' },
    { id: 'h', text: 'sweep floor', dueDate: on(1), createdAt: 1, priority: '' },
    { id: 'i', text: 'Old #2024 thing', dueDate: on(10), createdAt: 7, sourceNoteTitle: 'Recipes' },
    { id: 'j', text: 'Review slides', dueDate: on(1), dueTime: '10:00', createdAt: 8 },
  ];
}

const ALL = 'abcdefghij';

// [options, ids that pass] at 10:30 local on the change day.
const FILTER_CASES = [
  [{}, ALL],
  [{ status: 'active' }, 'acdefghij'],
  [{ status: 'completed' }, 'b'],
  [{ scope: 'today' }, 'abe'],
  [{ scope: 'upcoming' }, 'abcdeghij'],
  [{ scope: 'priority' }, 'abcde'],
  [{ scope: 'from-notes' }, 'dfgi'],
  [{ scope: 'note:n1' }, 'dg'],
  [{ scope: 'note:Recipes' }, 'fi'],
  [{ scope: 'list-work' }, 'a'],
  [{ scope: 'general' }, 'bcdfghij'],
  [{ scope: 'no-such-list' }, ''],
  [{ choice: 'due-today' }, 'a'],
  [{ choice: 'overdue' }, 'be'],
  [{ choice: 'upcoming' }, 'cdghij'],
  [{ choice: 'has-due' }, 'abcdeghij'],
  [{ choice: 'no-due' }, 'f'],
  [{ choice: 'has-link' }, 'c'],
  [{ choice: 'priority-high' }, 'ad'],
  [{ choice: 'priority-medium' }, 'ce'],
  [{ choice: 'priority-med' }, 'ce'],
  [{ choice: 'priority-low' }, 'b'],
  [{ choice: 'has-priority' }, 'abcde'],
  [{ choice: 'tag:#work' }, 'ac'],
  [{ choice: 'tag:#WORKSHOP' }, 'c'],
  [{ choice: 'tag:#2024' }, 'i'],
  [{ choice: 'no-such-choice' }, ALL],
  [{ status: 'active', scope: 'today', choice: 'overdue' }, 'e'],
  [{ status: 'active', scope: 'upcoming', choice: 'upcoming' }, 'cdghij'],
];

// Just after local midnight: the day is still the local one, not UTC's.
const MIDNIGHT_CASES = [
  [{ scope: 'today' }, 'abe'],
  [{ choice: 'due-today' }, 'ae'],
  [{ choice: 'overdue' }, 'b'],
];

const SORT_CASES = [
  ['manual', ALL],
  ['priority-desc', 'adcebjifgh'],
  ['priority-asc', 'ghfijbecda'],
  // 9:05 before 10:00; 00:00 and no time tie and keep the stored order; undated last.
  ['due-asc', 'beaghcjdif'],
  ['due-desc', 'idjcghaebf'],
  // Case and accents ignored: "Àpple" first, "Book" before "buy".
  ['title-asc', 'fdebicjgha'],
  ['title-desc', 'ahgjcibedf'],
  ['created-desc', 'jicafbdegh'],
  ['created-asc', 'ghedbafcij'],
  ['no-such-sort', ALL],
];

const ids = (tasks) => tasks.map((t) => t.id).join('');
const plain = (v) => JSON.parse(JSON.stringify(v));

function localMoment(day, hour, minute) {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d, hour, minute);
}

for (const { zone, day } of ZONES) {
  test(`filterTasks and sortTasks over every key, ${zone} on ${day}`, () => {
    const saved = process.env.TZ;
    process.env.TZ = zone;
    try {
      const tasks = fixture(day);
      const stored = ids(tasks);
      const at1030 = localMoment(day, 10, 30);
      assert.equal(at1030.getHours(), 10, 'the zone is in effect');
      for (const [options, want] of FILTER_CASES) {
        const got = C.filterTasks(tasks, Object.assign({ now: at1030 }, options), M);
        assert.equal(ids(got), want, zone + ' ' + JSON.stringify(options));
      }
      const at0030 = localMoment(day, 0, 30);
      for (const [options, want] of MIDNIGHT_CASES) {
        const got = C.filterTasks(tasks, Object.assign({ now: at0030 }, options), M);
        assert.equal(ids(got), want, zone + ' 00:30 ' + JSON.stringify(options));
      }
      // The drawer's counts just after midnight follow the local day too.
      const counted = C.countTaskScopes(tasks, M, at0030);
      assert.deepEqual(plain(counted.counts), { all: 10, today: 3, upcoming: 9, priority: 5, 'from-notes': 4 }, zone);
      assert.deepEqual(plain(Array.from(counted.lists)), [['list-work', 1], ['general', 8], ['list-personal', 1]], zone);
      assert.deepEqual(plain(counted.notes), [
        { key: 'n1', storedTitle: null, count: 2 }, { key: 'Recipes', storedTitle: 'Recipes', count: 2 }], zone);
      for (const [key, want] of SORT_CASES) {
        assert.equal(ids(C.sortTasks(tasks, key, M)), want, zone + ' ' + key);
      }
      assert.equal(ids(tasks), stored, 'the stored array is left as it was');
    } finally {
      process.env.TZ = saved;
    }
  });
}

test('without the Markdown module no task has a due status, and the rest still filters', () => {
  const tasks = fixture('2026-03-29');
  assert.equal(ids(C.filterTasks(tasks, { scope: 'today' })), '');
  assert.equal(ids(C.filterTasks(tasks, { choice: 'has-link' })), 'c');
  assert.deepEqual(plain(C.filterTasks(null, {}, M)), []);
});

test('progress and the tag list', () => {
  const done = (n, total) => Array.from({ length: total }, (_, i) => ({ id: String(i), completed: i < n }));
  const rows = [
    [done(2, 3), '2 / 3 (67%)', '1 task remaining', 67],
    [done(1, 8), '1 / 8 (13%)', '7 tasks remaining', 13],
    [[], '0 / 0 (0%)', '0 tasks remaining', 0],
    [null, '0 / 0 (0%)', '0 tasks remaining', 0],
  ];
  for (const [tasks, progress, remaining, percent] of rows) {
    const p = C.calculateProgress(tasks);
    assert.deepEqual([p.formattedProgress, p.formattedRemaining, p.percent], [progress, remaining, percent]);
  }
  const tags = C.extractTags([
    { text: 'Plan #Work and #workshop' }, { text: 'a#nottag #x-1 #2024' }, { text: '#work again' }, { text: null }, null,
  ]);
  assert.deepEqual(plain(tags), ['#2024', '#work', '#workshop', '#x-1']);
  // Asked again as texts change (each redraw asks), the answer follows them.
  const asked = [
    [['Plan #Work', 'Call #home'], ['#home', '#work']],
    [['Plan #Work', 'Call'], ['#work']],
    [['Plan', 'Call #home', 'Call #home'], ['#home']],
    [['Plan #Work', 'Call #home'], ['#home', '#work']],
  ];
  for (const [texts, want] of asked) assert.deepEqual(plain(C.extractTags(texts.map((text) => ({ text })))), want, texts.join(' | '));
});

test('scope names: smart scopes, notes by their title now, lists by name, and null for what names nothing', () => {
  const lists = [{ id: 'list-work', name: 'Work' }, { id: 7, name: 'Errands' }, null];
  const notesMap = { n1: 'Renamed note' };
  const noteKeys = new Map([['n1', { key: 'n1', storedTitle: 'Old title' }], ['n2', { key: 'n2', storedTitle: 'Stored' }],
    ['n3', { key: 'n3', storedTitle: '' }]]);
  const rows = [
    ['all', 'All Tasks'], ['from-notes', 'From Notes'], ['priority', 'Priority'],
    ['note:n1', 'Renamed note'], ['note:n2', 'Stored'], ['note:n3', 'n3'], ['note:gone', null],
    ['list-work', 'Work'], ['7', 'Errands'], ['list-gone', null], ['constructor', null],
  ];
  for (const [scope, name] of rows) assert.equal(C.scopeName(scope, lists, notesMap, noteKeys), name, scope);
});

test('due answers are remembered within the minute and asked again when it turns', () => {
  const asked = [];
  const md = { parseDueDate: (text, day, time) => { asked.push([day, time]); return { dueInfo: { label: day + ' ' + time } }; } };
  const realNow = window.Date.now;
  let now = Date.UTC(2026, 5, 2, 8, 0, 30);
  window.Date.now = () => now;
  try {
    const dueInfoOf = C.rememberDueAnswers();
    assert.equal(dueInfoOf(md, 'a', '2026-06-02', '09:00').label, '2026-06-02 09:00');
    dueInfoOf(md, 'b', '2026-06-02', '09:00');
    dueInfoOf(md, 'c', '2026-06-03', null);
    assert.equal(asked.length, 2, 'one question per day and time within the minute');
    now += 30000; // the minute's first millisecond is an epoch of its own
    dueInfoOf(md, 'a', '2026-06-02', '09:00');
    now += 1;
    dueInfoOf(md, 'a', '2026-06-02', '09:00');
    assert.equal(asked.length, 4);
  } finally {
    window.Date.now = realNow;
  }
});
