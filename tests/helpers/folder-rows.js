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
//   page.evaluate(guideLines, { image, dx, dy })
//     -> per folder with children: { id, x, broken, past }: read off a
//        screenshot (a PNG data URL; the page's top left at dx, dy in it),
//        the guide line's column beside its first child, the rows from
//        under its header to the bottom of its last child that do not show
//        the line, and the rows 3 to 16 px below that child that show it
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

// Runs in the page (async). A pixel "shows the line" when it is nearer the
// line's own colour, read beside the first child, than the background's
// read a few pixels right of it.
async function guideLines({ image, dx = 0, dy = 0 }) {
  const bitmap = await createImageBitmap(await (await fetch(image)).blob());
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const ctx = canvas.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const at = (x, y) => { const i = (Math.round(y + dy) * bitmap.width + Math.round(x + dx)) * 4; return [data[i], data[i + 1], data[i + 2]]; };
  const far = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);
  const out = [];
  for (const group of document.querySelectorAll('#notes-list .folder-accordion-group:not(.collapsed)')) {
    const kids = [...group.querySelectorAll(':scope > .folder-subfolders-container > .folder-accordion-group, :scope > .folder-notes-container > *')];
    if (!kids.length) continue;
    const header = group.querySelector(':scope > .folder-header-row').getBoundingClientRect();
    const first = (kids[0].querySelector('.folder-header-row') || kids[0]).getBoundingClientRect();
    const last = kids[kids.length - 1].getBoundingClientRect();
    const y0 = first.top + first.height / 2;
    const back = at(first.left - 2, y0);
    // The line is the first column left of the first child that differs from the room beside it.
    let x = null;
    for (let c = first.left - 3; c > first.left - 16; c--) if (far(at(c, y0), back) > 24) { x = c; break; }
    if (x === null) { out.push({ id: group.dataset.folderId, x, broken: -1, past: 0 }); continue; }
    const line = at(x, y0);
    const shows = (y) => far(at(x, y), line) < far(at(x, y), back);
    let broken = 0;
    for (let y = Math.ceil(header.bottom) + 1; y < Math.floor(last.bottom) - 1; y++) if (!shows(y)) broken++;
    // A stub below the last child, after a gap or not; the notes' own
    // 2 px of room below the last card is allowed.
    // Up to the next row drawn below, whose own border may cross the column.
    let next = last.bottom + 16;
    for (const row of document.querySelectorAll('#notes-list .folder-header-row, #notes-list .note-item-card, #notes-list .btn-add-new-folder-root')) {
      const top = row.getBoundingClientRect().top;
      if (top > last.bottom && top < next) next = top;
    }
    let past = 0;
    for (let y = Math.floor(last.bottom) + 3; y < Math.floor(next) - 1; y++) if (shows(y)) past++;
    out.push({ id: group.dataset.folderId, x: Math.round(x), broken, past });
  }
  return out;
}

function assertRunOf(rows, order, what = 'the rows shown') {
  assert.ok(rows.length > 3, `${what}: ${rows.join(' ')}`);
  const at = order.indexOf(rows[0]);
  assert.ok(at >= 0, `${what} start with ${rows[0]}`);
  assert.deepEqual(rows, order.slice(at, at + rows.length), what);
}

module.exports = { shownRows, assertRunOf, guideLines };
