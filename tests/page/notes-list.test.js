'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createPage } = require('../helpers/page-env');

// The sidebar's list markup, as the page holds it.
const LIST_MARKUP = `<!doctype html><html><head></head><body>
<span id="sidebar-notes-badge">0</span>
<input id="search-input" type="text"><button id="search-clear" class="hidden" type="button">x</button>
<div id="tags-filter-bar"></div>
<button id="btn-sort-notes" type="button" aria-expanded="false">sort</button>
<div id="sort-dropdown-menu" class="sort-dropdown-menu hidden">
  <button class="sort-option-btn" data-sort="date-desc"><span class="sort-check"></span>Date (Newest First)</button>
  <button class="sort-option-btn" data-sort="title-asc"><span class="sort-check"></span>Title (A → Z)</button>
  <button class="sort-option-btn" data-tag-mode="wrap"><span class="sort-check"></span>Show All Tags (Wrap)</button>
  <button class="sort-option-btn" data-tag-mode="scroll"><span class="sort-check"></span>Horizontal Slider</button>
</div>
<button id="btn-view-options" type="button" aria-expanded="false">view</button>
<div id="view-dropdown-menu" class="sort-dropdown-menu hidden">
  <button class="sort-option-btn" data-view="list"><span class="sort-check"></span>List View</button>
  <button class="sort-option-btn" data-view="folder"><span class="sort-check"></span>Folder View</button>
  <button class="sort-option-btn" data-view="folder-compact"><span class="sort-check"></span>Folder Compact View</button>
</div>
<button class="tag-display-btn" data-tag-mode="wrap">Wrap</button>
<button class="tag-display-btn" data-tag-mode="scroll">Slider</button>
<div id="notes-list"></div>
<div id="outside">elsewhere</div>
</body></html>`;

// n4 is locked but still carries body text: its body must not be searched.
// n6 has no updatedAt, so its change time is its createdAt.
function fixtureNotes() {
  return [
    { id: 'n1', title: 'apple', content: 'fruit #ideas', tags: ['ideas'], updatedAt: 300, createdAt: 10, folder: 'General', folderId: 'general' },
    { id: 'n2', title: 'Banana', content: 'yellow', tags: [], updatedAt: 100, createdAt: 30, folder: 'Work', folderId: 'folder-work' },
    { id: 'n3', title: 'Éclair', content: 'pastry with a secret filling', tags: [], updatedAt: 200, createdAt: 20, folder: 'General', folderId: 'general' },
    { id: 'n4', title: 'Vault plan', content: 'secret', isLocked: true, tags: ['work'], updatedAt: 200, createdAt: 40, folder: 'General', folderId: 'general' },
    { id: 'n5', title: 'Zest', content: 'citrus APPLE peel', pinned: true, tags: ['work', 'ideas'], updatedAt: 50, createdAt: 5, folder: 'General', folderId: 'general' },
    { id: 'n6', title: 'Apple', content: 'green', tags: [], createdAt: 100, folder: 'General', folderId: 'general' },
  ];
}

const FOLDERS = [
  { id: 'general', name: 'General', parentId: null },
  { id: 'folder-project', name: 'Project', parentId: null },
  { id: 'folder-work', name: 'Work', parentId: 'folder-project' },
];

// A stand-in note repository: answers its arrays themselves, as the real
// repository's cache does, and records what the list asked of it. Folder
// paths are the real store's (set in openList).
function fakeStorage(store) {
  const calls = [];
  // Arguments made in the page's realm are copied so deepEqual compares plain values.
  const record = (name, ...args) => calls.push([name, ...JSON.parse(JSON.stringify(args))]);
  return {
    calls,
    api: {
      getNotes: async () => store.notes,
      getFolders: async () => store.folders,
      getNoteById: async (id) => store.notes.find((n) => n.id === id) || null,
      saveSettings: async (fields) => { record('saveSettings', fields); return fields; },
      setActiveNoteId: async (id) => { record('setActiveNoteId', id); },
      togglePinNote: async (id) => {
        record('togglePinNote', id);
        store.notes = store.notes.map((n) => (n.id === id ? { ...n, pinned: !n.pinned } : n));
      },
      duplicateNote: async (id) => {
        record('duplicateNote', id);
        const copy = { ...store.notes.find((n) => n.id === id), id: id + '-copy' };
        store.notes = [copy, ...store.notes];
        return copy;
      },
    },
  };
}

// Timers of the page under a hand-moved clock.
function fakeClock(window) {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  window.setTimeout = (fn, ms) => { timers.set(nextId, { fn, at: now + (ms || 0) }); return nextId++; };
  window.clearTimeout = (id) => { timers.delete(id); };
  return {
    pending: () => timers.size,
    tick(ms) {
      now += ms;
      for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now) { timers.delete(id); t.fn(); }
      }
    },
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// An element's text with each drawn icon as [its shape]; labelOnly leaves
// out the text of child elements (a chip's count).
function withIcons(el, labelOnly) {
  return [...el.childNodes].map((n) => {
    if (n.nodeType === 3) return n.textContent;
    const shape = [...n.classList].find((c) => c.startsWith('ui-icon-'));
    if (shape) return '[' + shape.slice('ui-icon-'.length) + ']';
    return labelOnly ? '' : n.textContent;
  }).join('');
}

async function openList(t, options = {}) {
  const store = { notes: options.notes || fixtureNotes(), folders: options.folders || FOLDERS };
  const storage = fakeStorage(store);
  let clock = null;
  const page = createPage(['shared/dialog-layer.js', 'shared/storage.js', 'shared/markdown.js', 'shared/windowed-list.js', 'shared/notes-controller.js'], {
    html: LIST_MARKUP,
    beforeScripts(window) { clock = fakeClock(window); },
  });
  storage.api.getFolderPath = page.window.QorStorage.getFolderPath;
  page.window.QorStorage = options.storage || storage.api;
  t.after(() => page.close());
  const { window, document } = page;
  const calls = storage.calls;
  const state = { currentNote: options.currentNote || null, sortOrder: 'date-desc', tagFilter: 'all', viewMode: 'list' };
  const callbacks = {
    getCurrentNote: () => state.currentNote,
    getSortOrder: () => state.sortOrder,
    setSortOrder: (v) => { state.sortOrder = v; },
    getActiveTagFilter: () => state.tagFilter,
    setActiveTagFilter: (v) => { state.tagFilter = v; },
    getViewMode: () => state.viewMode,
    setViewMode: (v) => { state.viewMode = v; },
    loadActiveNote: async () => { calls.push(['loadActiveNote']); },
    promptDeleteNote: (note) => calls.push(['promptDeleteNote', note.id]),
    showToast: (text) => calls.push(['showToast', text]),
    ...options.callbacks,
  };
  const notes = window.QorNotesController;
  notes.initNotesList({}, callbacks);
  if (!options.skipFirstRedraw) await notes.renderNotesList();
  const list = document.getElementById('notes-list');
  const $ = (id) => document.getElementById(id);
  return {
    window, document, notes, store, calls, state, clock, list, $,
    ids: () => [...list.querySelectorAll('.note-item-card')].map((c) => c.dataset.noteId),
    chips: () => [...$('tags-filter-bar').children].map((c) => (c.classList.contains('active') ? '*' : '') + withIcons(c, true)),
    click: async (el) => { el.dispatchEvent(new window.MouseEvent('click', { bubbles: true })); await settle(); },
    type: (text) => { $('search-input').value = text; $('search-input').dispatchEvent(new window.Event('input', { bubbles: true })); },
  };
}

test('filters and sort orders: pinned first, ties in stored order, titles ignoring case and accents', async (t) => {
  const page = await openList(t);
  const before = structuredClone(page.store.notes);
  const rows = [
    // sort order, starred, tag, search -> ids shown
    ['date-desc', false, 'all', '', ['n5', 'n1', 'n3', 'n4', 'n2', 'n6']],
    ['date-asc', false, 'all', '', ['n5', 'n2', 'n6', 'n3', 'n4', 'n1']],
    ['title-asc', false, 'all', '', ['n5', 'n1', 'n6', 'n2', 'n3', 'n4']],
    ['title-desc', false, 'all', '', ['n5', 'n4', 'n3', 'n2', 'n1', 'n6']],
    ['created-desc', false, 'all', '', ['n5', 'n6', 'n4', 'n2', 'n3', 'n1']],
    ['created-asc', false, 'all', '', ['n5', 'n1', 'n3', 'n2', 'n4', 'n6']],
    ['no-such-order', false, 'all', '', ['n5', 'n1', 'n3', 'n4', 'n2', 'n6']],
    ['date-desc', true, 'all', '', ['n5']],
    ['date-desc', false, 'work', '', ['n5', 'n4']],
    ['title-asc', false, 'all', '  APPLE ', ['n5', 'n1', 'n6']],
    ['date-desc', false, 'all', 'secret', ['n3']],
    ['date-desc', false, 'all', 'vault', ['n4']],
    ['date-desc', false, 'all', '#ideas', ['n1']],
    ['date-desc', false, 'work', 'zest', ['n5']],
    ['date-desc', true, 'ideas', 'peel', ['n5']],
  ];
  for (const [order, starred, tag, search, expected] of rows) {
    page.state.sortOrder = order;
    page.state.tagFilter = tag;
    page.$('search-input').value = search;
    await page.notes.setStarredFilterActive(starred);
    assert.deepEqual(page.ids(), expected, `${order} starred=${starred} tag=${tag} search=${JSON.stringify(search)}`);
  }
  assert.deepEqual(page.store.notes, before, 'the repository\'s array is neither reordered nor changed');
  assert.equal(page.$('sidebar-notes-badge').textContent, '6', 'the count is of all notes, unfiltered');

  // A renamed or newly pinned note takes its new place in title order.
  page.state.sortOrder = 'title-asc';
  page.state.tagFilter = 'all';
  page.$('search-input').value = '';
  await page.notes.setStarredFilterActive(false);
  page.store.notes = page.store.notes.map((n) => (n.id === 'n2' ? { ...n, title: 'Aardvark' } : n));
  await page.notes.renderNotesList();
  assert.deepEqual(page.ids(), ['n5', 'n2', 'n1', 'n6', 'n3', 'n4']);
  page.store.notes = page.store.notes.map((n) => (n.id === 'n4' ? { ...n, pinned: true } : n));
  await page.notes.renderNotesList();
  assert.deepEqual(page.ids(), ['n4', 'n5', 'n2', 'n1', 'n6', 'n3']);
});

test('search keeps up with edited notes and with queries typed on and erased', async (t) => {
  const page = await openList(t);
  page.$('search-input').value = 'secre';
  await page.notes.renderNotesList();
  assert.deepEqual(page.ids(), ['n3']);
  page.store.notes = page.store.notes.map((n) => (n.id === 'n3' ? { ...n, content: 'plain pastry' } : n.id === 'n2' ? { ...n, content: 'a secret banana' } : n));
  page.$('search-input').value = 'secret';
  await page.notes.renderNotesList();
  assert.deepEqual(page.ids(), ['n2']);
  page.$('search-input').value = 'pastry';
  await page.notes.renderNotesList();
  assert.deepEqual(page.ids(), ['n3']);

  // Typing on and erasing, where a longer query is first found further on.
  page.store.notes = [
    { id: 'p1', title: 'Pa notes', content: 'a pastry', updatedAt: 3 },
    { id: 'p2', title: 'Past', content: '', updatedAt: 2 },
    { id: 'p3', title: 'x', content: 'paper then pasta', updatedAt: 1 },
  ];
  for (const [query, expected] of [
    ['pa', ['p1', 'p2', 'p3']], ['pas', ['p1', 'p2', 'p3']], ['past', ['p1', 'p2', 'p3']],
    ['pastr', ['p1']], ['pastry', ['p1']], ['past', ['p1', 'p2', 'p3']], ['ast', ['p1', 'p2', 'p3']],
    ['aper', ['p3']], ['paper', ['p3']], ['pa', ['p1', 'p2', 'p3']], ['notes a', []], // never across title and body
  ]) {
    page.$('search-input').value = query;
    await page.notes.renderNotesList();
    assert.deepEqual(page.ids(), expected, query);
  }
});

// What each note remembers of earlier queries must never change an answer:
// any run of queries typed on, erased or replaced gives what a plain search does.
test('search answers over any run of queries are those of a plain search', async (t) => {
  let seed = 7;
  const rand = (n) => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 8) % n; };
  const letters = 'ab ';
  const text = (n) => Array.from({ length: n }, () => letters[rand(3)]).join('');
  const notes = Array.from({ length: 12 }, (_, i) => ({ id: 'q' + i, title: text(4), content: text(10), isLocked: i % 5 === 0, updatedAt: 100 - i }));
  const page = await openList(t, { notes });
  page.clock.tick(1); // the lower-cased search text is built
  const frame = () => new Promise((resolve) => page.window.requestAnimationFrame(resolve));
  const plain = (q) => page.store.notes.filter((n) => n.title.toLowerCase().includes(q) || (!n.isLocked && n.content.includes(q))).map((n) => n.id);
  let query = '';
  for (let step = 0; step < 300; step++) {
    const move = rand(7);
    if (move === 0 && query) query = query.slice(0, -1);
    else if (move === 3) query = text(1 + rand(3));
    // The repository's re-read: copies of the same notes.
    else if (move === 4) page.store.notes = page.store.notes.map((n) => ({ ...n }));
    // A note changed in place (as the open note is before its save), or saved as a new copy.
    else if (move === 5) page.store.notes[rand(12)].content = text(10);
    else if (move === 6) page.store.notes = page.store.notes.map((n, i) => (i === step % 12 ? { ...n, title: text(4) } : n));
    else query += letters[rand(2)];
    if (rand(2)) {
      page.$('search-input').value = query;
      await page.notes.renderNotesList();
    } else {
      // Typed: the query is matched during the pause, and a note may change
      // in place before the pause ends.
      page.type(query);
      await frame();
      page.clock.tick(0);
      await settle();
      if (rand(3) === 0) page.store.notes[rand(12)].title = text(4);
      page.clock.tick(150);
      await settle();
    }
    for (let i = 0; i < 100 && page.clock.pending(); i++) page.clock.tick(0);
    await settle();
    const q = query.trim();
    assert.deepEqual(page.ids(), q ? plain(q) : notes.map((n) => n.id), `step ${step}: "${query}"`);
  }
});

test('the search text is built in slices after a drawing, and no query waits for it', async (t) => {
  const notes = Array.from({ length: 300 }, (_, i) => ({ id: 'b' + i, title: 'Note ' + i, content: 'Body ' + i + ' ÉCOLE', updatedAt: i }));
  const page = await openList(t, { notes, skipFirstRedraw: true });
  const bodies = new Set(notes.map((n) => n.content));
  let lowered = 0;
  const proto = page.window.String.prototype;
  const real = proto.toLowerCase;
  proto.toLowerCase = function toLowerCase() { if (bodies.has(String(this))) lowered += 1; return real.call(this); };
  t.after(() => { proto.toLowerCase = real; });

  await page.notes.renderNotesList();
  assert.equal(lowered, 0, 'drawing does not wait for the search text');
  // Typed before the build: found without lower-casing, as the built text finds it.
  for (const [query, expected] of [['école', 300], ['body 7', 11], ['body 7 É', 1], ['body 7 éc', 1], ['ody 12 école', 1], ['(é', 0]]) {
    page.$('search-input').value = query;
    await page.notes.renderNotesList();
    assert.equal(page.notes.getListedNotes().length, expected, query);
  }
  assert.equal(lowered, 0, 'a query before the build lower-cases no body');
  page.$('search-input').value = '';
  await page.notes.renderNotesList();
  let ready = false;
  page.notes.whenSearchReady().then(() => { ready = true; });
  for (let i = 0; i < 1000 && page.clock.pending(); i++) page.clock.tick(0);
  await settle();
  assert.equal(lowered, notes.length, 'every body once');
  assert.ok(ready);

  page.$('search-input').value = 'École';
  await page.notes.renderNotesList();
  assert.equal(page.notes.getListedNotes().length, 300);
  page.$('search-input').value = 'body 7 é';
  await page.notes.renderNotesList();
  assert.deepEqual(page.ids(), ['b7']);
  assert.equal(lowered, notes.length, 'no keystroke lower-cased a body again');
});

test('chips: All, Starred with its count, tags in order of first appearance; clicks filter and toggle', async (t) => {
  const page = await openList(t);
  assert.deepEqual(page.chips(), ['*All', '[star-filled]Starred', '#ideas', '#work']);
  const bar = page.$('tags-filter-bar');
  assert.equal(bar.querySelector('.tag-chip-starred .tag-chip-count').textContent, '1');
  assert.equal(bar.querySelector('.tag-chip-starred').title, 'Filter Starred & Pinned Notes');

  await page.click(bar.children[3]);
  assert.equal(page.state.tagFilter, 'work');
  assert.deepEqual(page.chips(), ['All', '[star-filled]Starred', '#ideas', '*#work']);
  assert.deepEqual(page.ids(), ['n5', 'n4']);

  await page.click(bar.children[3]);
  assert.equal(page.state.tagFilter, 'all', 'the active tag chip returns to All');
  assert.deepEqual(page.ids().length, 6);

  await page.click(bar.children[1]);
  assert.equal(page.notes.isStarredFilterActive(), true);
  assert.deepEqual(page.chips(), ['All', '*[star-filled]Starred', '#ideas', '#work']);
  assert.deepEqual(page.ids(), ['n5']);

  // Unpinning the only pinned note under the starred filter empties the list.
  await page.click(page.list.querySelector('.pin-btn'));
  assert.deepEqual(page.calls.filter((c) => c[0] === 'togglePinNote'), [['togglePinNote', 'n5']]);
  assert.deepEqual(page.chips(), ['All', '#ideas', '#work']);
  assert.equal(page.list.querySelector('.empty-notes-view p').textContent, 'No notes found');

  await page.click(bar.children[0]);
  assert.equal(page.notes.isStarredFilterActive(), false);
  assert.deepEqual(page.chips()[0], '*All');
});

test('the chip row is redrawn only when its tags, pinned count or filters change', async (t) => {
  const page = await openList(t);
  const bar = page.$('tags-filter-bar');
  const first = bar.firstChild;
  page.store.notes = page.store.notes.map((n) => ({ ...n, content: n.content + ' edited' }));
  await page.notes.renderNotesList();
  assert.equal(bar.firstChild, first, 'same chips, same elements');
  page.store.notes = [{ id: 'n9', title: 'new', content: '', tags: ['fresh'] }, ...page.store.notes];
  await page.notes.renderNotesList();
  assert.notEqual(bar.firstChild, first);
  assert.deepEqual(page.chips(), ['*All', '[star-filled]Starred', '#fresh', '#ideas', '#work']);
  page.notes.renderTagChips();
  assert.deepEqual(page.chips(), ['*All'], 'without arguments only All is drawn');
});

test('search waits for 150 ms of quiet; Escape and the clear button cancel and empty it', async (t) => {
  const page = await openList(t);
  const clear = page.$('search-clear');
  page.type('ban');
  assert.equal(clear.classList.contains('hidden'), false);
  page.clock.tick(100);
  page.type('bana');
  page.clock.tick(149);
  await settle();
  assert.equal(page.ids().length, 6, 'each input restarts the wait');
  page.clock.tick(1);
  await settle();
  assert.deepEqual(page.ids(), ['n2']);

  // An emptied box redraws at once.
  page.type('');
  await settle();
  assert.equal(page.ids().length, 6);
  assert.equal(clear.classList.contains('hidden'), true);

  for (const cancel of [
    () => page.$('search-input').dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
    () => clear.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true })),
  ]) {
    page.type('zzz');
    page.clock.tick(50);
    cancel();
    assert.equal(page.clock.pending(), 0, 'no redraw left pending');
    assert.equal(page.$('search-input').value, '');
    assert.equal(clear.classList.contains('hidden'), true);
    page.clock.tick(500);
    await settle();
    assert.equal(page.ids().length, 6);
  }

  page.type('zzz');
  page.clock.tick(150);
  await settle();
  assert.equal(page.list.querySelector('.empty-notes-view p').textContent, 'No notes found');
});

// A read after the repository's short cache life copies the whole library:
// it is done in the pause, after the typed letter is drawn.
test('the notes are read during the search pause, after the next frame; Escape reads nothing ahead', async (t) => {
  const page = await openList(t);
  const storage = page.window.QorStorage;
  const getNotes = storage.getNotes;
  let reads = 0;
  storage.getNotes = () => { reads += 1; return getNotes(); };
  const frame = () => new Promise((resolve) => page.window.requestAnimationFrame(resolve));
  page.type('ban');
  page.clock.tick(0);
  assert.equal(reads, 0, 'not before the frame');
  await frame();
  page.clock.tick(0);
  assert.equal(reads, 1, 'read in the pause');
  page.clock.tick(150);
  await settle();
  assert.deepEqual(page.ids(), ['n2']);
  assert.equal(reads, 2, 'the redraw reads through the repository');

  page.type('bana');
  page.$('search-input').dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await frame();
  assert.equal(page.clock.pending(), 0);
  await settle();
  assert.equal(reads, 3, 'only the redraw of the emptied box');
});

test('cards: title, badges, preview, date, folder badge and buttons', async (t) => {
  const long = 'a'.repeat(74) + '😀' + 'tail';
  const notes = [
    { id: 'p', title: '', content: long, pinned: true, updatedAt: Date.UTC(2026, 2, 5, 14, 7), folder: 'Work', folderId: 'folder-work' },
    { id: 'l', title: 'Locked', content: '', isLocked: true, createdAt: 5 },
    { id: 'e', title: 'Empty', content: '', updatedAt: 1 },
    { id: 'x', title: 'Exact', content: 'b'.repeat(74) + '😀', updatedAt: 0 },
  ];
  const page = await openList(t, { notes, currentNote: { id: 'l' } });
  const card = (id) => page.list.querySelector(`[data-note-id="${id}"]`);

  const pinned = card('p');
  assert.equal(pinned.dataset.id, 'p');
  assert.equal(pinned.querySelector('.note-card-title').textContent, 'Untitled');
  assert.equal(pinned.querySelector('.note-pin-badge').title, 'Pinned');
  assert.equal(pinned.querySelector('.note-lock-badge'), null);
  const preview = pinned.querySelector('.note-card-preview').textContent;
  assert.equal(preview, 'a'.repeat(74) + '😀', 'the emoji is the 75th character and stays whole');
  assert.equal(card('x').querySelector('.note-card-preview').textContent, 'b'.repeat(74) + '😀');
  const when = new Date(Date.UTC(2026, 2, 5, 14, 7));
  const expectedDate = when.toLocaleDateString(undefined, { month: 'short', day: 'numeric' }) + ', ' +
    when.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  assert.equal(pinned.querySelector('.note-card-meta').querySelector('.note-card-date-folder').firstChild.textContent, expectedDate);
  const badge = pinned.querySelector('.note-card-folder-badge');
  assert.equal(badge.textContent, 'in Work');
  assert.equal(badge.title, 'Folder: Project / Work');
  const buttons = [...pinned.querySelectorAll('.note-card-actions .note-action-btn')].map((b) => [b.className, b.title]);
  assert.deepEqual(buttons, [
    ['note-action-btn pin-btn is-pinned', 'Unpin'], ['note-action-btn move-btn', 'Move to folder'],
    ['note-action-btn duplicate-btn', 'Duplicate'], ['note-action-btn delete-btn', 'Delete'],
  ]);

  const locked = card('l');
  assert.equal(locked.classList.contains('active'), true, 'the open note is marked');
  assert.equal(pinned.classList.contains('active'), false);
  assert.equal(locked.querySelector('.note-lock-badge').title, 'Password Protected');
  const lockedPreview = locked.querySelector('.note-card-preview');
  assert.equal(lockedPreview.textContent, '•••••••••••••');
  assert.equal(lockedPreview.classList.contains('is-locked'), true);
  assert.equal(locked.querySelector('.note-card-folder-badge').textContent, 'in General');
  assert.equal(locked.querySelector('.pin-btn').title, 'Pin to top');
  assert.equal(card('e').querySelector('.note-card-preview').textContent, 'Empty note...');
});

test('markup in every stored value is shown as text', async (t) => {
  const bad = '<img src=x onerror="window.__pwned=1">';
  const notes = [{ id: 'id"' + bad, title: bad, content: bad, tags: [bad], folder: bad, folderId: 'f1', pinned: true }];
  const folders = [{ id: 'general', name: 'General', parentId: null }, { id: 'f1', name: bad, parentId: null }];
  const page = await openList(t, { notes, folders });
  const cardEl = page.list.querySelector('.note-item-card');
  const sidebar = page.document.body;
  assert.equal(sidebar.querySelector('img'), null);
  assert.equal(cardEl.dataset.noteId, 'id"' + bad);
  assert.equal(cardEl.querySelector('.note-card-title').textContent, bad);
  assert.equal(cardEl.querySelector('.note-card-preview').textContent, bad);
  assert.equal(cardEl.querySelector('.note-card-folder-badge').textContent, 'in ' + bad);
  assert.equal(cardEl.querySelector('.note-card-folder-badge').title, 'Folder: ' + bad);
  assert.equal(page.chips()[2], '#' + bad);
  assert.equal(page.window.__pwned, undefined);
  // The card built alone for other views is as safe.
  const single = page.notes.createNoteCardElement(notes[0], folders);
  assert.equal(single.querySelector('img'), null);
  assert.equal(single.querySelector('.note-card-title').textContent, bad);
});

test('overlapping redraws: the one started last decides, whatever order the store answers in; calls in one task read once', async (t) => {
  const pending = [];
  const storage = {
    getNotes: () => new Promise((resolve) => pending.push(resolve)),
    getFolders: async () => FOLDERS,
  };
  const page = await openList(t, { storage, skipFirstRedraw: true });
  const older = [{ id: 'old', title: 'old' }];
  const newer = [{ id: 'new', title: 'new' }, { id: 'also', title: 'also' }];
  const nextTask = () => new Promise((resolve) => setImmediate(resolve));

  const first = page.notes.renderNotesList();
  await nextTask();
  const second = page.notes.renderNotesList();
  await nextTask();
  pending[1](newer);
  await second;
  pending[0](older);
  await first;
  assert.deepEqual(page.ids(), ['new', 'also'], 'the earlier redraw answering late is dropped');
  assert.equal(page.$('sidebar-notes-badge').textContent, '2');

  const third = page.notes.renderNotesList();
  await nextTask();
  const fourth = page.notes.renderNotesList();
  await nextTask();
  pending[2](older);
  pending[3](newer.slice(0, 1));
  await Promise.all([third, fourth]);
  assert.deepEqual(page.ids(), ['new']);

  // A rail button shows the notes, clears a filter and sets the view, each
  // asking for a redraw: one read of the store, drawn with all three.
  const asked = [page.notes.renderNotesList(), page.notes.setStarredFilterActive(false), page.notes.applyViewMode('folder', false)];
  await nextTask();
  assert.equal(pending.length, 5);
  pending[4](newer);
  await Promise.all(asked);
  assert.ok(page.list.classList.contains('folder-view'));
  assert.deepEqual([...page.list.querySelectorAll('.note-item-card')].map((c) => c.dataset.noteId).sort(), ['also', 'new']);
});

test('card clicks open, pin, duplicate, delete and move; the folder badge switches view', async (t) => {
  const page = await openList(t);
  const card = () => page.list.querySelector('[data-note-id="n1"]');
  const since = () => { const n = page.calls.length; return () => page.calls.slice(n); };

  let seen = since();
  await page.click(card().querySelector('.note-card-title'));
  assert.deepEqual(seen(), [['setActiveNoteId', 'n1'], ['loadActiveNote']]);

  seen = since();
  await page.click(card().querySelector('.duplicate-btn'));
  assert.deepEqual(seen(), [['duplicateNote', 'n1'], ['setActiveNoteId', 'n1-copy'], ['loadActiveNote'], ['showToast', 'Note duplicated']]);

  seen = since();
  await page.click(card().querySelector('.delete-btn'));
  assert.deepEqual(seen(), [['promptDeleteNote', 'n1']]);

  // The move button opens the folder picker at the button, the note's folder
  // marked; the opening click does not close it again, a click elsewhere does.
  await page.click(card().querySelector('.move-btn'));
  const picker = () => page.document.querySelector('.folder-picker-popover');
  assert.ok(picker(), 'the picker is open');
  assert.deepEqual([...picker().querySelectorAll('.folder-picker-item')].map((b) => [withIcons(b), b.classList.contains('active')]),
    [['✓General', true], ['[folder]Project', false], ['[folder]Work', false], ['[plus]Create New Folder...', false]]);
  assert.equal(picker().querySelectorAll('.folder-picker-item')[2].style.paddingLeft, '22px', 'Work sits one level in');
  await page.click(page.$('outside'));
  assert.equal(picker(), null, 'a click elsewhere closes it');

  seen = since();
  await page.click(card().querySelector('.note-card-folder-badge'));
  assert.deepEqual(seen(), [['saveSettings', { noteViewMode: 'folder' }]]);
  assert.equal(page.state.viewMode, 'folder');
  assert.equal(page.list.className, 'folder-view');
});

test('view modes set the list classes; unknown modes count as the list view', async (t) => {
  const page = await openList(t);
  for (const [mode, classes, stored] of [
    ['folder', 'folder-view', 'folder'],
    ['folder-compact', 'folder-view folder-compact-view', 'folder-compact'],
    ['grid', '', 'list'],
    ['list', '', 'list'],
  ]) {
    await page.notes.applyViewMode(mode, false);
    assert.equal(page.list.className, classes, mode);
    assert.equal(page.notes.getViewMode(), stored);
    const marked = page.$('view-dropdown-menu').querySelector('.active');
    assert.equal(marked ? marked.dataset.view : 'list', stored);
  }
  assert.equal(page.calls.some((c) => c[0] === 'saveSettings'), false, 'unsaved when save is false');

  // The folder views draw the tree with the filtered, sorted notes.
  page.state.tagFilter = 'work';
  await page.notes.applyViewMode('folder', false);
  const groups = [...page.list.querySelectorAll('.folder-accordion-group')].map((g) => [g.dataset.folderId, g.dataset.depth]);
  assert.deepEqual(groups, [['general', '0'], ['folder-project', '0'], ['folder-work', '1']]);
  assert.deepEqual(page.ids(), ['n5', 'n4']);
  await page.notes.applyViewMode('list', false);
  assert.equal(page.list.querySelector('.folder-accordion-group'), null);
  assert.deepEqual(page.ids(), ['n5', 'n4']);
});

test('sort and view menus: toggling, choosing, marking and closing', async (t) => {
  const page = await openList(t);
  const sortBtn = page.$('btn-sort-notes');
  const sortMenu = page.$('sort-dropdown-menu');
  const viewBtn = page.$('btn-view-options');
  const viewMenu = page.$('view-dropdown-menu');

  await page.click(viewBtn);
  assert.equal(viewMenu.classList.contains('hidden'), false);
  await page.click(sortBtn);
  assert.equal(sortMenu.classList.contains('hidden'), false);
  assert.equal(sortBtn.getAttribute('aria-expanded'), 'true');
  assert.equal(sortBtn.classList.contains('active'), true);
  assert.equal(viewMenu.classList.contains('hidden'), true, 'opening one menu closes the other');
  assert.equal(viewBtn.getAttribute('aria-expanded'), 'false');

  await page.click(sortMenu.querySelector('[data-sort="title-asc"]'));
  assert.equal(page.state.sortOrder, 'title-asc');
  assert.equal(sortMenu.classList.contains('hidden'), true);
  assert.equal(sortBtn.getAttribute('aria-expanded'), 'false');
  const option = sortMenu.querySelector('[data-sort="title-asc"]');
  assert.equal(option.classList.contains('active'), true);
  assert.equal(option.querySelector('.sort-check').textContent, '✓');
  assert.equal(sortMenu.querySelector('[data-sort="date-desc"] .sort-check').textContent, '');
  assert.deepEqual(page.calls.filter((c) => c[0] !== 'setActiveNoteId'), [
    ['saveSettings', { noteSortOrder: 'title-asc' }],
  ]);
  assert.deepEqual(page.ids(), ['n5', 'n1', 'n6', 'n2', 'n3', 'n4']);

  await page.click(sortBtn);
  await page.click(sortMenu.querySelector('[data-tag-mode="scroll"]'));
  assert.equal(page.document.body.getAttribute('data-tag-mode'), 'scroll');
  assert.equal(page.document.querySelector('.tag-display-btn.active').dataset.tagMode, 'scroll');
  assert.equal(sortMenu.querySelector('.sort-option-btn[data-tag-mode="scroll"] .sort-check').textContent, '✓');
  assert.deepEqual(page.calls.at(-1), ['saveSettings', { tagDisplayMode: 'scroll' }]);
  assert.equal(sortMenu.classList.contains('hidden'), true);

  await page.click(sortBtn);
  await page.click(page.$('outside'));
  assert.equal(sortMenu.classList.contains('hidden'), true, 'a click elsewhere closes the menu');
});

test('a redraw keeps the cards in the list where they are and rewrites only what changed', async (t) => {
  const page = await openList(t);
  const cards = () => [...page.list.querySelectorAll('.note-item-card')];
  const before = cards();
  const written = [];
  new page.window.MutationObserver((records) => written.push(...records)).observe(page.list, { subtree: true, childList: true, attributes: true, characterData: true });
  page.store.notes = page.store.notes.map((n) => ({ ...n }));
  await page.notes.renderNotesList();
  await settle();
  assert.deepEqual(cards(), before, 'fresh copies of the same notes reuse every card');
  assert.deepEqual(written.filter((r) => r.attributeName !== 'style'), [], 'and write nothing into them');

  // The edited note moves up: the cards stay in place, each drawn as a fresh one would be.
  page.store.notes = page.store.notes.map((n) => (n.id === 'n2' ? { ...n, title: 'Banana bread', updatedAt: 400 } : n));
  await page.notes.renderNotesList();
  const after = cards();
  assert.deepEqual(page.ids(), ['n5', 'n2', 'n1', 'n3', 'n4', 'n6']);
  assert.equal(after[1].querySelector('.note-card-title').textContent, 'Banana bread');
  assert.ok(after.every((card, i) => card === before[i]));
  for (const card of after) {
    const fresh = page.notes.createNoteCardElement(page.store.notes.find((n) => n.id === card.dataset.noteId), FOLDERS);
    assert.equal(card.querySelector('.note-card-header').outerHTML + card.querySelector('.note-card-meta').outerHTML,
      fresh.querySelector('.note-card-header').outerHTML + fresh.querySelector('.note-card-meta').outerHTML, card.dataset.noteId);
  }

  // Cards filtered out by a search come back as they were.
  const look = () => cards().map((card) => card.outerHTML.replace(/ style="[^"]*"/, ''));
  const shown = look();
  page.type('banana');
  page.clock.tick(150);
  await settle();
  page.type('');
  await settle();
  assert.deepEqual(look(), shown);

  // The open note's mark follows the current note without a rebuild.
  const unmarked = cards();
  page.state.currentNote = { id: 'n3' };
  await page.notes.renderNotesList();
  assert.equal(cards()[3], unmarked[3]);
  assert.equal(cards()[3].classList.contains('active'), true);
  assert.equal(page.list.querySelectorAll('.note-item-card.active').length, 1);
});

test('a search that lists other notes draws them into the cards in the list, each card as a fresh one would be', async (t) => {
  const notes = [
    { id: 'a', title: 'alpha one', content: 'alpha body', pinned: true, updatedAt: 500, folder: 'Work', folderId: 'folder-work' },
    { id: 'b', title: 'alpha two', content: 'alpha', isLocked: true, pinned: true, updatedAt: 400 },
    { id: 'c', title: 'beta one', content: 'beta body', updatedAt: 300, folder: 'General', folderId: 'general' },
    { id: 'd', title: 'beta two', content: '', isLocked: true, updatedAt: 200 },
    { id: 'e', title: 'gamma', content: 'beta gamma', updatedAt: 100 },
  ];
  const page = await openList(t, { notes, currentNote: { id: 'e' } });
  const cards = () => [...page.list.querySelectorAll('.note-item-card')];
  // The windowed list's stand-in margins are its own, not the card's.
  const markup = (card) => { const copy = card.cloneNode(true); copy.removeAttribute('style'); return copy.outerHTML; };
  const search = async (query, ids) => {
    page.type(query);
    page.clock.tick(150);
    await settle();
    assert.deepEqual(page.ids(), ids, query);
    for (const card of cards()) {
      const note = notes.find((n) => n.id === card.dataset.noteId);
      assert.equal(markup(card), markup(page.notes.createNoteCardElement(note, FOLDERS)), `${query}: ${note.id}`);
    }
    return cards();
  };
  const sameCards = (a, b) => a.length === b.length && a.every((card, i) => card === b[i]);
  const alpha = await search('alpha', ['a', 'b']);
  const beta = await search('beta', ['c', 'd', 'e']);
  assert.ok(sameCards(beta.slice(0, 2), alpha), 'the cards stay in the list, drawn anew');
  assert.ok(sameCards(await search('alpha', ['a', 'b']), alpha));
  // Rows that only move are drawn where they now are.
  assert.ok(sameCards((await search('one', ['a', 'c'])), alpha));
  assert.ok(sameCards((await search('o', ['a', 'b', 'c', 'd'])).slice(0, 2), alpha));
  // The open note's mark is never handed from card to card.
  const gamma = await search('gamma', ['e']);
  assert.ok(!alpha.includes(gamma[0]));
  assert.equal((await search('beta', ['c', 'd', 'e']))[2], gamma[0]);
  assert.equal(page.list.querySelectorAll('.note-item-card.active').length, 1);
});

test('patched redraws always show exactly the cards a whole drawing would', async (t) => {
  let seed = 42;
  const rand = (n) => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 8) % n; };
  const words = ['red', 'green', 'blue', 'gold'];
  // More notes than one run of cards holds, so patches cross runs.
  const notes = Array.from({ length: 130 }, (_, i) => ({
    id: 'r' + i, title: words[i % 4] + ' ' + i, content: 'body ' + words[(i * 7) % 4], updatedAt: 1000 + rand(50), createdAt: i, pinned: i % 9 === 0,
  }));
  const page = await openList(t, { notes });
  const fresh = await openList(t, { notes });
  const orders = ['date-desc', 'date-asc', 'title-asc', 'created-desc'];
  for (let step = 0; step < 80; step++) {
    const action = rand(6);
    if (action === 0 || action === 5) {
      const edited = rand(page.store.notes.length);
      page.store.notes = page.store.notes.map((n, i) => (i === edited ? { ...n, updatedAt: 2000 + step, content: n.content + step } : n));
    }
    if (action === 1) page.$('search-input').value = rand(3) === 0 ? '' : words[rand(4)].slice(0, 1 + rand(3));
    if (action === 2) page.state.sortOrder = orders[rand(4)];
    if (action === 3 && page.store.notes.length > 5) page.store.notes = page.store.notes.filter((_, i) => i !== rand(page.store.notes.length));
    if (action === 4) page.store.notes = [{ id: 'new' + step, title: 'gold new ' + step, content: '', updatedAt: 3000 + step, createdAt: 99 + step }, ...page.store.notes];
    await page.notes.renderNotesList();
    fresh.store.notes = page.store.notes;
    fresh.state.sortOrder = page.state.sortOrder;
    fresh.$('search-input').value = page.$('search-input').value;
    fresh.list.replaceChildren(); // a list not as last drawn is drawn whole
    await fresh.notes.renderNotesList();
    const shown = (p) => [...p.list.querySelectorAll('.note-item-card')].map((c) => c.dataset.noteId + '|' + c.textContent);
    assert.deepEqual(shown(page), shown(fresh), `step ${step}`);
    const runs = [...page.list.children].map((c) => c.children.length);
    assert.ok(runs.every((n) => n > 0 && n <= 200), `step ${step}: runs ${runs}`);
  }
});

const treeShape = (list) => [...list.querySelectorAll('.folder-accordion-group')].map((g) => {
  const head = g.querySelector(':scope > .folder-header-row');
  const cards = [...g.querySelectorAll(':scope > .folder-notes-container > .note-item-card')].map((c) => c.dataset.noteId);
  const empty = g.querySelector(':scope > .folder-notes-container > .folder-empty-placeholder') ? ' (empty)' : '';
  return '  '.repeat(Number(g.dataset.depth)) + head.querySelector('.folder-title').textContent +
    ' ' + head.querySelector('.folder-badge-count').textContent + (cards.length ? ' ' + cards.join(',') : '') + empty;
});

test('folder tree: placement, counts, order, placeholders, and damaged parents', async (t) => {
  const folders = [
    { id: 'f-z', name: 'zeta', parentId: null },
    { id: 'general', name: 'General', parentId: null },
    { id: 'f-e', name: 'Écoles', parentId: null },
    { id: 'f-a', name: 'alpha', parentId: null },
    { id: 'f-sub', name: 'Inner <b>x</b>', parentId: 'f-a' },
    { id: 'f-orphan', name: 'Orphan', parentId: 'gone' },
    // A parent chain that loops: c1 → c2 → c1, with c3 below c2.
    { id: 'c2', name: 'Loop two', parentId: 'c1' },
    { id: 'c1', name: 'Loop one', parentId: 'c2' },
    { id: 'c3', name: 'Below loop', parentId: 'c2' },
  ];
  const notes = [
    { id: 'a1', title: 'in alpha', content: '', folderId: 'f-a', updatedAt: 9 },
    { id: 'byname', title: 'old note', content: '', folder: 'ZETA', updatedAt: 8 },
    { id: 'none', title: 'no folder', content: '', updatedAt: 7 },
    { id: 'lost', title: 'folder deleted', content: '', folderId: 'f-deleted', folder: 'Gone', updatedAt: 6 },
    { id: 'orph', title: 'in orphan', content: '', folderId: 'f-orphan', updatedAt: 5 },
    { id: 'loop', title: 'in loop', content: '', folderId: 'c3', updatedAt: 4 },
    { id: 'sub', title: 'in sub', content: '', folderId: 'f-sub', updatedAt: 3 },
  ];
  const page = await openList(t, { notes, folders });
  page.state.viewMode = 'folder';
  await page.notes.renderNotesList();
  assert.deepEqual(treeShape(page.list), [
    'General 1 none',
    'alpha 1 a1',
    '  Inner <b>x</b> 1 sub',
    'Écoles 0 (empty)',
    'Loop two 0',
    '  Below loop 1 loop',
    '  Loop one 0 (empty)',
    'zeta 1 byname',
  ]);
  assert.equal(page.list.querySelector('b'), null, 'folder names are text');
  assert.equal(withIcons(page.list.querySelector('.btn-add-new-folder-root')), '[plus] New Folder');
  // The list view still shows every note, also those the tree cannot place.
  page.state.viewMode = 'list';
  await page.notes.renderNotesList();
  assert.equal(page.ids().length, notes.length);

  // A search that leaves a folder only its subfolder draws no placeholder there.
  page.state.viewMode = 'folder';
  page.type('in sub');
  page.clock.tick(200);
  await settle();
  await page.notes.renderNotesList();
  assert.deepEqual(treeShape(page.list).slice(0, 2), ['General 0 (empty)', 'alpha 0']);
});

test('folder tree: a chain 1,000 folders deep is drawn whole, each level once', async (t) => {
  const folders = [{ id: 'general', name: 'General', parentId: null }];
  for (let i = 0; i < 1000; i++) folders.push({ id: 'd' + i, name: 'Level ' + i, parentId: i ? 'd' + (i - 1) : null });
  const notes = [{ id: 'deep', title: 'bottom', content: '', folderId: 'd999', updatedAt: 1 }];
  const page = await openList(t, { notes, folders });
  page.state.viewMode = 'folder';
  await page.notes.renderNotesList();
  const groups = page.list.querySelectorAll('.folder-accordion-group');
  assert.equal(groups.length, 1001);
  const bottom = page.list.querySelector('[data-folder-id="d999"]');
  assert.equal(bottom.dataset.depth, '999');
  assert.equal(bottom.querySelector('.note-item-card').dataset.noteId, 'deep');
});

test('folder dialog: trimmed answer, null for blank names with a message, Escape and backdrop cancel, texts as text', async (t) => {
  const page = await openList(t);
  const { document, window } = page;
  const frame = () => new Promise((r) => window.requestAnimationFrame(() => r()));
  const ask = async (options, act) => {
    const answer = page.notes.showFolderDialog(options);
    await frame();
    act(document.querySelector('.folder-dialog-backdrop'));
    const result = await answer;
    assert.equal(document.querySelector('.folder-dialog-backdrop'), null, 'closing removes the dialog');
    return result;
  };
  const key = (el, k) => el.dispatchEvent(new window.KeyboardEvent('keydown', { key: k, bubbles: true }));
  const input = (b) => b.querySelector('.folder-dialog-input');
  const toasts = () => page.calls.filter((c) => c[0] === 'showToast').map((c) => c[1]);

  assert.equal(await ask({ title: 'New Folder', defaultValue: '  Plans  ' }, (b) => key(input(b), 'Enter')), 'Plans');
  for (const blank of ['   ', '\u200B\u00A0', '']) {
    assert.equal(await ask({ title: 'New Folder' }, (b) => { input(b).value = blank; b.querySelector('.primary').click(); }), null, JSON.stringify(blank));
  }
  assert.deepEqual(toasts(), ['A name needs at least one visible character', 'A name needs at least one visible character']);
  assert.equal(await ask({}, (b) => key(input(b), 'Escape')), null);
  assert.equal(await ask({}, (b) => b.click()), null, 'backdrop click');
  const markup = '<img src=x onerror=alert(1)>';
  assert.equal(await ask({ type: 'confirm', title: markup, description: markup, confirmLabel: 'Delete', isDanger: true }, (b) => {
    assert.equal(b.querySelector('img'), null);
    assert.equal(b.querySelector('.folder-dialog-header').textContent, markup);
    assert.equal(b.querySelector('.folder-dialog-footer .danger').textContent, 'Delete');
    assert.equal(document.activeElement, b.querySelector('.danger'), 'the confirming button has the focus');
    key(document.body, 'Escape');
  }), null);
  assert.equal(await ask({ type: 'confirm' }, (b) => b.querySelector('.primary').click()), true);
});

test('a new or renamed folder cannot be called General: the dialog says so and stays open', async (t) => {
  const page = await openList(t);
  page.state.viewMode = 'folder';
  await page.notes.renderNotesList();
  const { document, window } = page;
  const frame = () => new Promise((r) => window.requestAnimationFrame(() => r()));
  const menuItem = async (folderId, label) => {
    await page.click(page.list.querySelector(`[data-folder-id="${folderId}"] .folder-menu-btn`));
    const item = [...document.querySelectorAll('.folder-picker-popover .folder-picker-item')].find((b) => b.textContent.includes(label));
    await page.click(item);
    for (let i = 0; i < 20 && !document.querySelector('.folder-dialog-backdrop'); i++) await settle();
    await frame();
    return document.querySelector('.folder-dialog-backdrop');
  };
  for (const op of ['createFolder', 'renameFolder']) {
    window.QorStorage[op] = async (...args) => { page.calls.push([op, ...args]); return { id: 'folder-new', name: args[0] }; };
  }
  const writes = () => page.calls.filter((c) => c[0] === 'createFolder' || c[0] === 'renameFolder');
  for (const [folderId, label] of [['folder-work', 'Add Subfolder'], ['folder-work', 'Rename Folder'], ['general', 'Add Subfolder']]) {
    const dialog = await menuItem(folderId, label);
    const input = dialog.querySelector('.folder-dialog-input');
    input.value = ' general ';
    dialog.querySelector('.primary').click();
    await settle();
    const error = dialog.querySelector('.folder-dialog-error');
    assert.equal(error.classList.contains('hidden'), false, label);
    assert.equal(error.textContent, 'The name "General" belongs to the General folder. Choose another name.');
    assert.equal(dialog.isConnected, true, 'the dialog stays open for another name');
    assert.deepEqual(writes(), []);
    dialog.querySelector('.btn-pill:not(.primary)').click();
    await settle();
  }
});

test('folder menu: General offers only Add Subfolder; pressing the menu button twice closes it', async (t) => {
  const page = await openList(t);
  page.state.viewMode = 'folder';
  await page.notes.renderNotesList();
  const menuBtn = (id) => page.list.querySelector(`[data-folder-id="${id}"] .folder-menu-btn`);
  const items = () => [...page.document.querySelectorAll('.folder-picker-popover .folder-picker-item')].map((b) => withIcons(b));
  await page.click(menuBtn('general'));
  assert.deepEqual(items(), ['[plus]Add Subfolder']);
  await page.click(menuBtn('general'));
  assert.deepEqual(items(), []);
  await page.click(menuBtn('folder-work'));
  assert.deepEqual(items(), ['[plus]Add Subfolder', '[pencil]Rename Folder', '[folder-move]Move Folder...', '[trash]Delete Folder']);
  // Opening the picker closes the open folder menu.
  await page.click(page.list.querySelector('.note-item-card .move-btn'));
  assert.equal(page.document.querySelectorAll('.folder-picker-popover').length, 1);
  assert.equal(page.document.querySelector('.folder-picker-popover .folder-picker-header').textContent, 'Move Note To:');
  // A header click collapses the group and saves the set.
  await page.click(page.list.querySelector('[data-folder-id="folder-work"] .folder-title'));
  assert.ok(page.list.querySelector('[data-folder-id="folder-work"]').classList.contains('collapsed'));
  assert.deepEqual(page.calls.filter((c) => c[0] === 'saveSettings').pop(), ['saveSettings', { collapsedFolderIds: ['folder-work'] }]);
});
