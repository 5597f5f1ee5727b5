// QorCommandPalette: the command palette, one field that filters the
// workspace's commands and the notes at once. The page controller hands in
// the elements, the command list and the callbacks.
(function () {
  'use strict';

  const FILTER_DELAY_MS = 150;
  const FOCUS_DELAY_MS = 40;
  const RECENT_NOTES = 5;
  const SNIPPET_LENGTH = 60;
  const SNIPPET_MARKS = /[#*`_~[\]]/g;
  // Rows are drawn a chunk at a time: a short query may match the whole
  // library, and a keystroke must not build thousands of rows.
  const DRAW_CHUNK = 30;
  const MORE_MARGIN_PX = 200;

  const NOTE_ICON = '<svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true"><path d="M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z"/><path d="M14 3v6h6"/></svg>';

  const state = {
    config: null,
    rows: [],
    sections: [],
    drawn: 0,
    selected: 0,
    filterTimer: null,
    drawSeq: 0,
    // The arrows' hold on the selection against a resting pointer; a
    // rendering drops it.
    pointer: null,
  };

  function escapeText(text) {
    const s = String(text === undefined || text === null ? '' : text);
    const md = window.QorMarkdown;
    if (md && typeof md.escapeHtml === 'function') return md.escapeHtml(s);
    return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function cfg() {
    return state.config || {};
  }

  function isOpen() {
    const modal = cfg().modalEl;
    return !!window.QorDialogs && window.QorDialogs.isOpen(modal);
  }

  function cancelFilter() {
    if (state.filterTimer !== null) clearTimeout(state.filterTimer);
    state.filterTimer = null;
  }

  function systemCommands() {
    const get = cfg().getSystemCommands;
    const list = typeof get === 'function' ? get() : [];
    return Array.isArray(list) ? list : [];
  }

  async function allNotes() {
    const store = window.QorStorage;
    if (!store || typeof store.getNotes !== 'function') return [];
    const notes = await store.getNotes();
    return Array.isArray(notes) ? notes : [];
  }

  function lower(text) {
    return String(text === undefined || text === null ? '' : text).toLowerCase();
  }

  function commandMatches(cmd, q) {
    return lower(cmd.title).includes(q) || lower(cmd.desc).includes(q) || lower(cmd.keywords).includes(q);
  }

  // A locked note's body is not searchable text: it matches by title only.
  function noteBody(note) {
    return note.isLocked ? '' : String(note.content || '');
  }

  // The notes list keeps every note's lower-cased text: its rule is used
  // when present, so a keystroke does not lower-case the library again.
  // Looked up once per keystroke, not once per note.
  function noteMatcher() {
    const list = window.QorNotesController;
    if (list && typeof list.matchesSearchText === 'function') return (note, q) => list.matchesSearchText(note, q);
    return (note, q) => lower(note.title).includes(q) || lower(noteBody(note)).includes(q);
  }

  function recency(note) {
    return Number(note.updatedAt) || Number(note.createdAt) || 0;
  }

  // The n most recent notes, newest first, in one pass over the library;
  // equal times keep the stored order.
  function mostRecent(notes, n) {
    const top = [];
    for (const note of notes) {
      const t = recency(note);
      if (top.length === n && t <= recency(top[n - 1])) continue;
      let i = top.length;
      while (i > 0 && recency(top[i - 1]) < t) i -= 1;
      top.splice(i, 0, note);
      if (top.length > n) top.pop();
    }
    return top;
  }

  function snippetOf(note) {
    const text = noteBody(note).replace(SNIPPET_MARKS, '').slice(0, SNIPPET_LENGTH);
    return text.trim() ? text : 'Blank note';
  }

  // The rows for a query: { sections: [[title, rows]], rows } in display order.
  function buildRows(query, commands, notes) {
    const q = lower(String(query || '').trim());
    const cmds = q ? commands.filter((c) => commandMatches(c, q)) : commands.slice();
    const matches = q ? noteMatcher() : null;
    const matched = q ? notes.filter((n) => matches(n, q)) : mostRecent(notes, RECENT_NOTES);
    const noteRows = matched.map((record) => ({ kind: 'note', record }));
    const cmdRows = cmds.map((record) => ({ kind: 'command', record }));
    return {
      sections: [[q ? 'Matching Notes' : 'Recent Notes', noteRows], [q ? 'Matching Commands' : 'Quick Commands', cmdRows]],
      rows: noteRows.concat(cmdRows),
    };
  }

  function maskMarkup(shape) {
    return '<span class="ui-icon ' + escapeText(shape) + '" aria-hidden="true"></span>';
  }

  // A command's icon: { mask: a ui-icon class }, { swatch, border } or
  // text. A mask is drawn in the text colour and needs no emoji font.
  function iconMarkup(cmd) {
    const icon = cmd.icon;
    if (icon && typeof icon === 'object' && icon.swatch) {
      return '<span class="command-palette-swatch" style="background:' + escapeText(icon.swatch)
        + ';border:1px solid ' + escapeText(icon.border || icon.swatch) + '"></span>';
    }
    if (icon && typeof icon === 'object' && icon.mask) return maskMarkup(icon.mask);
    return icon && typeof icon === 'string' ? escapeText(icon) : maskMarkup('ui-icon-bolt');
  }

  function rowMarkup(row, index) {
    const selected = index === state.selected ? ' is-selected' : '';
    const open = '<div class="command-palette-item' + selected + '" role="option" data-index="' + index + '">';
    if (row.kind === 'note') {
      const n = row.record;
      return open + '<span class="command-palette-item-icon">' + NOTE_ICON + '</span>'
        + '<span class="command-palette-text"><span class="command-palette-title">' + escapeText(n.title || 'Untitled Note') + '</span>'
        + '<span class="command-palette-desc">' + escapeText(snippetOf(n)) + '</span></span>'
        + '<span class="command-palette-badge">Note</span></div>';
    }
    const c = row.record;
    return open + '<span class="command-palette-item-icon">' + iconMarkup(c) + '</span>'
      + '<span class="command-palette-text"><span class="command-palette-title">' + escapeText(c.title) + '</span>'
      + '<span class="command-palette-desc">' + escapeText(c.desc) + '</span></span>'
      + (c.badge ? '<span class="command-palette-badge">' + escapeText(c.badge) + '</span>' : '') + '</div>';
  }

  // The markup of rows from..to (end excluded), with each section's
  // heading before its first row.
  function rowsMarkup(from, to) {
    let html = '';
    let start = 0;
    state.sections.forEach(([title, rows]) => {
      const end = start + rows.length;
      for (let i = Math.max(from, start); i < Math.min(to, end); i += 1) {
        if (i === start) html += '<div class="command-palette-section-title">' + escapeText(title) + '</div>';
        html += rowMarkup(state.rows[i], i);
      }
      start = end;
    });
    return html;
  }

  function drawMore(upTo) {
    const results = cfg().resultsEl;
    const to = Math.min(upTo, state.rows.length);
    if (!results || to <= state.drawn) return;
    results.insertAdjacentHTML('beforeend', rowsMarkup(state.drawn, to));
    state.drawn = to;
  }

  async function renderResults(query) {
    const seq = ++state.drawSeq;
    const commands = systemCommands();
    const notes = await allNotes();
    if (seq !== state.drawSeq) return;
    const results = cfg().resultsEl;
    const built = buildRows(query, commands, notes);
    state.rows = built.rows;
    state.sections = built.sections;
    state.drawn = 0;
    state.pointer = null;
    if (state.selected >= state.rows.length) state.selected = 0;
    if (!results) return;
    if (!state.rows.length) {
      results.innerHTML = '<div class="command-palette-empty">No commands or notes matching <strong>"'
        + escapeText(query) + '"</strong></div>';
      return;
    }
    results.innerHTML = '';
    results.scrollTop = 0;
    drawMore(Math.max(DRAW_CHUNK, state.selected + 1));
  }

  function updateSelection(index) {
    if (!state.rows.length) return;
    const n = state.rows.length;
    state.selected = ((index % n) + n) % n;
    if (state.selected >= state.drawn) drawMore(state.selected + DRAW_CHUNK);
    const list = cfg().resultsEl;
    const old = list ? list.querySelector('.command-palette-item.is-selected') : null;
    if (old) old.classList.remove('is-selected');
    const row = list ? list.querySelector('.command-palette-item[data-index="' + state.selected + '"]') : null;
    if (row) {
      row.classList.add('is-selected');
      if (typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
    }
  }

  async function selectNote(id) {
    const cb = cfg().callbacks || {};
    if (typeof cb.onSelectNote === 'function') return cb.onSelectNote(id);
    const store = window.QorStorage;
    if (store && typeof store.setActiveNoteId === 'function') await store.setActiveNoteId(id);
    if (typeof cb.loadActiveNote === 'function') return cb.loadActiveNote();
    return undefined;
  }

  async function executeSelected() {
    const row = state.rows[state.selected];
    if (!row) return;
    close();
    if (row.kind === 'command') {
      if (typeof row.record.action === 'function') await row.record.action();
      return;
    }
    await selectNote(row.record.id);
  }

  function open() {
    const c = cfg();
    if (!c.modalEl) return Promise.resolve();
    if (window.QorDialogs) window.QorDialogs.open(c.modalEl, { dismiss: close, focus: c.inputEl });
    cancelFilter();
    if (c.inputEl) c.inputEl.value = '';
    state.selected = 0;
    setTimeout(() => { if (c.inputEl && isOpen()) c.inputEl.focus(); }, FOCUS_DELAY_MS);
    return renderResults('');
  }

  function close() {
    cancelFilter();
    if (window.QorDialogs) window.QorDialogs.close(cfg().modalEl);
  }

  function report(what) {
    return (err) => console.error('Command palette: ' + what + ' failed:', err);
  }

  function drawFresh(query) {
    state.selected = 0;
    return renderResults(query);
  }

  function onInput() {
    const input = cfg().inputEl;
    const text = input ? input.value : '';
    cancelFilter();
    if (text === '') {
      drawFresh('').catch(report('drawing'));
      return;
    }
    state.filterTimer = setTimeout(() => {
      state.filterTimer = null;
      drawFresh(text).catch(report('drawing'));
    }, FILTER_DELAY_MS);
  }

  async function onEnter() {
    if (state.filterTimer !== null) {
      cancelFilter();
      const input = cfg().inputEl;
      await drawFresh(input ? input.value : '');
    }
    await executeSelected();
  }

  function onKeydown(event) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (pointer()) pointer().keyboardMoved();
      updateSelection(state.selected + (event.key === 'ArrowDown' ? 1 : -1));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      onEnter().catch(report('running the row'));
    }
  }

  // Without the guard every move selects.
  function pointer() {
    if (!state.pointer && window.QorPointerGuard) state.pointer = window.QorPointerGuard.create();
    return state.pointer;
  }

  function rowIndexOf(event) {
    const row = event.target && event.target.closest ? event.target.closest('.command-palette-item') : null;
    return row ? Number(row.dataset.index) : -1;
  }

  function init(config) {
    state.config = config || {};
    const c = state.config;
    if (c.btnOpen) c.btnOpen.addEventListener('click', () => { open().catch(report('opening')); });
    if (c.btnClose) c.btnClose.addEventListener('click', close);
    if (c.inputEl) {
      c.inputEl.addEventListener('input', onInput);
      c.inputEl.addEventListener('keydown', onKeydown);
    }
    if (c.resultsEl) {
      const list = c.resultsEl;
      list.addEventListener('scroll', () => {
        if (list.scrollTop + list.clientHeight >= list.scrollHeight - MORE_MARGIN_PX) drawMore(state.drawn + DRAW_CHUNK);
      });
      list.addEventListener('mousemove', (event) => {
        const i = rowIndexOf(event);
        if ((!pointer() || pointer().pointerMoved(event)) && i >= 0 && i !== state.selected) updateSelection(i);
      });
      c.resultsEl.addEventListener('click', (event) => {
        const i = rowIndexOf(event);
        if (i < 0) return;
        updateSelection(i);
        executeSelected().catch(report('running the row'));
      });
    }
  }

  window.QorCommandPalette = {
    init,
    open,
    close,
    isOpen,
    renderResults,
    updateSelection,
    executeSelected,
    buildRows,
  };
})();
