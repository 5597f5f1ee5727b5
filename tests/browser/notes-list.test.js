'use strict';
// The notes list inside the real page: cards open their note in the editor.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitForNote, toastShown } = require('../helpers/page-session');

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

test('a long library at start: its first cards come first, then every note once, in order, and a search finds the late ones', async () => {
  const now = Date.now();
  const notes = Array.from({ length: 260 }, (_, i) => note('big-' + i, 'Library ' + i, 'body ' + i, now - i * 1000));
  const { page, errors } = await session.open({ realStorage: true, notes });
  await waitForNote(page);
  await page.waitForFunction(() => document.querySelectorAll('#notes-list .note-item-card').length === 260);
  const ids = await page.$$eval('#notes-list .note-item-card', (els) => els.map((e) => e.dataset.noteId));
  assert.deepEqual(ids, notes.map((n) => n.id), 'newest first, each note once');
  await page.fill('#search-input', 'Library 259');
  await page.waitForFunction(() => document.querySelectorAll('#notes-list .note-item-card').length === 1);
  assert.equal(await page.getAttribute('#notes-list .note-item-card', 'data-note-id'), 'big-259');
  assert.deepEqual(errors, []);
});
