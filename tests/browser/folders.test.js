'use strict';
// The folder tree and its dialogs, the breadcrumbs, the selection bubble and
// the full-width switch, with the real store.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, recordClass, classTaken, waitForPage } = require('../helpers/page-session');
const { shownRows, assertRunOf, seedFolderLibrary } = require('../helpers/folder-rows');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

async function openPage() {
  const opened = await session.open({ realStorage: true });
  await waitForNote(opened.page);
  return opened;
}

async function folderView(page) {
  await page.evaluate(() => window.QorNotesController.applyViewMode('folder', true));
  await page.waitForSelector('#notes-list .folder-accordion-group');
}

const group = (name) => `.folder-accordion-group:has(> .folder-header-row .folder-title:text-is("${name}"))`;
const groupOf = (name) => '#notes-list ' + group(name);
const headerOf = (name) => `${groupOf(name)} > .folder-header-row`;

async function answerDialog(page, text) {
  await page.waitForSelector('.folder-dialog-backdrop');
  if (text !== undefined) await page.fill('.folder-dialog-input', text);
  await page.click('.folder-dialog-footer .primary, .folder-dialog-footer .danger');
}

const tree = (page) => page.$$eval('#notes-list .folder-accordion-group', (gs) => gs.map((g) =>
  '  '.repeat(+g.dataset.depth) + g.querySelector(':scope > .folder-header-row .folder-title').textContent + ' ' +
  g.querySelector(':scope > .folder-header-row .folder-badge-count').textContent));

test('folders: create, add a subfolder, rename, nest by drag, move a note by drag, delete with notes inside', async () => {
  const { page, errors } = await openPage();
  // Tall enough that a card of General and the deepest folder are seen at once under the first-start guides' tags.
  await page.setViewportSize({ width: 1080, height: 1200 });
  await page.evaluate(async () => {
    for (const title of ['Alpha', 'Beta']) await window.QorStorage.saveNote({ title, content: title + ' body' });
  });
  await folderView(page);
  const before = await page.evaluate(async () => (await window.QorStorage.getNotes()).length);

  await page.click('#btn-add-new-folder-root');
  await answerDialog(page, '  Plans  ');
  await page.waitForSelector(groupOf('Plans'));
  await page.click(`${headerOf('Plans')} .folder-menu-btn`);
  await page.click('.folder-picker-popover .folder-picker-item:has-text("Add Subfolder")');
  await answerDialog(page, 'Q3');
  await page.waitForSelector(`${groupOf('Plans')} ${group('Q3')}`);

  // A sibling's name in another case is refused; a visible new name is taken.
  await page.click(`${headerOf('Plans')} .folder-menu-btn`);
  await page.click('.folder-picker-popover .folder-picker-item:has-text("Rename Folder")');
  await answerDialog(page, ' work ');
  await page.waitForFunction(() => /already exists here/.test(document.getElementById('toast-container').textContent));
  await page.click(`${headerOf('Plans')} .folder-menu-btn`);
  await page.click('.folder-picker-popover .folder-picker-item:has-text("Rename Folder")');
  await answerDialog(page, 'Plans <b>2026</b>');
  await page.waitForSelector(groupOf('Plans <b>2026</b>'));
  assert.equal(await page.$$eval('#notes-list b', (b) => b.length), 0, 'names are text');

  // Nest Work inside Q3 by drag; Q3's ancestor cannot go into Work's new home below it.
  await page.dragAndDrop(headerOf('Work'), headerOf('Q3'));
  await page.waitForSelector(`${groupOf('Q3')} ${group('Work')}`);
  await page.dragAndDrop(headerOf('Plans <b>2026</b>'), headerOf('Work'));
  await page.waitForFunction(() => /cannot be moved into itself/.test(document.getElementById('toast-container').textContent));
  assert.deepEqual(await tree(page), ['General ' + before, 'Plans <b>2026</b> 0', '  Q3 0', '    Work 0', 'Project 0']);

  // Drag a note card into Work, then delete the top folder: the note goes to General.
  await page.dragAndDrop(`${groupOf('General')} .note-item-card:has-text("Alpha")`, headerOf('Work'));
  await page.waitForFunction(() => document.querySelector('#notes-list [data-depth="2"] .folder-badge-count').textContent === '1');
  await page.click(`${headerOf('Plans <b>2026</b>')} .folder-menu-btn`);
  await page.click('.folder-picker-popover .folder-picker-item:has-text("Delete Folder")');
  assert.match(await page.textContent('.folder-dialog-desc'), /^Delete "Plans <b>2026<\/b>"\? All notes inside will safely move to General\.$/);
  await answerDialog(page);
  await page.waitForFunction(() => !document.querySelector('#notes-list [data-depth="1"]'));
  assert.deepEqual(await tree(page), ['General ' + before, 'Project 0']);
  const notes = await page.evaluate(async () => (await window.QorStorage.getNotes()).map((n) => [n.title, n.folderId]));
  assert.equal(notes.length, before, 'no note lost');
  assert.deepEqual(notes.find(([ti]) => ti === 'Alpha'), ['Alpha', 'general']);
  assert.deepEqual(errors, []);
});

test('breadcrumbs: the folder after a move, and Enter on the crumb reveals it in the sidebar', async () => {
  const { page, errors } = await openPage();
  await folderView(page);
  assert.equal(await page.textContent('#breadcrumb-folder-raw'), 'General');
  const card = '#notes-list .note-item-card.active';
  await page.hover(card);
  await page.click(`${card} .move-btn`);
  await page.click('.folder-picker-popover .folder-picker-item:has-text("Work")');
  await page.waitForFunction(() => document.getElementById('breadcrumb-folder-raw').textContent === 'Work');
  assert.equal(await page.textContent('#breadcrumb-folder-preview'), 'Work');
  // Collapse Work, close the sidebar, then reveal from the crumb.
  await page.click(`${headerOf('Work')} .folder-title`);
  await page.evaluate(() => document.getElementById('btn-toggle-sidebar').click());
  await page.waitForFunction(() => document.getElementById('sidebar').classList.contains('collapsed'));
  await recordClass(page, 'highlight-folder-pulse');
  await page.focus('#breadcrumb-folder-raw');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('sidebar').classList.contains('collapsed'));
  await classTaken(page, 'highlight-folder-pulse', { folderId: 'folder-work' }, ['collapsed']);
  assert.equal(await page.locator(`#notes-list .folder-accordion-group[data-folder-id="folder-work"].collapsed`).count(), 0);
  assert.deepEqual(errors, []);
});


test('revealing the folder from the compact view opens the folder view', async () => {
  const { page, errors } = await openPage();
  const text = await page.inputValue('#note-textarea');
  await page.evaluate(() => window.QorNotesController.applyViewMode('folder-compact', true));
  await page.waitForSelector('#notes-list.folder-compact-view .folder-accordion-group');
  await recordClass(page, 'highlight-folder-pulse');
  await page.click('#breadcrumb-folder-raw');
  await page.waitForFunction(() => {
    const list = document.getElementById('notes-list');
    return list.classList.contains('folder-view') && !list.classList.contains('folder-compact-view');
  });
  await waitForPage(page, async () => (await window.QorStorage.getSettings()).noteViewMode === 'folder');
  await classTaken(page, 'highlight-folder-pulse', { folderId: 'general' }, ['collapsed']);
  assert.equal(await page.inputValue('#note-textarea'), text);
  assert.deepEqual(errors, []);
});

// Any write to a drawn node, even of the value it already holds, makes the
// engine restyle it: with the whole library in the tree, that was most of
// a redraw's time.
test('a tree redraw of unchanged notes writes nothing to the page', async () => {
  const { page, errors } = await openPage();
  await page.evaluate(async () => {
    const S = window.QorStorage;
    const folder = await S.createFolder('Deep');
    for (let i = 0; i < 5; i++) await S.saveNote({ title: 'Kept ' + i, content: 'body', folderId: folder.id, folder: 'Deep' });
  });
  await folderView(page);
  await page.waitForSelector(`${groupOf('Deep')} .note-item-card`);
  const writes = await page.evaluate(async () => {
    const list = document.getElementById('notes-list');
    const records = [];
    const observer = new MutationObserver((batch) => records.push(...batch));
    observer.observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
    await window.QorNotesController.renderNotesList();
    records.push(...observer.takeRecords());
    observer.disconnect();
    return records.map((r) => r.type + ' ' + (r.attributeName || '') + ' on ' + r.target.className);
  });
  assert.deepEqual(writes, []);
  assert.deepEqual(errors, []);
});
test('the bubble appears over a Raw selection, stays inside the editor, and formats the selection', async () => {
  const { page, errors } = await openPage();
  const select = (start, end) => page.evaluate(([s, e]) => {
    const ta = document.getElementById('note-textarea');
    ta.focus();
    ta.setSelectionRange(s, e);
  }, [start, end]);
  await page.fill('#note-textarea', 'first line\nsecond line with a few more words to reach the right edge of the pane');
  await select(11, 17);
  await page.waitForSelector('#editor-selection-bubble:not(.hidden)');
  const place = () => page.evaluate(() => {
    const b = document.getElementById('editor-selection-bubble').getBoundingClientRect();
    const c = document.querySelector('.editor-body-container').getBoundingClientRect();
    const ta = document.getElementById('note-textarea').getBoundingClientRect();
    return { left: b.left - c.left, right: c.right - b.right, top: b.top, bottom: b.bottom, taTop: ta.top };
  });
  const above = await place();
  assert.ok(above.bottom <= above.taTop + 22.4 + 1, 'above the second line');
  await page.click('#editor-selection-bubble [data-format="bold"]');
  assert.equal(await page.inputValue('#note-textarea'), 'first line\n**second** line with a few more words to reach the right edge of the pane');
  assert.deepEqual(await page.evaluate(() => { const t = document.getElementById('note-textarea'); return [t.selectionStart, t.selectionEnd]; }), [13, 19], 'the selection is kept');
  // Near the right edge the bubble keeps 10 px inside the container.
  await page.setViewportSize({ width: 700, height: 600 });
  const len = (await page.inputValue('#note-textarea')).length;
  await select(len - 4, len);
  await page.waitForFunction(() => {
    const b = document.getElementById('editor-selection-bubble').getBoundingClientRect();
    const c = document.querySelector('.editor-body-container').getBoundingClientRect();
    return Math.abs(c.right - b.right - 10) <= 0.5;
  });
  const right = await place();
  assert.ok(right.right >= 9.5 && right.left >= 9.5, JSON.stringify(right));
  await select(0, 5);
  await page.click('#bubble-btn-highlight');
  await page.click('#bubble-highlight-palette [data-color="blue"]');
  assert.match(await page.inputValue('#note-textarea'), /^==blue:first== line/);
  await page.mouse.click(5, 5);
  await page.waitForSelector('#editor-selection-bubble.hidden', { state: 'attached' });
  assert.deepEqual(errors, []);
});

test('Alt+W toggles full width once per press, from any field, and the choice survives a reload', async () => {
  const { page, errors } = await openPage();
  const on = () => page.$eval('.editor-canvas', (c) => c.classList.contains('is-full-width'));
  assert.equal(await on(), false);
  await page.focus('#search-input');
  await page.keyboard.press('Alt+w');
  assert.equal(await on(), true);
  assert.equal(await page.getAttribute('#btn-toggle-full-width', 'title'), 'Centered Reading Width (Alt+W)');
  await waitForPage(page, async () => (await window.QorStorage.getSettings()).editorFullWidth === true);
  await page.reload();
  await waitForNote(page);
  await page.waitForFunction(() => document.querySelector('.editor-canvas').classList.contains('is-full-width'));
  assert.ok(await page.$eval('#btn-toggle-full-width', (b) => b.classList.contains('active')));
  await page.click('#btn-toggle-full-width');
  assert.equal(await on(), false);
  assert.deepEqual(errors, []);
});

test('the folder view builds the cards in view: the right rows after scrolling, folding, a drag and keyboard moves', async () => {
  const { page, errors } = await openPage();
  await page.setViewportSize({ width: 1100, height: 700 });
  let order = await page.evaluate(seedFolderLibrary);
  await page.waitForSelector(`${groupOf('Zeta')}`);
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const scrollTo = (part) => page.evaluate((p) => { const l = document.getElementById('notes-list'); l.scrollTop = p * (l.scrollHeight - l.clientHeight); }, part);
  const shown = async (what) => {
    await frames();
    const v = await page.evaluate(shownRows, 'notes-list');
    assertRunOf(v.rows, order, what);
    assert.ok(v.blank < 24, `${what}: a blank band of ${v.blank} px, ${v.blankAt}: ${v.rows.join(' ')}`);
    assert.ok(v.built < 100, `${what}: ${v.built} cards built`);
    return v.rows;
  };
  assert.equal((await shown('at the top'))[0], 'F:general');
  for (const part of [0.3, 0.62, 1]) {
    await scrollTo(part);
    await shown(`scrolled to ${part}`);
  }
  // A redraw keeps the place: the same rows in view.
  await scrollTo(0.5);
  const before = await shown('half way');
  await page.evaluate(() => window.QorNotesController.renderNotesList());
  assert.deepEqual(await shown('half way, redrawn'), before);
  await scrollTo(1);
  const last = await shown('at the end');
  assert.equal(last[last.length - 1], 'zeta_149');

  // Folding Archive takes its rows and Beta's out; unfolding brings them back in place.
  await scrollTo(0);
  await page.click(`${headerOf('Archive')} .folder-title`);
  const folded = order.filter((r) => !/^(archive_|beta_|F:beta)/.test(r));
  const full = order;
  order = folded;
  assert.deepEqual((await shown('Archive folded')).slice(0, 6), ['F:general', 'general_0', 'general_1', 'general_2', 'F:archive', 'F:zeta']);
  assert.ok(await page.evaluate(() => JSON.parse(localStorage.getItem('qornote_settings')).collapsedFolderIds.includes('archive')));
  await scrollTo(1);
  await shown('Archive folded, at the end');
  await scrollTo(0);
  await page.click(`${headerOf('Archive')} .folder-title`);
  order = full;
  await scrollTo(0.3);
  await shown('Archive unfolded');

  // A card of Zeta dragged onto Archive's header while Archive is folded:
  // unfolded, it has left Zeta and taken its place in Archive by date: it
  // is newer than Archive's own notes, so it comes first among them, under Beta.
  await scrollTo(0);
  await page.click(`${headerOf('Archive')} .folder-title`);
  await page.dragAndDrop('#notes-list .note-item-card[data-note-id="zeta_1"] .note-card-title', headerOf('Archive'));
  await page.waitForFunction(() => document.querySelector('.folder-accordion-group[data-folder-id="archive"] > .folder-header-row .folder-badge-count').textContent === '121');
  await page.click(`${headerOf('Archive')} .folder-title`);
  order = order.filter((r) => r !== 'zeta_1');
  order.splice(order.indexOf('archive_0'), 0, 'zeta_1');
  await page.evaluate(() => document.querySelector('#notes-list .note-item-card[data-note-id="beta_5"]').scrollIntoView());
  assert.ok((await shown('after the drag, at the end of Beta')).join().includes('beta_5,zeta_1,archive_0'));
  for (const part of [0, 0.45, 1]) {
    await scrollTo(part);
    await shown(`after the drag, scrolled to ${part}`);
  }
  const stored = await page.evaluate(async () => (await window.QorStorage.getNotes()).find((n) => n.id === 'zeta_1').folderId);
  assert.equal(stored, 'archive');
  assert.equal(await page.$$eval('#notes-list .drag-over', (els) => els.length), 0);

  // Keyboard moves: from a folder's button, Page Down, End and Home scroll
  // the list, and the rows are drawn as they come into view.
  await scrollTo(0);
  await frames();
  await page.focus(`${headerOf('General')} .folder-menu-btn`);
  assert.ok(await page.evaluate(() => document.getElementById('notes-list').contains(document.activeElement)));
  for (let i = 1; i <= 12; i++) {
    await page.keyboard.press('PageDown');
    if (i % 4 === 0) await shown(`Page Down ×${i}`);
  }
  await page.keyboard.press('End');
  await page.waitForFunction(() => { const l = document.getElementById('notes-list'); return l.scrollTop >= l.scrollHeight - l.clientHeight - 1; });
  const end = await shown('End');
  assert.equal(end[end.length - 1], 'zeta_149');
  await page.keyboard.press('Home');
  await page.waitForFunction(() => document.getElementById('notes-list').scrollTop === 0);
  assert.equal((await shown('Home'))[0], 'F:general');

  // The compact view: one-line rows, built as they come into view.
  await page.click('#btn-view-options');
  await page.click('[data-view="folder-compact"]');
  await page.waitForSelector('#notes-list.folder-compact-view');
  // Home as End arrives: a smooth scroll to the top, asked in the frame the
  // list first reached its end (rows never drawn there, so measured then),
  // goes all the way up.
  await frames();
  await page.evaluate(() => {
    const l = document.getElementById('notes-list');
    l.addEventListener('scroll', function home() {
      if (l.scrollTop < l.scrollHeight - l.clientHeight - 1) return;
      l.removeEventListener('scroll', home);
      l.scrollTo({ top: 0, behavior: 'smooth' });
    });
    l.scrollTop = l.scrollHeight;
  });
  await page.waitForFunction(() => document.getElementById('notes-list').scrollTop === 0);
  assert.equal((await shown('compact, the top after the end'))[0], 'F:general');
  for (const part of [0, 0.5, 1]) {
    await scrollTo(part);
    await shown(`compact, scrolled to ${part}`);
  }
  assert.deepEqual(errors, []);
});
