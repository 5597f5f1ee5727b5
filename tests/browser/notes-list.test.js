'use strict';
// The notes list inside the real page: cards open their note in the editor.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, waitForPage, toastShown, cardsInView } = require('../helpers/page-session');
const { shownRows } = require('../helpers/folder-rows');

const session = pageSession(test, test.before, test.after);
test.afterEach(() => session.reset());

function note(id, title, content, updatedAt) {
  return {
    id, title, content, tags: [], folder: 'General', folderId: 'general', isLocked: false,
    lockMetadata: null, pinned: false, createdAt: updatedAt, updatedAt, sourceUrl: null, sourceTitle: null,
  };
}

test('clicking a card opens its note in the editor and marks the card as the open note', async () => {
  const now = Date.now();
  const notes = [note('n-a', 'Alpha', 'first body', now - 2000), note('n-b', 'Beta', 'second body', now - 1000)];
  const { page, errors } = await session.open({ realStorage: true, notes });
  await waitForNote(page, 'Alpha');
  const cards = () => page.$$eval('#notes-list .note-item-card', (els) => els.map((e) => e.dataset.noteId + (e.classList.contains('active') ? '*' : '')));
  assert.deepEqual(await cards(), ['n-b', 'n-a*'], 'newest first, the open note marked');
  assert.equal(await page.textContent('#sidebar-notes-badge'), '2');

  await page.click('#notes-list .note-item-card[data-note-id="n-b"] .note-card-preview');
  await waitForNote(page, 'Beta');
  assert.equal(await page.inputValue('#note-textarea'), 'second body');
  await page.waitForFunction(() => document.querySelector('.note-item-card[data-note-id="n-b"]').classList.contains('active'));
  assert.deepEqual(await cards(), ['n-b*', 'n-a']);
  assert.equal(await page.evaluate(() => window.QorStorage.getActiveNoteId('sidepanel')), 'n-b');

  // The search box filters after its pause; Escape brings every note back.
  await page.fill('#search-input', 'first');
  await page.waitForFunction(() => document.querySelectorAll('#notes-list .note-item-card').length === 1);
  assert.deepEqual(await cards(), ['n-a']);
  await page.press('#search-input', 'Escape');
  await page.waitForFunction(() => document.querySelectorAll('#notes-list .note-item-card').length === 2);
  assert.deepEqual(errors, []);
});

test('with the real store: open, pin and duplicate from the cards', async () => {
  const { page, errors } = await session.open({ realStorage: true });
  await waitForNote(page);
  await page.evaluate(async () => {
    for (const title of ['Groceries', 'Ideas']) await window.QorStorage.saveNote({ title, content: title + ' body' });
    await window.QorNotesController.renderNotesList();
  });
  const titles = () => page.$$eval('#notes-list .note-item-card', (els) => els.map((e) =>
    (e.querySelector('.note-pin-badge') ? '★' : '') + e.querySelector('.note-card-title').textContent));
  const before = await titles();
  assert.ok(before.length >= 3, before.join());

  const last = page.locator('#notes-list .note-item-card').last();
  const lastTitle = await last.locator('.note-card-title').textContent();
  await last.locator('.note-card-preview').click();
  await waitForNote(page, lastTitle);

  await last.hover();
  await last.locator('.pin-btn').click();
  await page.waitForFunction((t) => document.querySelector('#notes-list .note-item-card .note-card-title').textContent === t, lastTitle);
  assert.equal((await titles())[0], '★' + lastTitle, 'a pinned note comes first');

  const first = page.locator('#notes-list .note-item-card').first();
  await first.hover();
  await first.locator('.duplicate-btn').click();
  await waitForNote(page, lastTitle + ' (Copy)');
  await toastShown(page, 'Note duplicated');
  assert.equal((await titles()).length, before.length + 1);
  assert.deepEqual(errors, []);
});

// The open note is changed in place as it is saved (its typed title goes
// into the note object first): its card and its place must follow.
test('renaming the open note: its card shows the new title, in its new place in title order, and a search finds it', async () => {
  const now = Date.now();
  const notes = [note('n-a', 'Alpha', 'a body', now - 3000), note('n-b', 'Beta', 'b body', now - 2000), note('n-c', 'Gamma', 'c body', now - 1000)];
  const { page, errors } = await session.open({ realStorage: true, notes });
  await waitForNote(page);
  await page.click('#btn-sort-notes');
  await page.click('[data-sort="title-asc"]');
  await page.click('#notes-list .note-item-card[data-note-id="n-b"] .note-card-preview');
  await waitForNote(page, 'Beta');
  const cards = () => page.$$eval('#notes-list .note-item-card', (els) => els.map((e) => e.querySelector('.note-card-title').textContent));
  assert.deepEqual(await cards(), ['Alpha', 'Beta', 'Gamma']);

  await page.fill('#note-title-input', 'Zulu');
  await waitForPage(page, async () => (await window.QorStorage.getNotes()).some((n) => n.title === 'Zulu'));
  await waitForPage(page, () => [...document.querySelectorAll('#notes-list .note-card-title')].some((t) => t.textContent === 'Zulu'));
  assert.deepEqual(await cards(), ['Alpha', 'Gamma', 'Zulu']);
  await page.fill('#search-input', 'zulu');
  await waitForPage(page, () => document.querySelectorAll('#notes-list .note-item-card').length === 1);
  assert.deepEqual(await cards(), ['Zulu']);
  assert.deepEqual(errors, []);
});

// The list's 60 px of padding below the last card is left out.
const inView = (page) => cardsInView(page, { list: 'notes-list', card: '.note-item-card', key: 'noteId', inset: 70 });
const builtIds = (page) => page.$$eval('#notes-list .note-item-card', (els) => els.map((e) => e.dataset.noteId));
const twoFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const scrollList = (page, to) => page.evaluate((where) => {
  const l = document.getElementById('notes-list');
  l.scrollTop = where === 'end' ? l.scrollHeight : where * (l.scrollHeight - l.clientHeight);
}, to);

test('a long library builds the cards in view: the right ones after scrolling, a search, a sort, a redraw and the folder view', async () => {
  const now = Date.now();
  // Every fifth preview runs onto a second line: cards differ in height.
  const notes = Array.from({ length: 600 }, (_, i) => note('big-' + i, 'Library ' + String(i).padStart(3, '0'),
    'body ' + i + (i % 5 ? '' : ' and a longer text that needs a second line in the card'), now - i * 1000));
  const { page, errors } = await session.open({ realStorage: true, notes });
  await waitForNote(page);
  await page.setViewportSize({ width: 1100, height: 700 });
  await twoFrames(page);
  const order = (list) => list.map((n) => n.id);
  // The built cards are one unbroken run of the list's order.
  const inOrder = async (want) => {
    const ids = await builtIds(page);
    const at = want.indexOf(ids[0]);
    assert.ok(at >= 0, ids[0]);
    assert.deepEqual(ids, want.slice(at, at + ids.length));
  };
  const all = order(notes);
  let v = await inView(page);
  assert.equal(v.ids[0], 'big-0');
  assert.ok(v.built > 5 && v.built < 100, `built ${v.built} cards`);
  assert.equal(await page.textContent('#sidebar-notes-badge'), '600');
  await inOrder(all);

  await scrollList(page, 'end');
  await page.waitForFunction(() => [...document.querySelectorAll('#notes-list .note-item-card')].pop().dataset.noteId === 'big-599');
  await twoFrames(page);
  v = await inView(page);
  assert.equal(v.ids[2], 'big-599', `the bottom: ${v.ids}`);
  await scrollList(page, 0.5);
  await twoFrames(page);
  v = await inView(page);
  assert.ok(v.ids.every(Boolean), `cards at the top, middle and bottom: ${v.ids}`);
  const index = (id) => all.indexOf(id);
  assert.ok(index(v.ids[0]) < index(v.ids[1]) && index(v.ids[1]) < index(v.ids[2]));
  assert.ok(index(v.ids[1]) > 200 && index(v.ids[1]) < 400, `the middle shows ${v.ids[1]}`);
  await inOrder(all);

  // A redraw that changes nothing (the All chip) keeps the place.
  await page.click('.tag-filter-chip[data-chip="all"]');
  await twoFrames(page);
  assert.deepEqual((await inView(page)).ids, v.ids);

  // A search lists its results in order from the top; clearing it brings every note back.
  await page.fill('#search-input', 'library 5');
  await page.waitForFunction(() => document.querySelectorAll('#notes-list .note-item-card').length < 100 &&
    [...document.querySelectorAll('#notes-list .note-item-card')].every((c) => c.textContent.includes('Library 5')));
  await scrollList(page, 0);
  await twoFrames(page);
  const found = order(notes.filter((n) => n.title.startsWith('Library 5')));
  assert.equal((await inView(page)).ids[0], found[0]);
  await inOrder(found);
  await scrollList(page, 'end');
  await page.waitForFunction((last) => [...document.querySelectorAll('#notes-list .note-item-card')].pop().dataset.noteId === last, found[found.length - 1]);
  await page.press('#search-input', 'Escape');
  await scrollList(page, 0);
  await page.waitForFunction(() => document.querySelector('#notes-list .note-item-card').dataset.noteId === 'big-0');
  await inOrder(all);

  // A sort from the menu: the top and the bottom of the new order.
  await page.click('#btn-sort-notes');
  await page.click('[data-sort="date-asc"]');
  await page.waitForFunction(() => document.querySelector('#notes-list .note-item-card').dataset.noteId === 'big-599');
  const oldest = all.slice().reverse();
  await scrollList(page, 0);
  await twoFrames(page);
  assert.equal((await inView(page)).ids[0], 'big-599');
  await inOrder(oldest);
  await scrollList(page, 'end');
  await page.waitForFunction(() => [...document.querySelectorAll('#notes-list .note-item-card')].pop().dataset.noteId === 'big-0');
  await inOrder(oldest);

  // The folder view takes the same cards, built as they come into view:
  // none keeps the list view's stand-in room above or below it.
  await scrollList(page, 0.5);
  await twoFrames(page);
  await page.click('#btn-view-options');
  await page.click('[data-view="folder"]');
  await page.waitForFunction(() => document.querySelector('#notes-list .folder-notes-container .note-item-card'));
  await scrollList(page, 0);
  await twoFrames(page);
  const { rows } = await page.evaluate(shownRows, 'notes-list');
  assert.deepEqual(rows.slice(0, 3), ['F:general', 'big-599', 'big-598']);
  const built = await builtIds(page);
  assert.ok(built.length < 100, `built ${built.length} cards`);
  const widestGap = await page.$$eval('#notes-list .folder-notes-container .note-item-card', (cards) => {
    let widest = 0;
    for (let i = 1; i < cards.length; i++) {
      const gap = cards[i].getBoundingClientRect().top - cards[i - 1].getBoundingClientRect().bottom;
      if (cards[i].parentNode === cards[i - 1].parentNode) widest = Math.max(widest, gap);
    }
    return widest;
  });
  assert.ok(widestGap < 16, `cards in a folder sit ${widestGap} px apart`);
  assert.deepEqual(errors, []);
});
