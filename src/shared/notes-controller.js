// QorNotesController: the notes sidebar. Search box, filter chips, sort and
// view menus, and the note cards, redrawn from the note repository; the
// folder tree, the folder dialog, the folder menu and move picker.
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

  // A card's height before it is drawn and measured (a compact row's in the
  // folder compact view).
  const CARD_HEIGHT_GUESS = 88;
  const COMPACT_ROW_GUESS = 30;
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
  // row key -> card entry { el, source, active, doc }.
  const cardCache = new Map();
  // card element -> the row key it shows.
  const cardKeys = new WeakMap();
  // Rows ({ note, key, ... }) of the last drawing, for the card actions.
  let drawnRows = [];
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

  // Without the Markdown module titles sort by code point.
  function compareTitles(a, b) {
    if (window.QorMarkdown) return window.QorMarkdown.compareTitles(a, b);
    return a < b ? -1 : (a > b ? 1 : 0);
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
      entry = { title, content, lowerTitle: null, lowerBody: null, query: null, field: 0, at: -1, hit: null, miss: null };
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

  // Where query first occurs from position `from` of field on (the body
  // after the title), kept in the entry: a keystroke tries every listed note,
  // so it makes no object per note. Text not lower-cased yet answers
  // position 0 of the field it occurs in, from where a longer query is
  // looked for again.
  function place(entry, field, at) {
    entry.field = field;
    entry.at = at;
  }

  function findFrom(entry, query, field, from) {
    if (entry.lowerTitle === null) {
      const pattern = caselessPattern(query);
      if (field === IN_TITLE && pattern.test(entry.title)) place(entry, IN_TITLE, 0);
      else if (pattern.test(entry.content)) place(entry, IN_BODY, 0);
      else place(entry, 0, -1);
      return;
    }
    let start = from;
    if (field === IN_TITLE) {
      const at = entry.lowerTitle.indexOf(query, start);
      if (at >= 0) {
        place(entry, IN_TITLE, at);
        return;
      }
      start = 0;
    }
    const at = entry.lowerBody.indexOf(query, start);
    if (at >= 0) place(entry, IN_BODY, at);
    else place(entry, 0, -1);
  }

  // Besides the last query, each entry keeps one query known to match (hit)
  // and one known to miss (miss): a query inside the hit matches and one
  // holding the miss does not, so erasing a query letter by letter finds its
  // answers without reading the notes again.
  function matchesSearch(entry, query) {
    const last = entry.query;
    if (last === query) return entry.at >= 0;
    if (entry.miss !== null && query.includes(entry.miss)) place(entry, 0, -1);
    // A longer query occurs no earlier than the shorter one did.
    else if (last !== null && entry.at >= 0 && query.startsWith(last)) findFrom(entry, query, entry.field, entry.at);
    // Where it occurs is not known: a longer one is looked for from the start.
    else if (entry.hit !== null && entry.hit.includes(query)) place(entry, IN_TITLE, 0);
    else findFrom(entry, query, IN_TITLE, 0);
    entry.query = query;
    const found = entry.at >= 0;
    if (!found) {
      if (entry.miss === null || !query.includes(entry.miss)) entry.miss = query;
    } else if (entry.hit === null || !entry.hit.includes(query)) {
      entry.hit = query;
    }
    return found;
  }

  // The search text of the library is built in short slices after each
  // drawing, so the first keystroke finds it ready and start-up stays
  // responsive. A query that comes sooner builds what is left itself.
  const WARM_SLICE_MS = 8;
  const warm = { library: null, next: 0, timer: null, waiters: [] };

  function clock() {
    return typeof performance !== 'undefined' && performance.now ? performance.now() : Date.now();
  }

  function warmSearchIndex(lib) {
    if (warm.library !== lib) {
      warm.library = lib;
      warm.next = lib.built ? lib.notes.length : 0;
    }
    if (warm.timer === null && warm.next < lib.notes.length) warm.timer = window.setTimeout(warmSlice, 0);
    if (warm.next >= lib.notes.length) searchReady();
  }

  function warmSlice() {
    warm.timer = null;
    const lib = warm.library;
    const count = lib.notes.length;
    const end = clock() + WARM_SLICE_MS;
    while (warm.next < count) {
      buildSearchText(entryAt(lib, warm.next++));
      if ((warm.next & 15) === 0 && clock() >= end) break;
    }
    if (warm.next < count) {
      warm.timer = window.setTimeout(warmSlice, 0);
    } else {
      lib.built = true;
      searchReady();
    }
  }

  function searchReady() {
    const waiters = warm.waiters.splice(0);
    waiters.forEach((resolve) => resolve());
  }

  // Resolves once the search text of the last drawn library is built.
  function whenSearchReady() {
    const library = warm.library;
    if (!library || (warm.next >= library.notes.length && warm.timer === null)) return Promise.resolve();
    return new Promise((resolve) => warm.waiters.push(resolve));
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
  // (the built-in sort is stable). Answers the notes' indices: the
  // repository's cached array must never be reordered.
  function sortedIndices(notes, order) {
    const keyOf = SORT_KEYS[order];
    const rows = notes.map((note, index) => ({ index, pinned: note.pinned ? 0 : 1, key: keyOf(note) }));
    let compareKeys;
    if (isTitleOrder(order)) {
      const compare = compareTitles;
      compareKeys = order === 'title-asc' ? (a, b) => compare(a.key, b.key) : (a, b) => compare(b.key, a.key);
    } else {
      compareKeys = (a, b) => a.key - b.key;
    }
    rows.sort((a, b) => a.pinned - b.pinned || compareKeys(a, b));
    return Int32Array.from(rows, (row) => row.index);
  }

  // ---- The library as last read ----

  // What redraws of one library share, kept while the repository answers
  // the same notes: its cache answers the same array, and a re-read after
  // the cache's short life answers copies of the same notes. Row keys and
  // search entries per note, the tags, each sort order, and per filter the
  // answers of recent queries: a keystroke that extends a query looks only
  // among the notes the shorter one found, one that erases a letter finds
  // its answer kept, and neither sorts nor reads the whole library.
  const VIEWS_KEPT = 8;
  const ANSWERS_KEPT = 16;
  let library = null;
  // Only the view last searched keeps answers: each can hold most of the library.
  let searchedView = null;

  function sameTagList(a, b) {
    if (a === b) return true;
    const x = noteTags({ tags: a });
    const y = noteTags({ tags: b });
    return x.length === y.length && x.every((tag, i) => tag === y[i]);
  }

  // What a row was drawn from: the fields its search entry, its place in
  // each order and the filters read. Notes can be changed in place (the
  // open note takes its typed title before it is saved), so a later read is
  // compared with these, not with the notes of the last read.
  function rowFields(row, note) {
    row.note = note;
    row.title = note.title;
    row.content = note.content;
    row.isLocked = !!note.isLocked;
    row.pinned = !!note.pinned;
    row.updatedAt = note.updatedAt;
    row.createdAt = note.createdAt;
    row.tags = note.tags;
    return row;
  }

  // Row keys: a note's id, and for a repeated id (a damaged store) the id
  // with its repeat count, so every row has a card of its own.
  function rowsOf(notes) {
    const seen = new Map();
    return notes.map((note, index) => {
      const id = String(note.id);
      const n = seen.get(id) || 0;
      seen.set(id, n + 1);
      return rowFields({ id: note.id, key: n ? id + '\u0000' + n : id, index }, note);
    });
  }

  function emptyLibrary(notes) {
    return { notes, rows: rowsOf(notes), entries: new Array(notes.length), built: false, chips: null, orders: new Map(), views: new Map() };
  }

  // The last library, brought up to these notes: the same ids in the same
  // places keep the rows; the same texts the search entries; the same sort
  // fields the orders; with the same texts, pins and tags too, the answers.
  function readLibrary(notes) {
    const was = library;
    if (!was || was.rows.length !== notes.length || !notes.every((note, i) => note.id === was.rows[i].id)) {
      if (was) dropGone(searchIndex, notes);
      library = emptyLibrary(notes);
      return library;
    }
    let sameText = true;
    let sameOrder = true;
    let sameFilters = true;
    for (let i = 0; i < notes.length; i++) {
      const note = notes[i];
      const row = was.rows[i];
      row.note = note;
      const text = row.title === note.title && row.content === note.content && row.isLocked === !!note.isLocked;
      const order = row.title === note.title && row.pinned === !!note.pinned &&
        row.updatedAt === note.updatedAt && row.createdAt === note.createdAt;
      const filters = row.pinned === !!note.pinned && sameTagList(row.tags, note.tags);
      if (text && order && filters) continue;
      sameText = sameText && text;
      sameOrder = sameOrder && order;
      sameFilters = sameFilters && filters;
      rowFields(row, note);
    }
    if (was.notes === notes && sameText && sameOrder && sameFilters) return was;
    library = {
      notes,
      rows: was.rows,
      entries: sameText ? was.entries : new Array(notes.length),
      built: sameText && was.built,
      chips: sameFilters ? was.chips : null,
      orders: sameOrder ? was.orders : new Map(),
      views: sameText && sameOrder && sameFilters ? was.views : new Map(),
    };
    return library;
  }

  function entryAt(lib, i) {
    return lib.entries[i] || (lib.entries[i] = searchEntry(lib.notes[i]));
  }

  // The tags in order of first appearance and the number of pinned notes.
  function libraryChips(lib) {
    if (!lib.chips) {
      let pinned = 0;
      for (const note of lib.notes) if (note && note.pinned) pinned++;
      lib.chips = { tags: collectTags(lib.notes), pinned };
    }
    return lib.chips;
  }

  function orderOf(lib, order) {
    let sorted = lib.orders.get(order);
    if (!sorted) {
      sorted = sortedIndices(lib.notes, order);
      lib.orders.set(order, sorted);
    }
    return sorted;
  }

  // The sorted notes the starred and tag filters keep, and the answers of
  // recent queries among them, oldest first.
  function viewOf(lib, filters, order) {
    const key = order + '\u0000' + (filters.starredOnly ? '*' : '') + '\u0000' + filters.tagFilter;
    let view = lib.views.get(key);
    if (!view) {
      const base = [];
      for (const i of orderOf(lib, order)) {
        const row = lib.rows[i];
        if (filters.starredOnly && !row.note.pinned) continue;
        if (filters.tagFilter === 'all' || noteTags(row.note).includes(filters.tagFilter)) base.push(row);
      }
      if (lib.views.size >= VIEWS_KEPT) lib.views.clear();
      view = { base, answers: new Map() };
      lib.views.set(key, view);
    }
    return view;
  }

  // The rows shown, in order (an array kept for the next keystrokes: never
  // changed). Filtering keeps the sorted order, so each query filters the
  // sorted library, or the answer of the longest earlier query it holds: a
  // note that matches holds that one too.
  function visibleRows(lib, filters, sortOrder) {
    const order = SORT_KEYS[sortOrder] ? sortOrder : 'date-desc';
    const view = viewOf(lib, filters, order);
    const query = filters.searchText;
    if (!query) return view.base;
    if (searchedView !== view) {
      if (searchedView) searchedView.answers.clear();
      searchedView = view;
    }
    let kept = view.answers.get(query);
    if (kept) {
      view.answers.delete(query);
      view.answers.set(query, kept);
      return kept;
    }
    let from = view.base;
    let fromLength = 0;
    for (const [earlier, answer] of view.answers) {
      if (earlier.length > fromLength && query.includes(earlier)) {
        from = answer;
        fromLength = earlier.length;
      }
    }
    kept = from.filter((row) => matchesSearch(entryAt(lib, row.index), query));
    // Answers found before the text was lower-cased are not kept: the
    // case-blind match stands in for them only until then.
    if (lib.built) {
      if (view.answers.size >= ANSWERS_KEPT) view.answers.delete(view.answers.keys().next().value);
      view.answers.set(query, kept);
    }
    return kept;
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

  // An icon of the style sheet's set: a mask in the text colour.
  function icon(doc, className, shape) {
    const el = element(doc, 'span', className + ' ui-icon ' + shape);
    el.setAttribute('aria-hidden', 'true');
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

  // What a card is drawn from, as it was then: the open note is changed in
  // place before it is saved (its typed title and text), so its card is
  // compared with these values, never with the note object it was built from.
  function cardSource(note, folderPath) {
    return {
      updatedAt: note.updatedAt, createdAt: note.createdAt, pinned: note.pinned, isLocked: note.isLocked,
      folder: note.folder, title: note.title, content: note.content, folderPath,
    };
  }

  // A cached card is reused while the fields it is drawn from and its folder
  // path are unchanged; the cheap fields are compared first.
  function sameSource(entry, note, folderPath) {
    const was = entry.source;
    return was.updatedAt === note.updatedAt && was.pinned === note.pinned && was.isLocked === note.isLocked &&
      was.createdAt === note.createdAt && was.folderPath === folderPath && was.folder === note.folder &&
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
    const card = prototypes(doc).card.cloneNode(true);
    fillCard(card, fields, isActive);
    return card;
  }

  function setText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }

  function setAttr(el, name, value) {
    if (el.getAttribute(name) !== value) el.setAttribute(name, value);
  }

  // Draws fields into a card, a fresh clone or one that showed another note:
  // only what differs is written, and nothing of the other note stays.
  function fillCard(card, fields, isActive) {
    const proto = prototypes(card.ownerDocument);
    const className = isActive ? 'note-item-card active' : 'note-item-card';
    if (card.className !== className) card.className = className;
    setAttr(card, 'data-id', fields.id);
    setAttr(card, 'data-note-id', fields.id);
    const header = card.firstChild;
    setText(header.firstChild, fields.title);
    const badges = [...(fields.isLocked ? [proto.lock] : []), ...(fields.pinned ? [proto.pin] : [])];
    const shown = [...header.children].slice(1);
    if (shown.length !== badges.length || shown.some((el, i) => el.className !== badges[i].className)) {
      shown.forEach((el) => el.remove());
      for (const badge of badges) header.appendChild(badge.cloneNode(true));
    }
    const preview = header.nextSibling;
    setText(preview, fields.preview);
    preview.classList.toggle('is-locked', fields.isLocked);
    const dateFolder = preview.nextSibling.firstChild;
    setText(dateFolder.firstChild, formatChangeTime(fields.time));
    const badge = dateFolder.lastChild;
    setText(badge, 'in ' + fields.folderName);
    setAttr(badge, 'title', 'Folder: ' + fields.folderPath);
    const pin = dateFolder.nextSibling.firstChild;
    const pinLabel = fields.pinned ? 'Unpin' : 'Pin to top';
    pin.classList.toggle('is-pinned', fields.pinned);
    setAttr(pin, 'title', pinLabel);
    setAttr(pin, 'aria-label', pinLabel);
  }

  function createNoteCardElement(note, folders) {
    const source = note || {};
    const current = getCurrentNote();
    const fields = cardFields(source, folderPathFor(source, new Map(), Array.isArray(folders) ? folders : []));
    return buildCard(document, fields, !!current && String(current.id) === fields.id);
  }

  // One redraw's card maker: answers the card of a note under a row key,
  // reusing the cached card of that key while its shown fields are
  // unchanged. Rows are drawn as they scroll into view, so one key keeps one
  // card for the whole drawing.
  function cardMaker(doc, folders) {
    const current = getCurrentNote();
    const activeId = current && current.id !== undefined && current.id !== null ? String(current.id) : null;
    const folderPaths = new Map();
    // A spare is the card drawn where this one goes: it is drawn anew rather
    // than a card put in its place. The open note's mark fades in and out,
    // so a card that would gain or lose it is not taken.
    const maker = (note, key = String(note.id), spare = null) => {
      const folderPath = folderPathFor(note, folderPaths, folders);
      const active = String(note.id) === activeId;
      const spareKey = spare ? cardKeys.get(spare) : undefined;
      if (spareKey !== undefined && spare.classList.contains('active') === active) {
        const was = cardCache.get(spareKey);
        if (was && was.el === spare) cardCache.delete(spareKey);
        fillCard(spare, cardFields(note, folderPath), active);
        cardCache.set(key, { el: spare, source: cardSource(note, folderPath), active, doc });
        cardKeys.set(spare, key);
        return spare;
      }
      const cached = cardCache.get(key);
      if (cached && cached.doc === doc && sameSource(cached, note, folderPath)) {
        if (cached.active !== active) {
          cached.el.classList.toggle('active', active);
          cached.active = active;
        }
        return cached.el;
      }
      const entry = { el: buildCard(doc, cardFields(note, folderPath), active), source: cardSource(note, folderPath), active, doc };
      cardCache.set(key, entry);
      cardKeys.set(entry.el, key);
      return entry.el;
    };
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

  // The list view builds only the cards in view and about a screen around
  // them: laying out thousands of cards stopped WebKitGTK drawing for most
  // of a second on every sort, chip or search. The rows of the current
  // drawing are built by its card maker as they scroll into view.
  let windowed = null;
  function windowedList(list) {
    if (windowed && windowed.element === list) return windowed;
    const view = window.QorWindowedList.create(list, {
      key: (row) => row.key,
      renderRow: (row, index, spare) => windowed.makeCard(row.note, row.key, spare),
      recycle: true,
      estimate: CARD_HEIGHT_GUESS,
    });
    windowed = { element: list, view, makeCard: null, rows: [] };
    return windowed;
  }

  // The folder views and the empty view fill the list themselves.
  function leaveWindowedList(list) {
    if (windowed && windowed.element === list && windowed.makeCard) {
      windowed.view.clear();
      windowed.makeCard = null;
      windowed.rows = [];
    }
  }

  function swapIn(list, nodes) {
    leaveWindowedList(list);
    leaveFolderTree();
    const fragment = list.ownerDocument.createDocumentFragment();
    for (const node of nodes) fragment.appendChild(node);
    list.replaceChildren(fragment);
  }

  function drawNotes(notes, folders) {
    const list = elements.notesList;
    // The same count written again is still a change for the engine to lay out.
    const badge = elements.sidebarNotesBadge;
    if (badge && badge.textContent !== String(notes.length)) badge.textContent = String(notes.length);
    const updateTrashBadge = callback('updateTrashBadge');
    if (updateTrashBadge) Promise.resolve().then(updateTrashBadge).catch(() => {});
    const lib = readLibrary(notes);
    const chips = libraryChips(lib);
    drawChips(chips.tags, chips.pinned);

    const rows = visibleRows(lib, currentFilters(), getSortOrder());
    drawnRows = rows;
    if (!list) return lib;
    const doc = list.ownerDocument;
    if (rows.length === 0) {
      swapIn(list, [emptyView(doc)]);
      return lib;
    }
    const makeCard = cardMaker(doc, folders);
    if (getViewMode() !== 'list') {
      leaveWindowedList(list);
      const keys = new Map(rows.map((row) => [row.note, row.key]));
      renderFolderTree(list, rows.map((row) => row.note), folders, (note, spare) => makeCard(note, keys.get(note), spare),
        (note) => keys.get(note));
    } else if (!window.QorWindowedList) {
      swapIn(list, rows.map((row) => makeCard(row.note, row.key)));
    } else {
      leaveFolderTree();
      const win = windowedList(list);
      win.makeCard = makeCard;
      win.rows = rows;
      win.view.setItems(rows);
    }
    makeCard.finish(notes);
    return lib;
  }

  // The card of a listed note, scrolled into the drawn part of the list
  // first (a restored note may lie far below the view); null when the note
  // is not listed.
  function revealNote(id) {
    const list = elements.notesList;
    if (!list) return null;
    const key = String(id);
    if (windowed && windowed.element === list && windowed.makeCard) windowed.view.reveal(key);
    const segment = folderSegments.get(key);
    if (segment && segment.window && list.contains(segment.notes)) segment.window.reveal(key);
    return [...list.querySelectorAll('.note-item-card')].find((card) => card.dataset.noteId === key) || null;
  }

  // Calls within one task (a rail button shows the notes, clears the starred
  // filter and sets the view, each asking for a redraw) share one read and
  // one drawing, made once the task's changes are all in.
  let queuedRedraw = null;
  function renderNotesList() {
    if (!queuedRedraw) {
      queuedRedraw = Promise.resolve().then(() => {
        queuedRedraw = null;
        return readAndDraw();
      });
    }
    return queuedRedraw;
  }

  // Reads notes and folders, then draws in one uninterrupted step. A redraw
  // that started earlier but answers later is dropped.
  async function readAndDraw() {
    const storage = window.QorStorage;
    if (!storage || typeof storage.getNotes !== 'function') return;
    const generation = ++redrawGeneration;
    const [notes, folders] = await Promise.all([
      storage.getNotes(),
      typeof storage.getFolders === 'function' ? storage.getFolders() : [],
    ]);
    if (generation !== redrawGeneration) return;
    const list = Array.isArray(notes) ? notes : [];
    warmSearchIndex(drawNotes(list, Array.isArray(folders) ? folders : []));
  }

  // ---- Filter chips ----

  function chip(doc, text, kind, active) {
    const el = element(doc, 'span', 'tag-filter-chip' + (active ? ' active' : ''), text);
    el.dataset.chip = kind;
    return el;
  }

  function renderTagChips(tags, notes) {
    let pinnedCount = 0;
    for (const note of Array.isArray(notes) ? notes : []) if (note && note.pinned) pinnedCount++;
    drawChips(Array.isArray(tags) ? tags : [], pinnedCount);
  }

  function drawChips(tags, pinnedCount) {
    const bar = elements.tagsFilterBar;
    if (!bar) return;
    const tagList = tags.map(String);
    const tagFilter = getActiveTagFilter();
    const signature = JSON.stringify([tagList, pinnedCount, tagFilter, starredFilterActive]);
    if (signature === lastChipSignature && bar.firstChild) return;
    lastChipSignature = signature;

    const doc = bar.ownerDocument;
    const fragment = doc.createDocumentFragment();
    fragment.appendChild(chip(doc, 'All', 'all', tagFilter === 'all' && !starredFilterActive));
    if (pinnedCount > 0) {
      const starred = chip(doc, 'Starred', 'starred', starredFilterActive);
      starred.prepend(icon(doc, 'tag-chip-icon', 'ui-icon-star-filled'));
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
    cancelReadAhead();
  }

  // The pause is idle time: the notes are read in it, once the typed letter
  // is drawn, and the query is matched, so the redraw after it finds them
  // read and its answer kept. A read after the repository's short cache life
  // copies the whole library; a match tries every listed note.
  const readAhead = { frame: 0, timer: null };

  function readNotesAhead() {
    if (readAhead.frame || readAhead.timer !== null || typeof window.requestAnimationFrame !== 'function') return;
    readAhead.frame = window.requestAnimationFrame(() => {
      readAhead.frame = 0;
      readAhead.timer = window.setTimeout(() => {
        readAhead.timer = null;
        const storage = window.QorStorage;
        if (searchTimer === null || !storage || typeof storage.getNotes !== 'function') return;
        Promise.resolve(storage.getNotes()).then(matchAhead).catch(warn('Reading the notes for the search failed:'));
      }, 0);
    });
  }

  // The same answer the redraw would find, kept for it. Only a library whose
  // search text is built keeps answers.
  function matchAhead(notes) {
    if (searchTimer === null || !Array.isArray(notes)) return;
    const lib = readLibrary(notes);
    if (lib.built) visibleRows(lib, currentFilters(), getSortOrder());
  }

  function cancelReadAhead() {
    if (readAhead.frame) window.cancelAnimationFrame(readAhead.frame);
    if (readAhead.timer !== null) window.clearTimeout(readAhead.timer);
    readAhead.frame = 0;
    readAhead.timer = null;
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
    readNotesAhead();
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
    closePopover();
  }

  function applyViewMode(mode, save, redraw = true) {
    const viewMode = normaliseViewMode(mode);
    writeState('setViewMode', 'viewMode', viewMode);
    const list = elements.notesList;
    if (list) {
      list.classList.toggle('folder-view', viewMode !== 'list');
      list.classList.toggle('folder-compact-view', viewMode === 'folder-compact');
    }
    markOptions(elements.viewDropdownMenu, 'data-view', viewMode);
    if (save) saveSetting({ noteViewMode: viewMode });
    return redraw ? redrawSoon() : Promise.resolve();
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

  // ---- Folder tree ----

  const GENERAL_ID = 'general';
  // White space and the invisible format characters: a name made only of them
  // cannot be seen in the tree.
  const BLANK_NAME = /^[\s\u200B-\u200D\u2060\uFEFF]*$/;
  const NOTE_DRAG = 'application/x-pendyx-note';
  const FOLDER_DRAG = 'application/x-pendyx-folder';

  function isGeneralName(name) {
    return String(name || '').trim().toLowerCase() === 'general';
  }

  function isGeneralFolder(folder) {
    return !!folder && (folder.id === GENERAL_ID || isGeneralName(folder.name));
  }

  // A folder named General would count as the General folder: it could never
  // be renamed, moved or deleted.
  const GENERAL_NAME_REFUSED = 'The name "General" belongs to the General folder. Choose another name.';
  const refuseGeneralName = (name) => (isGeneralName(name) ? GENERAL_NAME_REFUSED : '');

  function parentKey(folder) {
    const p = folder.parentId;
    return p === null || p === undefined || p === '' ? null : String(p);
  }

  let ownCollapsed = new Set();

  function getCollapsed() {
    const getter = callback('getCollapsedFolderIds');
    const value = getter ? getter() : ownCollapsed;
    return new Set(value instanceof Set || Array.isArray(value) ? Array.from(value, String) : []);
  }

  function saveCollapsed(set) {
    const setter = callback('setCollapsedFolderIds');
    if (setter) setter(new Set(set)); else ownCollapsed = new Set(set);
    saveSetting({ collapsedFolderIds: Array.from(set) });
  }

  function compareFolders(a, b) {
    const ga = isGeneralFolder(a);
    const gb = isGeneralFolder(b);
    if (ga !== gb) return ga ? -1 : 1;
    return compareTitles(String(a.name || ''), String(b.name || ''));
  }

  // The tree's shape from the flat stored list: the roots and each folder's
  // children, sorted. A folder whose parent is missing is left out. A parent
  // chain that loops (damaged data) is broken at its first stored folder,
  // which then stands at the root, so its notes stay reachable.
  function buildFolderTree(folders) {
    const byId = new Map();
    (Array.isArray(folders) ? folders : []).forEach((f) => {
      if (f && f.id !== undefined && f.id !== null && !byId.has(String(f.id))) byId.set(String(f.id), f);
    });
    const order = new Map(Array.from(byId.keys(), (id, i) => [id, i]));
    const reachable = new Map();
    const cycleRoots = new Set();
    for (const start of byId.values()) {
      const path = [];
      const onPath = new Map();
      let folder = start;
      let result;
      for (;;) {
        const id = String(folder.id);
        if (reachable.has(id)) { result = reachable.get(id); break; }
        if (onPath.has(id)) {
          const members = path.slice(onPath.get(id));
          cycleRoots.add(members.reduce((a, b) => (order.get(a) < order.get(b) ? a : b)));
          result = true;
          break;
        }
        onPath.set(id, path.length);
        path.push(id);
        const p = parentKey(folder);
        if (p === null) { result = true; break; }
        folder = byId.get(p);
        if (!folder) { result = false; break; }
      }
      for (const id of path) reachable.set(id, result);
    }
    const roots = [];
    const children = new Map();
    for (const [id, f] of byId) {
      if (!reachable.get(id)) continue;
      const p = parentKey(f);
      if (p === null || cycleRoots.has(id)) { roots.push(f); continue; }
      if (!children.has(p)) children.set(p, []);
      children.get(p).push(f);
    }
    roots.sort(compareFolders);
    for (const list of children.values()) list.sort(compareFolders);
    return { byId, roots, children: (id) => children.get(String(id)) || [] };
  }

  // Notes per folder id: by folder id; without one, by folder name ignoring
  // case; with neither, General. A folder id that names no folder is not drawn.
  function notesPerFolder(notes, tree) {
    const byName = new Map();
    let generalId = GENERAL_ID;
    for (const [id, f] of tree.byId) {
      const key = String(f.name || '').toLowerCase();
      if (!byName.has(key)) byName.set(key, id);
      if (isGeneralFolder(f) && generalId === GENERAL_ID && !tree.byId.has(GENERAL_ID)) generalId = id;
    }
    const placed = new Map();
    for (const note of notes) {
      let id;
      if (isText(note.folderId)) id = note.folderId;
      else if (isText(note.folder)) id = byName.get(note.folder.toLowerCase());
      else id = generalId;
      if (id === undefined || !tree.byId.has(id)) continue;
      if (!placed.has(id)) placed.set(id, []);
      placed.get(id).push(note);
    }
    return placed;
  }

  // Folder groups are cloned from one prototype per document, as cards are:
  // forty groups built node by node were a tenth of the first switch to the
  // folder view.
  let groupPrototype = null;
  function groupPrototypeFor(doc) {
    if (groupPrototype && groupPrototype.ownerDocument === doc) return groupPrototype;
    const group = element(doc, 'div', 'folder-accordion-group');
    const header = element(doc, 'div', 'folder-header-row');
    header.appendChild(icon(doc, 'folder-toggle-icon', 'ui-icon-chevron-down'));
    header.appendChild(icon(doc, 'folder-icon', 'ui-icon-folder'));
    header.appendChild(element(doc, 'span', 'folder-title', ''));
    header.appendChild(element(doc, 'span', 'folder-badge-count', ''));
    const add = element(doc, 'button', 'folder-action-btn add-note-in-folder-btn', '+');
    add.type = 'button';
    add.setAttribute('aria-label', 'Add note in folder');
    const menu = element(doc, 'button', 'folder-action-btn folder-menu-btn', '⋯');
    menu.type = 'button';
    menu.title = 'Folder actions';
    menu.setAttribute('aria-label', 'Folder menu');
    const actions = element(doc, 'span', 'folder-header-actions');
    actions.append(add, menu);
    header.appendChild(actions);
    group.appendChild(header);
    group.appendChild(element(doc, 'div', 'folder-subfolders-container'));
    group.appendChild(element(doc, 'div', 'folder-notes-container'));
    groupPrototype = group;
    return group;
  }

  function folderGroup(doc, folder, depth, count, collapsed) {
    const id = String(folder.id);
    const name = String(folder.name || '');
    const group = groupPrototypeFor(doc).cloneNode(true);
    if (collapsed.has(id)) group.classList.add('collapsed');
    group.dataset.folderId = id;
    group.dataset.depth = String(depth);
    const header = group.firstChild;
    if (!isGeneralFolder(folder)) header.draggable = true;
    header.children[2].textContent = name;
    header.children[3].textContent = String(count);
    header.lastChild.firstChild.title = 'New note in ' + name;
    return { group, subfolders: header.nextSibling, notes: group.lastChild };
  }

  // Folder groups of the last drawing, reused while their header is the
  // same, so a redraw moves only what changed.
  let groupCache = new Map();
  // The folder whose notes list holds each drawn note's row, by row key.
  let folderSegments = new Map();
  // The card being dragged stays drawn, whatever the scroll, until it is dropped.
  let draggedCard = null;

  // Leaves the children alone when they are already these nodes (walked by
  // sibling: indexing a live child list costs far more). A fragment, not an
  // argument list, carries them in: a folder may hold more notes than a call
  // takes arguments.
  function setChildren(parent, nodes) {
    let child = parent.firstChild;
    let i = 0;
    while (i < nodes.length && child === nodes[i]) { child = child.nextSibling; i++; }
    if (i === nodes.length && child === null) return;
    const fragment = parent.ownerDocument.createDocumentFragment();
    for (const node of nodes) fragment.appendChild(node);
    parent.replaceChildren(fragment);
  }

  // A class written again, even unchanged, is a change the engine lays out.
  function markEmpty(container, empty) {
    if (container.classList.contains('is-empty') !== empty) container.classList.toggle('is-empty', empty);
  }

  // A folder's notes are a windowed list of their own, scrolled with the
  // whole tree: only the cards in view (and about a screen around) are
  // built, as in the list view. Laying out every card of a large library
  // stopped WebKitGTK for most of a second on each switch to the folder view.
  function folderWindow(parts, container, makeCard, keyOf) {
    if (!parts.window || parts.scroller !== container) {
      if (parts.window) parts.window.destroy();
      parts.scroller = container;
      parts.window = window.QorWindowedList.create(container, {
        within: parts.notes,
        key: (note) => parts.keyOf(note),
        renderRow: (note, index, spare) => {
          const card = parts.makeCard(note, spare);
          if (!card.draggable) card.draggable = true;
          return card;
        },
        keep: (el) => el === draggedCard,
        recycle: true,
        estimate: getViewMode() === 'folder-compact' ? COMPACT_ROW_GUESS : CARD_HEIGHT_GUESS,
      });
    }
    parts.makeCard = makeCard;
    parts.keyOf = keyOf;
    return parts.window;
  }

  function dropFolderWindow(parts) {
    if (!parts || !parts.window) return;
    parts.window.destroy();
    parts.window = null;
  }

  // The tree's groups stay cached for the next folder view; their lists
  // stop following the scroll.
  function leaveFolderTree() {
    for (const parts of groupCache.values()) dropFolderWindow(parts);
    folderSegments = new Map();
  }

  // Fills the container with the folder groups and their note cards (in the
  // notes' given order), then the root "New Folder" button. Built without
  // recursion, so a deep chain of folders cannot exhaust the stack.
  function renderFolderTree(container, notes, folders, makeCard, keyOf = (note) => String(note.id)) {
    const doc = container.ownerDocument || document;
    const tree = buildFolderTree(folders);
    const placed = notesPerFolder(Array.isArray(notes) ? notes : [], tree);
    const collapsed = getCollapsed();
    const windowing = !!window.QorWindowedList;
    const drawnIds = new Set();
    const nextCache = new Map();
    const segments = [];
    const wanted = new Map([[container, []]]);
    const mode = getViewMode();
    const stack = tree.roots.slice().reverse().map((folder) => ({ folder, depth: 0, into: container }));
    while (stack.length) {
      const { folder, depth, into } = stack.pop();
      const id = String(folder.id);
      if (drawnIds.has(id)) continue;
      drawnIds.add(id);
      const own = placed.get(id) || [];
      const kids = tree.children(id).filter((f) => !drawnIds.has(String(f.id)));
      const key = JSON.stringify([String(folder.name || ''), depth, own.length, isGeneralFolder(folder), mode]);
      const cached = groupCache.get(id);
      const parts = cached && cached.key === key ? cached : Object.assign(folderGroup(doc, folder, depth, own.length, collapsed), { key });
      if (cached && cached !== parts) dropFolderWindow(cached);
      // A header click folds the group in place; the stored set decides.
      parts.group.classList.toggle('collapsed', collapsed.has(id));
      nextCache.set(id, parts);
      if (own.length && windowing) {
        markEmpty(parts.notes, false);
        segments.push([parts, own]);
      } else {
        dropFolderWindow(parts);
        // Set only once: writing the attribute again, even unchanged, makes
        // the engine restyle and lay out every card of the tree.
        const cards = own.map((note) => {
          const card = makeCard(note);
          if (!card.draggable) card.draggable = true;
          return card;
        });
        if (own.length === 0 && kids.length === 0) {
          parts.placeholder = parts.placeholder || element(doc, 'div', 'folder-empty-placeholder', 'No notes in this folder');
          cards.push(parts.placeholder);
        }
        markEmpty(parts.notes, cards.length === 0);
        wanted.set(parts.notes, cards);
      }
      wanted.set(parts.subfolders, []);
      wanted.get(into).push(parts.group);
      for (let i = kids.length - 1; i >= 0; i--) stack.push({ folder: kids[i], depth: depth + 1, into: parts.subfolders });
    }
    for (const [id, parts] of groupCache) if (nextCache.get(id) !== parts) dropFolderWindow(parts);
    const cachedRoot = groupCache.get(' addRoot');
    let addRoot = cachedRoot && cachedRoot.doc === doc ? cachedRoot.el : null;
    if (!addRoot) {
      addRoot = element(doc, 'button', 'btn-add-new-folder-root');
      addRoot.type = 'button';
      addRoot.id = 'btn-add-new-folder-root';
      addRoot.appendChild(icon(doc, 'folder-add-icon', 'ui-icon-plus'));
      addRoot.appendChild(doc.createTextNode(' New Folder'));
    }
    nextCache.set(' addRoot', { el: addRoot, doc });
    wanted.get(container).push(addRoot);
    groupCache = nextCache;
    for (const [parent, nodes] of wanted) setChildren(parent, nodes);
    // Top to bottom, once the tree is in place: each folder's rows are
    // measured against where the folders above it ended up.
    // Once a folder starts below the view and its margin, so do all after
    // it: they are drawn without a layout each (forty layouts of the whole
    // tree were most of a switch to the folder view).
    folderSegments = new Map();
    const shown = container.clientHeight;
    let later = false;
    for (const [parts, own] of segments) {
      folderWindow(parts, container, makeCard, keyOf).setItems(own, { later });
      for (const note of own) folderSegments.set(String(keyOf(note)), parts);
      if (!later && shown) later = parts.notes.getBoundingClientRect().bottom - container.getBoundingClientRect().top > 3 * shown;
    }
  }

  // Folders in stored order, each followed by its subfolders, for the picker.
  function foldersDepthFirst(folders) {
    const list = (Array.isArray(folders) ? folders : []).filter((f) => f && f.id !== undefined && f.id !== null);
    const ids = new Set(list.map((f) => String(f.id)));
    const kids = new Map();
    const roots = [];
    for (const f of list) {
      const p = parentKey(f);
      if (p === null || !ids.has(p)) roots.push(f);
      else { if (!kids.has(p)) kids.set(p, []); kids.get(p).push(f); }
    }
    const out = [];
    const seen = new Set();
    const stack = roots.slice().reverse().map((f) => [f, 0]);
    while (stack.length) {
      const [f, depth] = stack.pop();
      const id = String(f.id);
      if (seen.has(id)) continue;
      seen.add(id);
      out.push({ folder: f, depth });
      const c = kids.get(id) || [];
      for (let i = c.length - 1; i >= 0; i--) stack.push([c[i], depth + 1]);
    }
    return out;
  }

  // The folder and every folder below it, by the repository's own walk.
  function folderWithDescendants(folders, id) {
    const storage = window.QorStorage;
    const ids = storage && typeof storage.getFolderDescendantIds === 'function'
      ? storage.getFolderDescendantIds(id, folders) : new Set([id]);
    return new Set(Array.from(ids, String));
  }

  function hasSiblingNamed(folders, parentId, name, exceptId) {
    const key = name.trim().toLowerCase();
    const parent = parentId === undefined || parentId === '' ? null : parentId;
    return folders.some((f) => f && String(f.id) !== String(exceptId) && (parentKey(f)) === (parent === null ? null : String(parent)) &&
      String(f.name || '').trim().toLowerCase() === key);
  }

  // ---- Folder dialog ----

  let openDialog = null;

  function showFolderDialog(options) {
    const o = Object.assign({ type: 'input', title: '', label: '', placeholder: '', defaultValue: '', description: '',
      confirmLabel: 'OK', isDanger: false }, options || {});
    if (openDialog) openDialog.cancel();
    return new Promise((resolve) => {
      const doc = document;
      const backdrop = element(doc, 'div', 'folder-dialog-backdrop');
      const dialog = element(doc, 'div', 'folder-dialog');
      dialog.setAttribute('role', 'dialog');
      dialog.setAttribute('aria-modal', 'true');
      dialog.appendChild(element(doc, 'div', 'folder-dialog-header', String(o.title)));
      const body = element(doc, 'div', 'folder-dialog-body');
      let input = null;
      let error = null;
      if (o.type === 'confirm') {
        body.appendChild(element(doc, 'p', 'folder-dialog-desc', String(o.description)));
      } else {
        if (o.label) body.appendChild(element(doc, 'label', 'folder-dialog-label', String(o.label)));
        input = element(doc, 'input', 'folder-dialog-input');
        input.type = 'text';
        input.placeholder = String(o.placeholder);
        input.value = String(o.defaultValue);
        body.appendChild(input);
        error = element(doc, 'p', 'folder-dialog-error hidden');
        error.setAttribute('role', 'alert');
        body.appendChild(error);
        input.addEventListener('input', () => error.classList.add('hidden'));
      }
      dialog.appendChild(body);
      const footer = element(doc, 'div', 'folder-dialog-footer');
      const cancel = element(doc, 'button', 'btn-pill', 'Cancel');
      cancel.type = 'button';
      const ok = element(doc, 'button', 'btn-pill ' + (o.isDanger ? 'danger' : 'primary'), String(o.confirmLabel));
      ok.type = 'button';
      footer.appendChild(cancel);
      footer.appendChild(ok);
      dialog.appendChild(footer);
      backdrop.appendChild(dialog);
      const finish = (answer) => {
        if (openDialog !== handle) return;
        openDialog = null;
        if (window.QorDialogs) window.QorDialogs.close(backdrop);
        backdrop.remove();
        resolve(answer);
      };
      const confirm = () => {
        if (!input) { finish(true); return; }
        const text = input.value.trim();
        if (BLANK_NAME.test(text)) {
          const toast = callback('showToast');
          if (toast && input.value !== '') toast('A name needs at least one visible character');
          finish(null);
          return;
        }
        const refused = typeof o.refuse === 'function' ? o.refuse(text) : '';
        if (refused) {
          error.textContent = refused;
          error.classList.remove('hidden');
          input.focus();
          input.select();
          return;
        }
        finish(text);
      };
      const handle = { cancel: () => finish(null) };
      openDialog = handle;
      cancel.addEventListener('click', () => finish(null));
      ok.addEventListener('click', confirm);
      if (input) input.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); ok.click(); } });
      doc.body.appendChild(backdrop);
      // Without the dialog layer none shows: the question is answered as cancelled.
      if (!window.QorDialogs) {
        finish(null);
        return;
      }
      window.QorDialogs.open(backdrop, { dismiss: () => finish(null), focus: input || ok });
      if (input) input.select();
    });
  }

  // ---- Folder menu and move picker ----

  let openPopover = null;

  function closePopover(kind) {
    if (!openPopover || (kind && openPopover.kind !== kind)) return;
    openPopover.el.remove();
    openPopover = null;
  }

  function placePopover(pop, anchor, width) {
    const r = anchor.getBoundingClientRect();
    pop.style.position = 'fixed';
    if (width) pop.style.width = width + 'px';
    const w = pop.offsetWidth || width || 200;
    const h = pop.offsetHeight || 0;
    let left = r.right - w;
    let top = r.bottom + 4;
    left = Math.min(Math.max(10, left), window.innerWidth - w - 10);
    if (top + h > window.innerHeight - 10) top = r.top - h - 4;
    pop.style.left = Math.round(Math.max(10, left)) + 'px';
    pop.style.top = Math.round(Math.max(10, top)) + 'px';
  }

  // iconName: a shape of the style sheet's icon set ('ui-icon-…'), or
  // 'check' for the current choice.
  function popoverItem(doc, iconName, text, onChoose) {
    const b = element(doc, 'button', 'folder-picker-item');
    b.type = 'button';
    if (iconName === 'check') b.appendChild(element(doc, 'span', 'folder-picker-check', '✓'));
    else if (iconName) b.appendChild(icon(doc, 'folder-picker-icon', iconName));
    b.appendChild(element(doc, 'span', 'folder-picker-label', text));
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      closePopover();
      Promise.resolve().then(onChoose).catch(warn('Folder action failed:'));
    });
    return b;
  }

  function openPopoverFor(kind, anchor, build, width) {
    const storage = window.QorStorage;
    if (!storage) return false;
    if (openPopover && openPopover.anchor === anchor && openPopover.kind === kind) { closePopover(); return false; }
    closePopover();
    const doc = document;
    const pop = element(doc, 'div', 'folder-picker-popover');
    pop.addEventListener('click', (e) => e.stopPropagation());
    build(doc, pop);
    doc.body.appendChild(pop);
    openPopover = { kind, anchor, el: pop };
    placePopover(pop, anchor, width);
    return true;
  }

  function toast(text) {
    const show = callback('showToast');
    if (show) show(text);
  }

  async function readFolders() {
    const storage = window.QorStorage;
    const folders = storage && typeof storage.getFolders === 'function' ? await storage.getFolders() : [];
    return Array.isArray(folders) ? folders : [];
  }

  function openNoteIsIn(folder) {
    const note = getCurrentNote();
    if (!note) return false;
    if (note.folderId !== undefined && note.folderId !== null && note.folderId !== '') return String(note.folderId) === String(folder.id);
    return String(note.folder || '').toLowerCase() === String(folder.name || '').toLowerCase();
  }

  async function refreshBreadcrumbs() {
    const ui = window.QorEditorUIController;
    const note = getCurrentNote();
    if (!ui || typeof ui.updateBreadcrumbs !== 'function' || !note) return;
    ui.updateBreadcrumbs(note, await readFolders());
  }

  const folderExistsMessage = (name) => 'Folder "' + name + '" already exists';

  // Why a new folder of this name may not be made at the root ('' when it may):
  // the folder dialog's refusals, for the other places that make folders.
  async function refuseNewRootFolder(name) {
    const refused = refuseGeneralName(name);
    if (refused) return refused;
    const key = String(name || '').trim().toLowerCase();
    const same = (await readFolders()).find((f) => f && parentKey(f) === null && String(f.name || '').trim().toLowerCase() === key);
    return same ? folderExistsMessage(same.name) : '';
  }

  async function askNewFolder(parent) {
    const storage = window.QorStorage;
    if (!storage || typeof storage.createFolder !== 'function') return null;
    const name = await showFolderDialog(parent
      ? { title: 'Add Subfolder', label: 'Inside "' + parent.name + '"', placeholder: 'Subfolder name', refuse: refuseGeneralName }
      : { title: 'New Folder', label: 'Folder name', placeholder: 'e.g. Projects', refuse: refuseGeneralName });
    if (!name) return null;
    const before = await readFolders();
    const folder = await storage.createFolder(name, parent ? parent.id : null);
    if (!folder) return null;
    const existed = before.some((f) => f && String(f.id) === String(folder.id));
    if (parent) {
      const set = getCollapsed();
      set.delete(String(parent.id));
      saveCollapsed(set);
    }
    await renderNotesList();
    if (existed) toast(folderExistsMessage(folder.name));
    else toast((parent ? 'Subfolder "' : 'Folder "') + folder.name + '" created');
    return folder;
  }

  async function renameFolderAction(folder) {
    const storage = window.QorStorage;
    const name = await showFolderDialog({ title: 'Rename Folder', label: 'New name', placeholder: folder.name, defaultValue: folder.name,
      refuse: refuseGeneralName });
    if (!name || name === folder.name) return;
    const folders = await readFolders();
    const current = folders.find((f) => String(f.id) === String(folder.id)) || folder;
    if (hasSiblingNamed(folders, parentKey(current), name, folder.id)) {
      toast('A folder named "' + name + '" already exists here');
      return;
    }
    const wasOpen = openNoteIsIn(folder);
    const renamed = await storage.renameFolder(folder.id, name);
    if (!renamed) return;
    if (wasOpen) {
      const note = getCurrentNote();
      note.folderId = renamed.id;
      note.folder = renamed.name;
      await refreshBreadcrumbs();
    }
    await renderNotesList();
    toast('Folder renamed to "' + renamed.name + '"');
  }

  async function deleteFolderAction(folder) {
    const storage = window.QorStorage;
    const ok = await showFolderDialog({
      type: 'confirm', title: 'Delete Folder', confirmLabel: 'Delete', isDanger: true,
      description: 'Delete "' + folder.name + '"? All notes inside will safely move to General.',
    });
    if (!ok) return;
    const folders = await readFolders();
    const gone = folderWithDescendants(folders, folder.id);
    const note = getCurrentNote();
    const wasOpen = !!note && (openNoteIsIn(folder) || (note.folderId !== undefined && gone.has(String(note.folderId))));
    const flush = callback('flushPendingEdits');
    if (flush && wasOpen) await flush();
    if (!(await storage.deleteFolder(folder.id))) return;
    if (wasOpen) {
      note.folderId = GENERAL_ID;
      note.folder = 'General';
      await refreshBreadcrumbs();
    }
    const set = getCollapsed();
    for (const id of gone) set.delete(id);
    saveCollapsed(set);
    await renderNotesList();
    toast('Folder "' + folder.name + '" deleted');
  }

  // Nests a folder under another (or at the root with null); never into
  // itself or below itself, never beside a folder of the same name.
  async function moveFolderInto(folderId, parentId) {
    const storage = window.QorStorage;
    if (!storage || typeof storage.moveFolder !== 'function') return null;
    const folders = await readFolders();
    const folder = folders.find((f) => f && String(f.id) === String(folderId));
    if (!folder || isGeneralFolder(folder)) return null;
    const target = parentId === null ? null : String(parentId);
    if ((parentKey(folder)) === target) return null;
    if (target !== null && folderWithDescendants(folders, folder.id).has(target)) {
      toast('A folder cannot be moved into itself or one of its subfolders');
      return null;
    }
    if (hasSiblingNamed(folders, target, String(folder.name || ''), folder.id)) {
      toast('A folder named "' + folder.name + '" already exists there');
      return null;
    }
    const moved = await storage.moveFolder(folder.id, target);
    if (!moved) return null;
    if (target !== null) {
      const set = getCollapsed();
      let changed = false;
      for (let id = target, guard = 0; id !== null && guard <= folders.length; guard++) {
        if (set.delete(id)) changed = true;
        const parent = folders.find((f) => f && String(f.id) === id);
        id = parent ? parentKey(parent) : null;
      }
      if (changed) saveCollapsed(set);
    }
    await renderNotesList();
    await refreshBreadcrumbs();
    const parent = target === null ? null : folders.find((f) => String(f.id) === target);
    toast(parent ? 'Moved "' + folder.name + '" into "' + parent.name + '"' : 'Moved "' + folder.name + '" to the top level');
    return moved;
  }

  function openFolderActionMenu(anchor, folder) {
    if (!anchor || !folder) return;
    openPopoverFor('menu', anchor, (doc, pop) => {
      pop.appendChild(popoverItem(doc, 'ui-icon-plus', 'Add Subfolder', () => askNewFolder(folder)));
      if (isGeneralFolder(folder)) return;
      pop.appendChild(popoverItem(doc, 'ui-icon-pencil', 'Rename Folder', () => renameFolderAction(folder)));
      pop.appendChild(popoverItem(doc, 'ui-icon-folder-move', 'Move Folder...', () => openMoveFolderPicker(anchor, folder)));
      const del = popoverItem(doc, 'ui-icon-trash', 'Delete Folder', () => deleteFolderAction(folder));
      del.classList.add('danger');
      pop.appendChild(del);
    }, 180);
  }

  async function openMoveFolderPicker(anchor, folder) {
    const folders = await readFolders();
    const below = folderWithDescendants(folders, folder.id);
    openPopoverFor('move-folder', anchor, (doc, pop) => {
      pop.appendChild(element(doc, 'div', 'folder-picker-header', 'Move Folder To:'));
      pop.appendChild(popoverItem(doc, 'ui-icon-to-top', 'Top level', () => moveFolderInto(folder.id, null)));
      for (const { folder: f, depth } of foldersDepthFirst(folders)) {
        if (below.has(String(f.id))) continue;
        const item = popoverItem(doc, 'ui-icon-folder', String(f.name || ''), () => moveFolderInto(folder.id, f.id));
        if (depth > 0) item.style.paddingLeft = (8 + 14 * depth) + 'px';
        pop.appendChild(item);
      }
    });
  }

  async function moveNoteTo(note, folder, message) {
    const storage = window.QorStorage;
    const moved = await storage.moveNoteToFolder(note.id, folder.id);
    if (!moved) return null;
    note.folderId = moved.folderId;
    note.folder = moved.folder;
    const current = getCurrentNote();
    if (current && String(current.id) === String(note.id)) {
      current.folderId = moved.folderId;
      current.folder = moved.folder;
      await refreshBreadcrumbs();
    }
    const moveCb = callback('onNoteMoved');
    if (moveCb) moveCb(note.id, moved.folderId, moved.folder);
    await renderNotesList();
    toast(message + moved.folder);
    return moved;
  }

  async function openFolderPicker(anchor, note) {
    if (!anchor || !note || !window.QorStorage) return;
    if (openPopover && openPopover.anchor === anchor && openPopover.kind === 'picker') { closePopover(); return; }
    const folders = await readFolders();
    openPopoverFor('picker', anchor, (doc, pop) => {
      pop.appendChild(element(doc, 'div', 'folder-picker-header', 'Move Note To:'));
      for (const { folder, depth } of foldersDepthFirst(folders)) {
        const here = (isText(note.folderId) && String(note.folderId) === String(folder.id)) ||
          (isText(note.folder) && note.folder === folder.name);
        const item = popoverItem(doc, here ? 'check' : 'ui-icon-folder', String(folder.name || ''), () => moveNoteTo(note, folder, 'Moved to '));
        if (here) item.classList.add('active');
        if (depth > 0) item.style.paddingLeft = (8 + 14 * depth) + 'px';
        pop.appendChild(item);
      }
      pop.appendChild(element(doc, 'div', 'folder-picker-divider'));
      const create = popoverItem(doc, 'ui-icon-plus', 'Create New Folder...', async () => {
        const name = await showFolderDialog({ title: 'Create New Folder', label: 'Folder name', placeholder: 'e.g. Projects',
          refuse: refuseGeneralName });
        if (!name) return;
        const folder = await window.QorStorage.createFolder(name, null);
        if (folder) await moveNoteTo(note, folder, 'Created & moved to ');
      });
      create.id = 'folder-picker-create';
      pop.appendChild(create);
    });
  }

  // ---- Revealing a folder ----

  function ensureSidebarOpen() {
    const sidebar = document.getElementById('sidebar');
    if (sidebar && sidebar.classList.contains('collapsed')) {
      const expand = document.getElementById('btn-expand-sidebar');
      const toggle = document.getElementById('btn-toggle-sidebar');
      if (expand && !expand.classList.contains('hidden')) expand.click();
      else if (toggle) toggle.click();
      else sidebar.classList.remove('collapsed');
    }
    const cb = callback('ensureSidebarOpen');
    if (cb) cb();
  }

  let pulseTimer = null;

  async function selectFolder(ref) {
    const notesView = callback('ensureNotesViewActive');
    if (notesView) notesView();
    ensureSidebarOpen();
    const folders = await readFolders();
    const key = String(ref === undefined || ref === null ? GENERAL_ID : ref);
    const folder = key.toLowerCase() === GENERAL_ID
      ? folders.find(isGeneralFolder)
      : folders.find((f) => f && String(f.id) === key) || folders.find((f) => f && String(f.name || '').toLowerCase() === key.toLowerCase());
    if (folder) {
      const set = getCollapsed();
      const seen = new Set();
      for (let f = folder; f && !seen.has(String(f.id));) {
        seen.add(String(f.id));
        set.delete(String(f.id));
        const p = parentKey(f);
        f = p === null ? null : folders.find((x) => x && String(x.id) === p);
      }
      saveCollapsed(set);
    }
    await applyViewMode('folder', true);
    if (!folder) return;
    setTimeout(() => {
      // The drawing's own record of its groups: searching the whole list
      // would read every card of the library.
      const list = elements.notesList;
      const parts = groupCache.get(String(folder.id));
      const group = parts && parts.group;
      if (!list || !group || !list.contains(group)) return;
      if (typeof group.scrollIntoView === 'function') group.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
      group.classList.remove('highlight-folder-pulse');
      void group.offsetWidth;
      group.classList.add('highlight-folder-pulse');
      clearTimeout(pulseTimer);
      pulseTimer = setTimeout(() => group.classList.remove('highlight-folder-pulse'), 1600);
    }, 60);
  }

  // ---- Tree actions ----

  async function folderOf(group) {
    const id = group.dataset.folderId;
    return (await readFolders()).find((f) => f && String(f.id) === id) || null;
  }

  // Answers whether the click belonged to the tree.
  function onTreeClick(event) {
    const t = event.target;
    if (t.closest('.btn-add-new-folder-root')) {
      askNewFolder(null).catch(warn('New folder failed:'));
      return true;
    }
    const header = t.closest('.folder-header-row');
    if (!header) return false;
    const group = header.closest('.folder-accordion-group');
    const button = t.closest('.folder-action-btn');
    if (button && button.classList.contains('add-note-in-folder-btn')) {
      const create = callback('onCreateNewNoteInFolder');
      const name = header.querySelector('.folder-title');
      if (create) Promise.resolve(create(group.dataset.folderId, name ? name.textContent : '')).catch(warn('New note failed:'));
    } else if (button && button.classList.contains('folder-menu-btn')) {
      event.stopPropagation();
      if (openPopover && openPopover.anchor === button && openPopover.kind === 'menu') { closePopover(); return true; }
      closePopover();
      folderOf(group).then((folder) => openFolderActionMenu(button, folder)).catch(warn('Folder menu failed:'));
    } else if (!button) {
      const collapsedNow = group.classList.toggle('collapsed');
      const set = getCollapsed();
      if (collapsedNow) set.add(group.dataset.folderId); else set.delete(group.dataset.folderId);
      saveCollapsed(set);
    }
    return true;
  }

  function dragKind(event) {
    const types = Array.from((event.dataTransfer && event.dataTransfer.types) || []);
    if (types.includes(FOLDER_DRAG)) return FOLDER_DRAG;
    if (types.includes(NOTE_DRAG)) return NOTE_DRAG;
    return null;
  }

  function dropTarget(event) {
    const t = event.target && event.target.closest ? event.target : null;
    if (!t) return null;
    if (t.closest('.btn-add-new-folder-root')) return { root: true, el: t.closest('.btn-add-new-folder-root') };
    const header = t.closest('.folder-header-row');
    return header ? { root: false, el: header, id: header.closest('.folder-accordion-group').dataset.folderId } : null;
  }

  function clearDropMarks() {
    const list = elements.notesList;
    if (list) list.querySelectorAll('.drag-over').forEach((n) => n.classList.remove('drag-over'));
  }

  function onTreeDragStart(event) {
    const t = event.target;
    if (!t || !t.closest || getViewMode() === 'list') return;
    const header = t.closest('.folder-header-row');
    if (header && header.draggable) {
      event.dataTransfer.setData(FOLDER_DRAG, header.closest('.folder-accordion-group').dataset.folderId);
      event.dataTransfer.effectAllowed = 'move';
      return;
    }
    const card = t.closest('.note-item-card');
    if (card) {
      draggedCard = card;
      event.dataTransfer.setData(NOTE_DRAG, card.dataset.noteId);
      event.dataTransfer.effectAllowed = 'move';
    }
  }

  function onTreeDragOver(event) {
    const kind = dragKind(event);
    const target = kind && dropTarget(event);
    if (!target || (target.root && kind !== FOLDER_DRAG)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    if (!target.el.classList.contains('drag-over')) { clearDropMarks(); target.el.classList.add('drag-over'); }
  }

  function onTreeDrop(event) {
    const kind = dragKind(event);
    const target = kind && dropTarget(event);
    draggedCard = null;
    clearDropMarks();
    if (!target) return;
    event.preventDefault();
    const id = event.dataTransfer.getData(kind);
    if (kind === FOLDER_DRAG) {
      if (target.root || target.id !== id) moveFolderInto(id, target.root ? null : target.id).catch(warn('Folder move failed:'));
      return;
    }
    if (target.root) return;
    (async () => {
      const note = await noteForCard(id);
      const folder = (await readFolders()).find((f) => f && String(f.id) === target.id);
      if (note && folder && String(note.folderId) !== String(folder.id)) await moveNoteTo(note, folder, 'Moved to ');
    })().catch(warn('Note move failed:'));
  }

  // ---- Card actions ----

  async function noteForCard(id) {
    const row = drawnRows.find((r) => String(r.note.id) === id);
    if (row) return row.note;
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

  async function moveNote(id, button) {
    const note = await noteForCard(id);
    if (note) await openFolderPicker(button, note);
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
    if (getViewMode() !== 'list' && onTreeClick(event)) return;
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
    if (notesList) {
      notesList.addEventListener('click', onListClick);
      notesList.addEventListener('dragstart', onTreeDragStart);
      notesList.addEventListener('dragover', onTreeDragOver);
      notesList.addEventListener('dragleave', (e) => { if (e.target === notesList) clearDropMarks(); });
      notesList.addEventListener('drop', onTreeDrop);
      notesList.addEventListener('dragend', () => { draggedCard = null; clearDropMarks(); });
    }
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
    // The dropdown menus' one way of marking the chosen entry.
    markOptions,
    getViewMode,
    isStarredFilterActive: () => starredFilterActive,
    setStarredFilterActive(on) {
      starredFilterActive = !!on;
      return redrawSoon();
    },
    createNoteCardElement,
    revealNote,
    // The notes the list shows, in order (the list view draws only those in view).
    getListedNotes: () => drawnRows.map((row) => row.note),
    whenSearchReady,
    // The list's search rule (query lower-cased), for other finders.
    matchesSearchText: (note, query) => !!note && matchesSearch(searchEntry(note), query),
    buildFolderTree,
    renderFolderTree,
    showFolderDialog,
    refuseNewRootFolder,
    openFolderPicker,
    closeFolderPicker: () => closePopover('picker'),
    openFolderActionMenu,
    closeFolderActionMenu: () => { closePopover('menu'); closePopover('move-folder'); },
    moveFolderInto,
    selectFolder,
    ensureSidebarOpen,
  });

  window.QorNotesController = QorNotesController;
})();
