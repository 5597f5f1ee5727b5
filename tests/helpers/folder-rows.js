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
//   page.evaluate(seedFolderLibrary) -> the order of the library it stores
//   linesOfScreenshot(page, pngDataUrl)                       (Chromium)
//   guideLineRuns(await app.eval(`return (${guideLineBoxes})()`), at)
//     (the program: `at` reads the window's pixels)
//     -> per folder with children: { id, x, broken, past }, the guide
//        line's column beside its first child, the rows from under its
//        header to its last child's bottom that do not show the line, and
//        the rows just below that child that do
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

// Runs in the page: for each unfolded folder with children, where its
// header ends, its first child (the header of a subfolder, else a card),
// its last child and the next row drawn below that.
function guideLineBoxes() {
  const rect = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, bottom: r.bottom, height: r.height }; };
  const rows = [...document.querySelectorAll('#notes-list .folder-header-row, #notes-list .note-item-card, #notes-list .btn-add-new-folder-root')].map((el) => rect(el).top);
  // What is seen of the list: its box, less the sidebar's footer over its foot.
  const list = rect(document.getElementById('notes-list'));
  const footer = document.querySelector('.sidebar-footer');
  const seen = { top: list.top, bottom: Math.min(list.bottom, footer ? rect(footer).top : Infinity) };
  const out = [];
  for (const group of document.querySelectorAll('#notes-list .folder-accordion-group:not(.collapsed)')) {
    const kids = [...group.querySelectorAll(':scope > .folder-subfolders-container > .folder-accordion-group, :scope > .folder-notes-container > *')];
    if (!kids.length) continue;
    const last = rect(kids[kids.length - 1]);
    const next = Math.min(last.bottom + 16, ...rows.filter((top) => top > last.bottom));
    out.push({ id: group.dataset.folderId, header: rect(group.querySelector(':scope > .folder-header-row')),
      first: rect(kids[0].querySelector('.folder-header-row') || kids[0]), last, next, seen });
  }
  return out;
}

// Each folder's line read off the pixels (at(x, y) -> [r, g, b] at a point
// of the page), as far as the list is seen: its column is the first one left of the first child that
// differs from the room beside it; a pixel shows the line when it is
// nearer the line's colour there than the room's. Answers per folder
// { id, x, broken: rows from under the header to the last child's bottom
// without the line, past: rows 3 px and more below that child, before the
// next row, with it }. Runs where the pixels are (it is passed as text).
function guideLineRuns(boxes, at) {
  const far = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);
  return boxes.filter((b) => b.first.top + b.first.height / 2 < b.seen.bottom).map(({ id, header, first, last, next, seen }) => {
    const y0 = first.top + first.height / 2;
    const back = at(first.left - 2, y0);
    let x = null;
    for (let c = first.left - 3; c > first.left - 16; c--) if (far(at(c, y0), back) > 24) { x = c; break; }
    if (x === null) return { id, x, broken: -1, past: 0 };
    const line = at(x, y0);
    const shows = (y) => far(at(x, y), line) < far(at(x, y), back);
    let broken = 0;
    for (let y = Math.ceil(header.bottom) + 1; y < Math.min(Math.floor(last.bottom) - 1, seen.bottom); y++) if (!shows(y)) broken++;
    let past = 0;
    for (let y = Math.floor(last.bottom) + 3; y < Math.min(Math.floor(next) - 1, seen.bottom); y++) if (shows(y)) past++;
    return { id, x: Math.round(x), broken, past };
  });
}

// Runs in the page (async): the lines of a screenshot of the page given as
// a PNG data URL (Chromium's own).
async function guideLines(image) {
  const bitmap = await createImageBitmap(await (await fetch(image)).blob());
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const ctx = canvas.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const at = (x, y) => { const i = (Math.round(y) * bitmap.width + Math.round(x)) * 4; return [data[i], data[i + 1], data[i + 2]]; };
  return guideLineRuns(guideLineBoxes(), at);
}

// Runs in the page (async), on the real store: General (3 notes), Archive
// (120) holding Beta (6), Zeta (150), and (unless told not to) the folder
// view chosen and drawn; answers the tree's whole order, headers ("F:<id>") and note ids,
// newest note first in each folder.
async function seedFolderLibrary({ chooseView = true } = {}) {
  const S = window.QorStorage;
  const now = Date.now();
  const folders = [{ id: 'general', name: 'General', parentId: null, createdAt: 0 },
    { id: 'zeta', name: 'Zeta', parentId: null, createdAt: 1 }, { id: 'archive', name: 'Archive', parentId: null, createdAt: 2 },
    { id: 'beta', name: 'Beta', parentId: 'archive', createdAt: 3 }];
  const counts = { general: 3, archive: 120, beta: 6, zeta: 150 };
  const notes = [];
  let t = now;
  for (const f of folders) {
    for (let i = 0; i < counts[f.id]; i++) {
      notes.push({ id: f.id + '_' + i, title: f.name + ' note ' + i, content: 'body ' + i + (i % 5 ? '' : ' and a longer text that needs a second line in the card'),
        tags: [], folder: f.name, folderId: f.id, isLocked: false, lockMetadata: null, pinned: false, createdAt: t, updatedAt: t });
      t -= 1000;
    }
  }
  await S.runSerialized([S.STORAGE_KEYS.NOTES, S.STORAGE_KEYS.FOLDERS], () => S.storageSet({ [S.STORAGE_KEYS.NOTES]: notes, [S.STORAGE_KEYS.FOLDERS]: folders }));
  await S.setActiveNoteId('general_0');
  if (chooseView) await window.QorNotesController.applyViewMode('folder', true);
  const ids = (f) => Array.from({ length: counts[f] }, (_, i) => f + '_' + i);
  return ['F:general', ...ids('general'), 'F:archive', 'F:beta', ...ids('beta'), ...ids('archive'), 'F:zeta', ...ids('zeta')];
}

function assertRunOf(rows, order, what = 'the rows shown') {
  assert.ok(rows.length > 3, `${what}: ${rows.join(' ')}`);
  const at = order.indexOf(rows[0]);
  assert.ok(at >= 0, `${what} start with ${rows[0]}`);
  assert.deepEqual(rows, order.slice(at, at + rows.length), what);
}

// Chromium: the page reads its own screenshot.
const linesOfScreenshot = (page, image) => page.evaluate(`(() => { ${guideLineBoxes}; ${guideLineRuns}; return (${guideLines})(${JSON.stringify(image)}); })()`);

module.exports = { shownRows, assertRunOf, guideLineBoxes, guideLineRuns, linesOfScreenshot, seedFolderLibrary };
