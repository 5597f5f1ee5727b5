'use strict';
// The Live history, the caret measure and list numbering of QorEditorCore.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');

function core() {
  const env = createPage(['shared/editor-core.js']);
  return { env, C: env.window.QorEditorCore };
}

// Drives the manager with a fake clock: each row is [action, args...].
function runHistory(rows, options) {
  const { env, C } = core();
  const timers = [];
  let now = 0;
  env.window.setTimeout = (fn, ms) => { const t = { fn, at: now + ms, done: false }; timers.push(t); return t; };
  env.window.clearTimeout = (t) => { if (t) t.done = true; };
  const wait = (ms) => {
    now += ms;
    for (const t of timers) if (!t.done && t.at <= now) { t.done = true; t.fn(); }
  };
  const h = C.createLiveHistoryManager(options || { limit: 80, debounceMs: 350 });
  const results = [];
  for (const [op, ...args] of rows) {
    if (op === 'wait') wait(args[0]);
    else results.push(h[op](...args));
  }
  env.close();
  return { h, results };
}

test('Live history: a burst is one step, and an immediate push inside a burst ends it', () => {
  const { results } = runHistory([
    ['init', '<p>a</p>', 'T', null],
    ['push', '<p>ab</p>', 'T', false, null],
    ['push', '<p>abc</p>', 'T', false, null],
    ['wait', 400],
    ['push', '<p>abc!</p>', 'T', false, null],
    ['push', '<p><b>abc!</b></p>', 'T', true, null], // formatting right after typing
    ['undo', '<p><b>abc!</b></p>', 'T', null],
    ['undo', '<p>abc</p>', 'T', null],
    ['undo', '<p>a</p>', 'T', null],
  ]);
  assert.deepEqual(results.slice(0, 4), [undefined, true, true, true]);
  assert.equal(results[4], true);
  assert.equal(results[5].html, '<p>abc</p>', 'typing and the change go back to the state before the burst');
  assert.equal(results[6].html, '<p>a</p>');
  assert.equal(results[7], null);
});

test('Live history: the caret kept current during a burst leaves the step\'s caret where the burst began', () => {
  const { results } = runHistory([
    ['init', '<p>Alpha.</p>', 'T', { start: 0, end: 0 }],
    ['updateCaret', { start: 6, end: 6 }], // the click at the end of "Alpha."
    ['push', '<p>Alpha. o</p>', 'T', false, { start: 8, end: 8 }],
    ['updateCaret', { start: 8, end: 8 }], // key releases while typing
    ['push', '<p>Alpha. one</p>', 'T', false, { start: 10, end: 10 }],
    ['updateCaret', { start: 10, end: 10 }],
    ['wait', 1000],
    ['undo', '<p>Alpha. one</p>', 'T', { start: 10, end: 10 }],
  ]);
  assert.equal(results[6].html, '<p>Alpha.</p>');
  assert.deepEqual({ ...results[6].caret }, { start: 6, end: 6 });
});

test('Live history: ending a burst at a word\'s end makes each word a step', () => {
  const { results } = runHistory([
    ['init', '<p>a</p>', 'T', null],
    ['push', '<p>a one </p>', 'T', false, null],
    ['endBurst'],
    ['push', '<p>a one two</p>', 'T', false, null],
    ['undo', '<p>a one two</p>', 'T', null],
    ['undo', '<p>a one </p>', 'T', null],
    ['undo', '<p>a</p>', 'T', null],
  ]);
  assert.deepEqual(results.slice(4).map((s) => s && s.html), ['<p>a one </p>', '<p>a</p>', null]);
});

test('Live history: an unchanged push only moves the caret, a new edit clears redo, the limit drops the oldest', () => {
  const { h, results } = runHistory([
    ['init', 'x', 'T', { start: 0, end: 0 }],
    ['push', 'x', 'T', false, { start: 1, end: 1 }],
    ['push', 'y', 'T', true, null],
    ['undo', 'y', 'T', null],
    ['push', 'z', 'T', true, null],
  ]);
  assert.equal(results[1], false);
  assert.deepEqual({ ...results[3].caret }, { start: 1, end: 1 }, 'the recorded caret was moved');
  assert.equal(h.canRedo(), false);

  const rows = [['init', 's0', '', null]];
  for (let i = 1; i <= 5; i++) rows.push(['push', 's' + i, '', true, null]);
  const small = runHistory(rows, { limit: 3, debounceMs: 350 });
  const undone = [];
  for (let state = small.h.undo('s5', '', null); state; state = small.h.undo(state.html, '', null)) undone.push(state.html);
  assert.deepEqual(undone, ['s4', 's3', 's2']);
});

test('caret measure: offsets count text only, boundaries land at the end of the earlier node', () => {
  const { env, C } = core();
  const doc = env.document;
  const box = doc.createElement('div');
  box.innerHTML = '<p>ab</p><p>cd</p>';
  doc.body.appendChild(box);
  const [ab, cd] = [box.firstChild.firstChild, box.lastChild.firstChild];
  const sel = env.window.getSelection();
  const range = doc.createRange();
  range.setStart(cd, 0);
  range.collapse(true);
  sel.removeAllRanges();
  sel.addRange(range);
  assert.deepEqual({ ...C.getPreviewCaretOffset(box) }, { start: 2, end: 2 });

  for (const [offset, node, at] of [[2, ab, 2], [3, cd, 1], [10, box, 2], [{ start: 1, end: 3 }, ab, 1]]) {
    C.setPreviewCaretOffset(box, offset);
    const r = sel.getRangeAt(0);
    assert.equal(r.startContainer, node, JSON.stringify(offset));
    assert.equal(r.startOffset, at, JSON.stringify(offset));
    assert.ok(r.collapsed);
  }
  const outside = doc.createElement('span');
  outside.textContent = 'elsewhere';
  doc.body.appendChild(outside);
  range.setStart(outside.firstChild, 1);
  sel.removeAllRanges();
  sel.addRange(range);
  assert.equal(C.getPreviewCaretOffset(box), null);
  env.close();
});

test('ordered lists are numbered per indent level; sublines are not counted', () => {
  const { env, C } = core();
  const ol = env.document.createElement('ol');
  ol.innerHTML = ['', 'md-indent-1', 'md-indent-1', 'md-list-subline', '', 'md-indent-1', 'md-indent-2']
    .map((c) => `<li class="${c}">x</li>`).join('');
  ol.children[3].setAttribute('value', '9');
  C.renumberOrderedList(ol);
  assert.deepEqual(Array.from(ol.children, (li) => li.getAttribute('value')), ['1', '1', '2', null, '2', '1', '1']);
  env.close();
});
