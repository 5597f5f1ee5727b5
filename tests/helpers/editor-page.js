'use strict';
// Opens the page for editor tests: stand-in Markdown and notes-list modules,
// and two notes, "Alpha" (active) and "Beta".
const fs = require('node:fs');
const path = require('node:path');

const fixture = (name) => fs.readFileSync(path.join(__dirname, '../fixtures', name), 'utf8');
const EDITOR_ROUTES = {
  '/shared/markdown.js': fixture('fake-markdown.js'),
  '/shared/notes-controller.js': fixture('fake-notes-controller.js'),
};

function twoNotes(extra = []) {
  const t = Date.UTC(2026, 0, 1);
  const base = { folder: 'General', folderId: 'general', isLocked: false, lockMetadata: null, pinned: false, createdAt: t, updatedAt: t };
  return [
    Object.assign({}, base, { id: 'note_a', title: 'Alpha', content: 'alpha body', tags: [] }),
    Object.assign({}, base, { id: 'note_b', title: 'Beta', content: 'beta body', tags: [] }),
    ...extra.map((n) => Object.assign({}, base, n)),
  ];
}

async function openEditor(session, options = {}) {
  const routes = Object.assign({}, EDITOR_ROUTES, options.routes);
  const opened = await session.open(Object.assign({ notes: twoNotes(options.extraNotes) }, options, { routes }));
  return opened;
}

// Opens a stored note the way the notes list does.
function openNote(page, id) {
  return page.evaluate(async (noteId) => {
    const notes = await window.QorStorage.getNotes();
    return window.__notesList.callbacks.loadActiveNote(notes.find((n) => n.id === noteId));
  }, id);
}

function storedNotes(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('test_store')).notes
    .reduce((o, n) => Object.assign(o, { [n.id]: n }), {}));
}

function saveCalls(page) {
  return page.evaluate(() => window.QorStorage.calls.filter((c) => c[0] === 'saveNote').map((c) => c[1]));
}

async function typeAtEnd(page, selector, text) {
  await page.focus(selector);
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

module.exports = { openEditor, openNote, storedNotes, saveCalls, typeAtEnd, twoNotes };
