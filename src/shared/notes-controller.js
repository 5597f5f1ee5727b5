// QorNotesController: the notes sidebar. Search box, filter chips, sort and
// view menus, and the note cards, redrawn from the note repository.
(function () {
  'use strict';

  const VIEW_MODES = ['list', 'folder', 'folder-compact'];
  const SORT_ORDERS = ['date-desc', 'date-asc', 'title-asc', 'title-desc', 'created-desc', 'created-asc'];
  const TAG_DISPLAY_MODES = ['wrap', 'scroll'];
  const SEARCH_DEBOUNCE_MS = 150;
  const PREVIEW_LENGTH = 75;
  const LOCKED_PREVIEW = '•••••••••••••';
  const EMPTY_TEXT = 'No notes found';

  // Element record keys and the ids they fall back to.
  const ELEMENT_IDS = {
    notesList: 'notes-list',
    searchInput: 'search-input',
    searchClear: 'search-clear',
    tagsFilterBar: 'tags-filter-bar',
    btnSortNotes: 'btn-sort-notes',
    sortDropdownMenu: 'sort-dropdown-menu',
    btnViewOptions: 'btn-view-options',
    viewDropdownMenu: 'view-dropdown-menu',
    sidebarNotesBadge: 'sidebar-notes-badge',
  };

  // Up to this many single moves or removals (or half the list, when more)
  // a redraw patches the list card by card instead of swapping it whole.
  const MAX_PATCH_STEPS = 256;
  // Cards per run of the list view, and a card's height before it is drawn.
  const CHUNK_SIZE = 100;
  const CARD_HEIGHT_GUESS = 88;
  // Cached cards and search entries of deleted notes kept before a clean-up.
  const STALE_ENTRIES_KEPT = 256;

  const QorNotesController = {};

  let elements = {};
  let callbacks = {};
  let initialised = false;

  // Used when the page controller lends no getter or setter.
  const ownState = {
    viewMode: 'list',
    sortOrder: 'date-desc',
    activeTagFilter: 'all',
    currentNote: null,
  };
  let starredFilterActive = false;
  let lastChipSignature = null;
  let searchTimer = null;

  // Redraws overlap; only the one that started last may draw.
  let redrawGeneration = 0;
  // What the list element holds since the last drawing.
  let drawn = { kind: 'none', entries: [] };
  // id -> card entry { el, note, folderPath, active, stamp, placed }.
  const cardCache = new Map();
  let cardStamp = 0;
  // Notes of the last drawing, for the card actions.
  let drawnNotes = [];
  // id -> lower-cased search text of a note and the last query tried on it.
  const searchIndex = new Map();

  // ---- State lent by the page controller ----

  function callback(name) {
    return typeof callbacks[name] === 'function' ? callbacks[name] : null;
  }

  function readState(getterName, key, isValid) {
    const getter = callback(getterName);
    if (getter) {
      const value = getter();
      if (isValid(value)) return value;
    }
    return ownState[key];
  }

  function writeState(setterName, key, value) {
    ownState[key] = value;
    const setter = callback(setterName);
    if (setter) setter(value);
  }

  const isText = (v) => typeof v === 'string' && v !== '';

  function getViewMode() { return normaliseViewMode(readState('getViewMode', 'viewMode', isText)); }
  function getSortOrder() { return readState('getSortOrder', 'sortOrder', isText); }
  function getActiveTagFilter() { return readState('getActiveTagFilter', 'activeTagFilter', isText); }
  function getCurrentNote() {
    const getter = callback('getCurrentNote');
    return getter ? getter() : ownState.currentNote;
  }
  function setActiveTagFilter(tag) { writeState('setActiveTagFilter', 'activeTagFilter', tag); }

  function normaliseViewMode(mode) {
    return mode === 'folder' || mode === 'folder-compact' ? mode : 'list';
  }

  function warn(label) {
    return (err) => console.warn(label, err);
  }

  function redrawSoon() {
    return renderNotesList().catch(warn('Notes list redraw failed:'));
  }

  function saveSetting(fields) {
    const storage = window.QorStorage;
    if (storage && typeof storage.saveSettings === 'function') {
      Promise.resolve(storage.saveSettings(fields)).catch(warn('saveSettings error:'));
    }
  }

  // ---- Reading notes ----

  function changeTime(note) {
    return Number(note.updatedAt) || Number(note.createdAt) || 0;
  }

  function createdTime(note) {
    return Number(note.createdAt) || 0;
  }

  function titleText(note) {
    return typeof note.title === 'string' && note.title !== '' ? note.title : 'Untitled';
  }

  function noteTags(note) {
    return Array.isArray(note.tags) ? note.tags : [];
  }

  // The first PREVIEW_LENGTH characters, never splitting a surrogate pair.
  function previewText(note) {
    if (note.isLocked) return LOCKED_PREVIEW;
    const content = typeof note.content === 'string' ? note.content : '';
    if (content === '') return 'Empty note...';
    let end = 0;
    for (let count = 0; end < content.length && count < PREVIEW_LENGTH; count++) {
      const unit = content.charCodeAt(end);
      const pairs = unit >= 0xd800 && unit <= 0xdbff && end + 1 < content.length;
      const low = pairs ? content.charCodeAt(end + 1) : 0;
      end += pairs && low >= 0xdc00 && low <= 0xdfff ? 2 : 1;
    }
    return end >= content.length ? content : content.slice(0, end);
  }

  let collator = null;
  function titleCollator() {
    if (!collator) collator = new Intl.Collator(undefined, { sensitivity: 'base' });
    return collator;
  }

  let dayFormat = null;
  let timeFormat = null;
  function formatChangeTime(ms) {
    if (!Number.isFinite(ms)) return '';
    if (!dayFormat) {
      dayFormat = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
      timeFormat = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
    }
    const date = new Date(ms);
    return dayFormat.format(date) + ', ' + timeFormat.format(date);
  }

  // Every tag of every note, once, in order of first appearance.
  function collectTags(notes) {
    const seen = new Set();
    for (const note of notes) {
      for (const tag of noteTags(note)) {
        if (typeof tag === 'string' && tag !== '') seen.add(tag);
      }
    }
    return Array.from(seen);
  }

  // ---- Filtering and sorting ----

  // Drops the entries of notes gone from the library once they pile up.
  function dropGone(cache, notes) {
    if (cache.size <= notes.length + STALE_ENTRIES_KEPT) return;
    const ids = new Set(notes.map((note) => String(note.id)));
    for (const id of cache.keys()) if (!ids.has(id)) cache.delete(id);
  }

  // Lower-cased title and body are kept per note, with the last query tried
  // on it and where it first matched: a keystroke does not lower-case the
  // library again, a longer query skips the notes the shorter one missed and
  // looks for the rest from where the shorter one was found. Title and body
  // stay two strings: a query must not match across them, and a joined
  // string would be copied whole on its first search. Until a note's
  // lower-cased text is built (see warmSearchIndex), a query is looked for in
  // its own text without regard to case, so no keystroke waits for the build.
  const IN_TITLE = 1;
  const IN_BODY = 2;

  function searchEntry(note) {
    const id = String(note.id);
    const title = typeof note.title === 'string' ? note.title : '';
    const content = note.isLocked || typeof note.content !== 'string' ? '' : note.content;
    let entry = searchIndex.get(id);
    if (!entry || entry.title !== title || entry.content !== content) {
      entry = { title, content, lowerTitle: null, lowerBody: null, query: null, field: 0, at: -1 };
      searchIndex.set(id, entry);
    }
    return entry;
  }

  function buildSearchText(entry) {
    if (entry.lowerTitle !== null) return;
    entry.lowerTitle = entry.title.toLowerCase();
    entry.lowerBody = entry.content.toLowerCase();
  }

  let caseless = { query: null, pattern: null };
  function caselessPattern(query) {
    if (caseless.query !== query) {
      caseless = { query, pattern: new RegExp(query.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&'), 'iu') };
    }
    return caseless.pattern;
  }

  // Where query first occurs from position `from` of field on: the body
  // after the title. Text not lower-cased yet answers position 0 of the field
  // it occurs in, from where a longer query is looked for again.
  function findFrom(entry, query, field, from) {
    if (entry.lowerTitle === null) {
      const pattern = caselessPattern(query);
      if (field === IN_TITLE && pattern.test(entry.title)) return { field: IN_TITLE, at: 0 };
      return pattern.test(entry.content) ? { field: IN_BODY, at: 0 } : { field: 0, at: -1 };
    }
    let start = from;
    if (field === IN_TITLE) {
      const at = entry.lowerTitle.indexOf(query, start);
      if (at >= 0) return { field: IN_TITLE, at };
      start = 0;
    }
    const at = entry.lowerBody.indexOf(query, start);
    return at >= 0 ? { field: IN_BODY, at } : { field: 0, at: -1 };
  }

  function matchesSearch(entry, query) {
    const last = entry.query;
    if (last === query) return entry.at >= 0;
    let found;
    if (last !== null && entry.at < 0 && query.includes(last)) found = { field: 0, at: -1 };
    // A longer query occurs no earlier than the shorter one did.
    else if (last !== null && entry.at >= 0 && query.startsWith(last)) found = findFrom(entry, query, entry.field, entry.at);
    else found = findFrom(entry, query, IN_TITLE, 0);
    entry.query = query;
    entry.field = found.field;
    entry.at = found.at;
    return found.at >= 0;
  }

  // The search text of the library is built in short slices after each
  // drawing, so the first keystroke finds it ready and start-up stays
  // responsive. A query that comes sooner builds what is left itself.
  const WARM_SLICE_MS = 8;
  const warm = { notes: null, next: 0, timer: null, waiters: [] };

  function clock() {
    return typeof performance !== 'undefined' && performance.now ? performance.now() : Date.now();
  }

  function warmSearchIndex(notes) {
    if (warm.notes !== notes) {
      warm.notes = notes;
      warm.next = 0;
    }
    if (warm.timer === null && warm.next < notes.length) warm.timer = window.setTimeout(warmSlice, 0);
    if (warm.next >= notes.length) searchReady();
  }

  function warmSlice() {
    warm.timer = null;
    const notes = warm.notes;
    const end = clock() + WARM_SLICE_MS;
    while (warm.next < notes.length) {
      const note = notes[warm.next++];
      if (note) buildSearchText(searchEntry(note));
      if ((warm.next & 15) === 0 && clock() >= end) break;
    }
    if (warm.next < notes.length) warm.timer = window.setTimeout(warmSlice, 0);
    else searchReady();
  }

  function searchReady() {
    const waiters = warm.waiters.splice(0);
    waiters.forEach((resolve) => resolve());
  }

  // Resolves once the search text of the last drawn library is built.
  function whenSearchReady() {
    if (!warm.notes || (warm.next >= warm.notes.length && warm.timer === null)) return Promise.resolve();
    return new Promise((resolve) => warm.waiters.push(resolve));
  }

  function filterNotes(notes, filters) {
    const query = filters.searchText;
    const kept = notes.filter((note) => {
      if (filters.starredOnly && !note.pinned) return false;
      if (filters.tagFilter !== 'all' && !noteTags(note).includes(filters.tagFilter)) return false;
      return !query || matchesSearch(searchEntry(note), query);
    });
    dropGone(searchIndex, notes);
    return kept;
  }

  const SORT_KEYS = {
    'date-asc': (note) => changeTime(note),
    'date-desc': (note) => -changeTime(note),
    'created-asc': (note) => createdTime(note),
    'created-desc': (note) => -createdTime(note),
    'title-asc': titleText,
    'title-desc': titleText,
  };

  const isTitleOrder = (order) => order === 'title-asc' || order === 'title-desc';

  // Pinned notes first, then the chosen order; ties keep the stored order
  // (the built-in sort is stable). Works on a copy: the repository's cached
  // array must never be reordered.
  function sortNotes(notes, sortOrder) {
    const order = SORT_KEYS[sortOrder] ? sortOrder : 'date-desc';
    const keyOf = SORT_KEYS[order];
    const rows = notes.map((note, index) => ({ note, index, pinned: note.pinned ? 0 : 1, key: keyOf(note) }));
    let compareKeys;
    if (isTitleOrder(order)) {
      const compare = titleCollator().compare;
      compareKeys = order === 'title-asc' ? (a, b) => compare(a.key, b.key) : (a, b) => compare(b.key, a.key);
    } else {
      compareKeys = (a, b) => a.key - b.key;
    }
    rows.sort((a, b) => a.pinned - b.pinned || compareKeys(a, b));
    return rows;
  }

  // Comparing titles by locale is the one costly sort: its order of the whole
  // library is kept while ids, titles and pins stand as they were.
  let titleOrder = null;
  function sortByTitle(notes, order) {
    const kept = titleOrder;
    if (kept && kept.order === order && kept.notes.length === notes.length &&
        notes.every((note, i) => kept.notes[i].id === note.id && kept.notes[i].title === note.title &&
          kept.notes[i].pinned === note.pinned)) {
      return kept.indices.map((i) => notes[i]);
    }
    const rows = sortNotes(notes, order);
    titleOrder = { order, notes: notes.slice(), indices: rows.map((row) => row.index) };
    return rows.map((row) => row.note);
  }

  // Filtering keeps the sorted order, so the library can be sorted once and
  // filtered per keystroke (title orders) or filtered first (cheap orders).
  function visibleNotes(notes, filters, sortOrder) {
    if (isTitleOrder(sortOrder)) return filterNotes(sortByTitle(notes, sortOrder), filters);
    return sortNotes(filterNotes(notes, filters), sortOrder).map((row) => row.note);
  }

  function currentFilters() {
    const input = elements.searchInput;
    return {
      starredOnly: starredFilterActive,
      tagFilter: getActiveTagFilter(),
      searchText: input ? String(input.value || '').trim().toLowerCase() : '',
    };
  }

  // ---- Note cards ----

  function element(doc, tag, className, text) {
    const el = doc.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  // Cards are cloned from one prototype per document. Their icons are drawn
  // by the style sheet: thousands of inline SVG icons cost more than all the
  // rest of a redraw.
  let cardPrototypes = null;
  function prototypes(doc) {
    if (cardPrototypes && cardPrototypes.doc === doc) return cardPrototypes;
    const card = element(doc, 'div', 'note-item-card');
    const header = card.appendChild(element(doc, 'div', 'note-card-header'));
    header.appendChild(element(doc, 'span', 'note-card-title'));
    card.appendChild(element(doc, 'p', 'note-card-preview'));
    const meta = card.appendChild(element(doc, 'div', 'note-card-meta'));
    const dateFolder = meta.appendChild(element(doc, 'div', 'note-card-date-folder'));
    dateFolder.appendChild(element(doc, 'span', 'note-card-date'));
    dateFolder.appendChild(element(doc, 'span', 'note-card-folder-badge'));
    const actions = meta.appendChild(element(doc, 'div', 'note-card-actions'));
    const buttons = [['pin-btn', 'Pin to top'], ['move-btn', 'Move to folder'],
      ['duplicate-btn', 'Duplicate'], ['delete-btn', 'Delete']];
    for (const [cls, label] of buttons) {
      const button = actions.appendChild(element(doc, 'button', 'note-action-btn ' + cls));
      button.type = 'button';
      button.title = label;
      button.setAttribute('aria-label', label);
    }
    const lock = element(doc, 'span', 'note-lock-badge');
    lock.title = 'Password Protected';
    const pin = element(doc, 'span', 'note-pin-badge');
    pin.title = 'Pinned';
    cardPrototypes = { doc, card, lock, pin };
    return cardPrototypes;
  }

  // What a card shows.
  function cardFields(note, folderPath) {
    return {
      id: String(note.id),
      title: titleText(note),
      preview: previewText(note),
      isLocked: !!note.isLocked,
      pinned: !!note.pinned,
      time: changeTime(note),
      folderName: isText(note.folder) ? note.folder : 'General',
      folderPath,
    };
  }

  // A cached card is reused while the fields it is drawn from and its folder
  // path are unchanged; the cheap fields are compared first.
  function sameSource(entry, note, folderPath) {
    const was = entry.note;
    return was.updatedAt === note.updatedAt && was.pinned === note.pinned && was.isLocked === note.isLocked &&
      was.createdAt === note.createdAt && entry.folderPath === folderPath && was.folder === note.folder &&
      was.title === note.title && was.content === note.content;
  }

  function folderPathFor(note, folderPaths, folders) {
    const key = isText(note.folderId) ? note.folderId : isText(note.folder) ? note.folder : 'general';
    let path = folderPaths.get(key);
    if (path === undefined) {
      const storage = window.QorStorage;
      path = storage && typeof storage.getFolderPath === 'function'
        ? String(storage.getFolderPath(key, folders))
        : (isText(note.folder) ? note.folder : 'General');
      folderPaths.set(key, path);
    }
    return path;
  }

  // Every value goes in as text or as an attribute, never as markup: titles,
  // folder names and ids can come from backups and imported files.
  function buildCard(doc, fields, isActive) {
    const proto = prototypes(doc);
    const card = proto.card.cloneNode(true);
    if (isActive) card.classList.add('active');
    card.dataset.id = fields.id;
    card.dataset.noteId = fields.id;
    const header = card.firstChild;
    header.firstChild.textContent = fields.title;
    if (fields.isLocked) header.appendChild(proto.lock.cloneNode(true));
    if (fields.pinned) header.appendChild(proto.pin.cloneNode(true));
    const preview = header.nextSibling;
    preview.textContent = fields.preview;
    if (fields.isLocked) preview.classList.add('is-locked');
    const dateFolder = preview.nextSibling.firstChild;
    dateFolder.firstChild.textContent = formatChangeTime(fields.time);
    const badge = dateFolder.lastChild;
    badge.textContent = 'in ' + fields.folderName;
    badge.title = 'Folder: ' + fields.folderPath;
    if (fields.pinned) {
      const pin = dateFolder.nextSibling.firstChild;
      pin.classList.add('is-pinned');
      pin.title = 'Unpin';
      pin.setAttribute('aria-label', 'Unpin');
    }
    return card;
  }

  function createNoteCardElement(note, folders) {
    const source = note || {};
    const current = getCurrentNote();
    const fields = cardFields(source, folderPathFor(source, new Map(), Array.isArray(folders) ? folders : []));
    return buildCard(document, fields, !!current && String(current.id) === fields.id);
  }

  // One redraw's card maker: answers a card entry { el } per note, reusing
  // the cached card of a note whose shown fields are unchanged. An entry is
  // handed out once per redraw (stamp), so a repeated id gets a card of its own.
  function cardMaker(doc, folders) {
    const stamp = ++cardStamp;
    const current = getCurrentNote();
    const activeId = current && current.id !== undefined && current.id !== null ? String(current.id) : null;
    const folderPaths = new Map();
    const maker = (note) => {
      const id = String(note.id);
      const folderPath = folderPathFor(note, folderPaths, folders);
      const active = id === activeId;
      const cached = cardCache.get(id);
      const free = !cached || cached.stamp !== stamp;
      if (free && cached && sameSource(cached, note, folderPath)) {
        if (cached.active !== active) {
          cached.el.classList.toggle('active', active);
          cached.active = active;
        }
        cached.stamp = stamp;
        cached.note = note;
        maker.reused++;
        return cached;
      }
      const entry = { el: buildCard(doc, cardFields(note, folderPath), active), note, folderPath, active, stamp, placed: 0 };
      if (free) cardCache.set(id, entry);
      return entry;
    };
    maker.stamp = stamp;
    maker.reused = 0;
    maker.card = (note) => maker(note).el;
    // Cards of notes filtered out stay cached for the next search.
    maker.finish = (notes) => dropGone(cardCache, notes);
    return maker;
  }

  // ---- Drawing the list ----

  function emptyView(doc) {
    const view = element(doc, 'div', 'empty-notes-view');
    view.appendChild(element(doc, 'span', 'empty-notes-icon'));
    view.appendChild(element(doc, 'p', null, EMPTY_TEXT));
    return view;
  }

  function swapIn(list, nodes, kind) {
    const fragment = list.ownerDocument.createDocumentFragment();
    for (const node of nodes) fragment.appendChild(node);
    list.replaceChildren(fragment);
    drawn = { kind, entries: [] };
  }

  // The list view holds its cards in runs of CHUNK_SIZE: a change inside one
  // run lays out that run and the runs' row, not every card of the library.
  function newChunk(doc, cards) {
    const chunk = element(doc, 'div', 'notes-list-chunk');
    chunk.style.containIntrinsicSize = 'auto ' + cards * CARD_HEIGHT_GUESS + 'px';
    return chunk;
  }

  function swapInCards(list, entries) {
    const doc = list.ownerDocument;
    const fragment = doc.createDocumentFragment();
    for (let start = 0; start < entries.length; start += CHUNK_SIZE) {
      const run = entries.slice(start, start + CHUNK_SIZE);
      const chunk = fragment.appendChild(newChunk(doc, run.length));
      for (const entry of run) chunk.appendChild(entry.el);
    }
    list.replaceChildren(fragment);
    drawn = { kind: 'cards', entries };
  }

  // Whether the list still holds exactly the cards drawn last, in their runs.
  function cardsIntact(list, before) {
    if (drawn.kind !== 'cards' || before.length === 0) return drawn.kind === 'cards' && !list.firstChild;
    if (before[0].el.parentNode !== list.firstChild || before[before.length - 1].el.parentNode !== list.lastChild) return false;
    let count = 0;
    for (let chunk = list.firstChild; chunk; chunk = chunk.nextSibling) count += chunk.childNodes.length;
    return count === before.length;
  }

  function removeCard(el) {
    const chunk = el.parentNode;
    chunk.removeChild(el);
    if (!chunk.firstChild) chunk.remove();
  }

  // Puts a card before the card ref, or at the end; answers false when its
  // run has grown too long to keep patching.
  function insertCard(list, el, ref) {
    const from = el.parentNode;
    if (ref) {
      ref.parentNode.insertBefore(el, ref);
    } else {
      let last = list.lastChild;
      if (!last || last.childNodes.length >= CHUNK_SIZE) last = list.appendChild(newChunk(list.ownerDocument, CHUNK_SIZE));
      last.appendChild(el);
    }
    if (from && from !== el.parentNode && !from.firstChild) from.remove();
    return el.parentNode.childNodes.length <= 2 * CHUNK_SIZE;
  }

  // Brings the list from the last drawing to the new card sequence with as
  // few DOM changes as possible (a search that narrows only removes, a saved
  // note only moves or replaces its own card); falls back to one swap when
  // that would move more cards than it keeps in place.
  function patchCards(list, entries, stamp, reused) {
    const before = drawn.entries;
    // Removing is cheaper than a swap while fewer cards go than stay.
    if (!cardsIntact(list, before) || before.length - reused > Math.max(reused, MAX_PATCH_STEPS)) return swapInCards(list, entries);
    if (entries.length === before.length && entries.every((entry, i) => entry === before[i])) return;
    const maxSteps = Math.max(MAX_PATCH_STEPS, entries.length >> 1);
    let i = 0;
    let steps = 0;
    for (const entry of entries) {
      // Skip cards already moved up; remove cards no longer drawn.
      while (i < before.length && before[i] !== entry && (before[i].placed === stamp || before[i].stamp !== stamp)) {
        if (before[i].placed !== stamp) removeCard(before[i].el);
        i++;
      }
      entry.placed = stamp;
      if (i < before.length && before[i] === entry) {
        i++;
        continue;
      }
      if (++steps > maxSteps || !insertCard(list, entry.el, i < before.length ? before[i].el : null)) {
        return swapInCards(list, entries);
      }
    }
    for (; i < before.length; i++) {
      if (before[i].placed !== stamp) removeCard(before[i].el);
    }
    drawn = { kind: 'cards', entries };
  }

  function drawNotes(notes, folders) {
    const list = elements.notesList;
    if (elements.sidebarNotesBadge) elements.sidebarNotesBadge.textContent = String(notes.length);
    const updateTrashBadge = callback('updateTrashBadge');
    if (updateTrashBadge) Promise.resolve().then(updateTrashBadge).catch(() => {});
    renderTagChips(collectTags(notes), notes);

    const visible = visibleNotes(notes, currentFilters(), getSortOrder());
    drawnNotes = visible;
    if (!list) return;
    const doc = list.ownerDocument;
    if (visible.length === 0) return swapIn(list, [emptyView(doc)], 'empty');
    const makeCard = cardMaker(doc, folders);
    // UNBUILT: the folder tree. The folder views hand the sorted notes to it:
    // renderFolderTree(container, notes, folders, makeCard) fills the
    // container, taking each note's card from makeCard(note).
    const tree = QorNotesController.renderFolderTree;
    if (getViewMode() !== 'list' && typeof tree === 'function') {
      const fragment = doc.createDocumentFragment();
      tree(fragment, visible, folders, makeCard.card);
      makeCard.finish(notes);
      return swapIn(list, Array.from(fragment.childNodes), 'tree');
    }
    // Until the folder tree is drawn, the folder views list the cards flat.
    const entries = visible.map(makeCard);
    makeCard.finish(notes);
    patchCards(list, entries, makeCard.stamp, makeCard.reused);
  }

  // Reads notes and folders, then draws in one uninterrupted step. A redraw
  // that started earlier but answers later is dropped.
  async function renderNotesList() {
    const storage = window.QorStorage;
    if (!storage || typeof storage.getNotes !== 'function') return;
    const generation = ++redrawGeneration;
    const [notes, folders] = await Promise.all([
      storage.getNotes(),
      typeof storage.getFolders === 'function' ? storage.getFolders() : [],
    ]);
    if (generation !== redrawGeneration) return;
    const list = Array.isArray(notes) ? notes : [];
    drawNotes(list, Array.isArray(folders) ? folders : []);
    warmSearchIndex(list);
  }

  // ---- Filter chips ----

  function chip(doc, text, kind, active) {
    const el = element(doc, 'span', 'tag-filter-chip' + (active ? ' active' : ''), text);
    el.dataset.chip = kind;
    return el;
  }

  function renderTagChips(tags, notes) {
    const bar = elements.tagsFilterBar;
    if (!bar) return;
    const tagList = Array.isArray(tags) ? tags.map(String) : [];
    const noteList = Array.isArray(notes) ? notes : [];
    let pinnedCount = 0;
    for (const note of noteList) if (note && note.pinned) pinnedCount++;
    const tagFilter = getActiveTagFilter();
    const signature = JSON.stringify([tagList, pinnedCount, tagFilter, starredFilterActive]);
    if (signature === lastChipSignature && bar.firstChild) return;
    lastChipSignature = signature;

    const doc = bar.ownerDocument;
    const fragment = doc.createDocumentFragment();
    fragment.appendChild(chip(doc, 'All', 'all', tagFilter === 'all' && !starredFilterActive));
    if (pinnedCount > 0) {
      const starred = chip(doc, '⭐ Starred', 'starred', starredFilterActive);
      starred.classList.add('tag-chip-starred');
      starred.title = 'Filter Starred & Pinned Notes';
      starred.appendChild(element(doc, 'span', 'tag-chip-count', String(pinnedCount)));
      fragment.appendChild(starred);
    }
    for (const tag of tagList) {
      const tagChip = chip(doc, '#' + tag, 'tag', tag === tagFilter && !starredFilterActive);
      tagChip.dataset.tag = tag;
      fragment.appendChild(tagChip);
    }
    bar.replaceChildren(fragment);
  }

  function onChipClick(event) {
    const target = event.target.closest('.tag-filter-chip');
    if (!target || !elements.tagsFilterBar.contains(target)) return;
    const kind = target.dataset.chip;
    if (kind === 'starred') {
      starredFilterActive = !starredFilterActive;
    } else if (kind === 'tag') {
      const tag = target.dataset.tag;
      starredFilterActive = false;
      setActiveTagFilter(getActiveTagFilter() === tag ? 'all' : tag);
    } else {
      starredFilterActive = false;
      setActiveTagFilter('all');
    }
    redrawSoon();
  }

  // ---- Search box ----

  function cancelPendingSearch() {
    if (searchTimer !== null) {
      window.clearTimeout(searchTimer);
      searchTimer = null;
    }
  }

  function showClearButton(show) {
    if (elements.searchClear) elements.searchClear.classList.toggle('hidden', !show);
  }

  function onSearchInput() {
    const value = elements.searchInput.value;
    showClearButton(value !== '');
    cancelPendingSearch();
    if (value === '') {
      redrawSoon();
      return;
    }
    searchTimer = window.setTimeout(() => {
      searchTimer = null;
      redrawSoon();
    }, SEARCH_DEBOUNCE_MS);
  }

  function clearSearch() {
    cancelPendingSearch();
    const input = elements.searchInput;
    if (!input || input.value === '') return;
    input.value = '';
    showClearButton(false);
    redrawSoon();
  }

  // ---- Sort and view menus ----

  function setMenuOpen(button, menu, open) {
    if (!menu) return;
    menu.classList.toggle('hidden', !open);
    if (button) {
      button.classList.toggle('active', open);
      button.setAttribute('aria-expanded', open ? 'true' : 'false');
    }
  }

  function closeMenus() {
    setMenuOpen(elements.btnSortNotes, elements.sortDropdownMenu, false);
    setMenuOpen(elements.btnViewOptions, elements.viewDropdownMenu, false);
  }

  function toggleMenu(which) {
    const sort = [elements.btnSortNotes, elements.sortDropdownMenu];
    const view = [elements.btnViewOptions, elements.viewDropdownMenu];
    const [button, menu] = which === 'sort' ? sort : view;
    const [otherButton, otherMenu] = which === 'sort' ? view : sort;
    if (!menu) return;
    setMenuOpen(button, menu, menu.classList.contains('hidden'));
    setMenuOpen(otherButton, otherMenu, false);
  }

  // Marks the option whose data attribute equals value: "✓" and "active".
  function markOptions(container, attribute, value) {
    if (!container) return;
    for (const option of container.querySelectorAll('[' + attribute + ']')) {
      const chosen = option.getAttribute(attribute) === value;
      option.classList.toggle('active', chosen);
      const check = option.querySelector('.sort-check');
      if (check) check.textContent = chosen ? '✓' : '';
    }
  }

  function updateSortMenuUI(sortOrder) {
    markOptions(elements.sortDropdownMenu, 'data-sort', sortOrder);
  }

  function chooseSortOrder(order) {
    if (!SORT_ORDERS.includes(order)) return;
    writeState('setSortOrder', 'sortOrder', order);
    updateSortMenuUI(order);
    closeMenus();
    saveSetting({ noteSortOrder: order });
    const changed = callback('onSortOrderChange');
    if (changed) changed(order);
    redrawSoon();
  }

  function onSortMenuClick(event) {
    const option = event.target.closest('[data-sort], [data-tag-mode]');
    if (!option) return;
    if (option.hasAttribute('data-sort')) {
      chooseSortOrder(option.getAttribute('data-sort'));
    } else {
      applyTagDisplayMode(option.getAttribute('data-tag-mode'), true);
      closeMenus();
    }
  }

  function onViewMenuClick(event) {
    const option = event.target.closest('[data-view]');
    if (!option) return;
    applyViewMode(option.getAttribute('data-view'), true);
    closeMenus();
  }

  function onDocumentClick(event) {
    const target = event.target;
    const inside = (el) => el && target instanceof window.Node && el.contains(target);
    if (!inside(elements.sortDropdownMenu) && !inside(elements.btnSortNotes) &&
        !inside(elements.viewDropdownMenu) && !inside(elements.btnViewOptions)) {
      closeMenus();
    }
    for (const name of ['closeFolderPicker', 'closeFolderActionMenu']) {
      if (typeof QorNotesController[name] === 'function') QorNotesController[name]();
    }
  }

  function applyViewMode(mode, save) {
    const viewMode = normaliseViewMode(mode);
    writeState('setViewMode', 'viewMode', viewMode);
    const list = elements.notesList;
    if (list) {
      list.classList.toggle('folder-view', viewMode !== 'list');
      list.classList.toggle('folder-compact-view', viewMode === 'folder-compact');
    }
    markOptions(elements.viewDropdownMenu, 'data-view', viewMode);
    if (save) saveSetting({ noteViewMode: viewMode });
    const changed = callback('onViewModeChange');
    if (changed) changed(viewMode);
    return redrawSoon();
  }

  function applyTagDisplayMode(mode, save) {
    const tagMode = TAG_DISPLAY_MODES.includes(mode) ? mode : 'wrap';
    document.body.setAttribute('data-tag-mode', tagMode);
    for (const button of document.querySelectorAll('.tag-display-btn')) {
      button.classList.toggle('active', button.getAttribute('data-tag-mode') === tagMode);
    }
    markOptions(elements.sortDropdownMenu, 'data-tag-mode', tagMode);
    if (save) saveSetting({ tagDisplayMode: tagMode });
  }

  // ---- Card actions ----

  async function noteForCard(id) {
    const note = drawnNotes.find((n) => String(n.id) === id);
    if (note) return note;
    const storage = window.QorStorage;
    return storage && typeof storage.getNoteById === 'function' ? storage.getNoteById(id) : null;
  }

  // Opens a note the way a card click does; the page may first save edits
  // still waiting for the note open until now.
  async function openNote(id) {
    const flush = callback('flushPendingEdits');
    if (flush) await flush();
    const storage = window.QorStorage;
    if (storage && typeof storage.setActiveNoteId === 'function') await storage.setActiveNoteId(id);
    const load = callback('loadActiveNote');
    if (load) await load();
    else await renderNotesList();
  }

  async function togglePin(id) {
    const storage = window.QorStorage;
    if (!storage || typeof storage.togglePinNote !== 'function') return;
    await storage.togglePinNote(id);
    await renderNotesList();
  }

  async function duplicate(id) {
    const storage = window.QorStorage;
    if (!storage || typeof storage.duplicateNote !== 'function') return;
    const flush = callback('flushPendingEdits');
    if (flush) await flush();
    const copy = await storage.duplicateNote(id);
    if (!copy) return;
    await openNote(String(copy.id));
    const toast = callback('showToast');
    if (toast) toast('Note duplicated');
  }

  // UNBUILT: the folder picker and the delete prompt.
  async function moveNote(id, button) {
    if (typeof QorNotesController.openFolderPicker !== 'function') return;
    const note = await noteForCard(id);
    if (note) QorNotesController.openFolderPicker(button, note);
  }

  async function deleteNote(id) {
    const prompt = callback('promptDeleteNote');
    if (!prompt) return;
    const note = await noteForCard(id);
    if (note) prompt(note);
  }

  const CARD_ACTIONS = [
    ['pin-btn', (id) => togglePin(id)],
    ['move-btn', (id, button) => moveNote(id, button)],
    ['duplicate-btn', (id) => duplicate(id)],
    ['delete-btn', (id) => deleteNote(id)],
  ];

  function onListClick(event) {
    const list = elements.notesList;
    const card = event.target.closest('.note-item-card');
    if (!card || !list.contains(card)) return;
    const id = card.dataset.noteId;
    let run;
    const button = event.target.closest('.note-action-btn');
    if (button && card.contains(button)) {
      const action = CARD_ACTIONS.find(([cls]) => button.classList.contains(cls));
      if (!action) return;
      // The move picker closes on page clicks; its opening click must not reach the page.
      if (action[0] === 'move-btn') {
        event.stopPropagation();
        closeMenus();
      }
      run = action[1](id, button);
    } else if (event.target.closest('.note-card-actions')) {
      return;
    } else if (event.target.closest('.note-card-folder-badge')) {
      run = applyViewMode('folder', true);
    } else {
      run = openNote(id);
    }
    Promise.resolve(run).catch(warn('Note card action failed:'));
  }

  // ---- Set-up ----

  function initNotesList(elementsRecord, callbacksRecord) {
    const given = elementsRecord || {};
    elements = {};
    for (const [key, id] of Object.entries(ELEMENT_IDS)) {
      elements[key] = given[key] !== undefined ? given[key] : document.getElementById(id);
    }
    callbacks = callbacksRecord || {};
    if (initialised) return;
    initialised = true;

    const { searchInput, searchClear, tagsFilterBar, btnSortNotes, sortDropdownMenu,
      btnViewOptions, viewDropdownMenu, notesList } = elements;
    if (searchInput) {
      searchInput.addEventListener('input', onSearchInput);
      searchInput.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') clearSearch();
      });
      showClearButton(searchInput.value !== '');
    }
    if (searchClear) searchClear.addEventListener('click', clearSearch);
    if (tagsFilterBar) tagsFilterBar.addEventListener('click', onChipClick);
    if (btnSortNotes) btnSortNotes.addEventListener('click', () => toggleMenu('sort'));
    if (btnViewOptions) btnViewOptions.addEventListener('click', () => toggleMenu('view'));
    if (sortDropdownMenu) sortDropdownMenu.addEventListener('click', onSortMenuClick);
    if (viewDropdownMenu) viewDropdownMenu.addEventListener('click', onViewMenuClick);
    if (notesList) notesList.addEventListener('click', onListClick);
    document.addEventListener('click', onDocumentClick);
  }

  Object.assign(QorNotesController, {
    VIEW_MODES,
    SORT_ORDERS,
    initNotesList,
    renderNotesList,
    renderTagChips,
    applyViewMode,
    applyTagDisplayMode,
    updateSortMenuUI,
    getViewMode,
    isStarredFilterActive: () => starredFilterActive,
    setStarredFilterActive(on) {
      starredFilterActive = !!on;
      return redrawSoon();
    },
    createNoteCardElement,
    whenSearchReady,
  });

  window.QorNotesController = QorNotesController;
})();
