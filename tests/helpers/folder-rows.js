'use strict';
// What the folder view shows, read off the screen: the list is sampled
// down its height, each spot named by what is drawn there ("F:<folder id>"
// for a folder's header, the note id for a card, null for none), and the
// names read top to bottom are checked against the tree's whole order.
//
//   const { shownRows, assertRunOf } = require('../helpers/folder-rows');
//   page.evaluate(shownRows, 'notes-list')                     (Chromium)
//   app.eval(`return (${shownRows})(arguments[0])`, 'notes-list')  (the program)
//     -> { rows, blank, blankAt, built }: the names in order (each once),
//        the tallest blank band inside the list in px and where it ends,
//        the cards built
//   assertRunOf(rows, order)  rows are one unbroken run of order
const assert = require('node:assert/strict');

// Runs in the page. The spot is near the list's right edge, inside every
// card and header whatever its depth; the room below the last folder, and
// what lies over the list, are left out.
function shownRows(listId) {
  const list = document.getElementById(listId);
  const box = list.getBoundingClientRect();
  const x = box.right - 40;
  const rows = [];
  let blank = 0;
  let blankAt = null;
  let run = 0;
  const groups = list.querySelectorAll(':scope > .folder-accordion-group');
  const end = Math.min(box.bottom, groups[groups.length - 1].getBoundingClientRect().bottom);
  for (let y = box.top + 2; y < end - 2; y += 4) {
    const hit = document.elementFromPoint(x, y);
    // What lies over the list's foot (the sidebar's footer) ends it.
    if (hit && !list.contains(hit)) break;
    const card = hit && hit.closest('.note-item-card');
    const header = hit && hit.closest('.folder-header-row');
    const name = card ? card.dataset.noteId : header ? 'F:' + header.parentNode.dataset.folderId : null;
    if (name === null) {
      run += 4;
      if (run > blank) { blank = run; blankAt = Math.round(y - box.top) + ' px after ' + rows[rows.length - 1]; }
      continue;
    }
    run = 0;
    if (rows[rows.length - 1] !== name) rows.push(name);
  }
  return { rows, blank, blankAt, built: list.querySelectorAll('.note-item-card').length };
}

function assertRunOf(rows, order, what = 'the rows shown') {
  assert.ok(rows.length > 3, `${what}: ${rows.join(' ')}`);
  const at = order.indexOf(rows[0]);
  assert.ok(at >= 0, `${what} start with ${rows[0]}`);
  assert.deepEqual(rows, order.slice(at, at + rows.length), what);
}

module.exports = { shownRows, assertRunOf };
