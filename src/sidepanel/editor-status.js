// Editor status: the save status, the word and character counts and the
// note's date and tag strips.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, afterDelay, cancelScheduled, state, editor, els, renderNotesList } = page;

  const STATS_DELAY_MS = 200;

  // =====================================================================
  // Editor: save status, statistics and metadata strips
  // =====================================================================

  const SAVE_STATUS = {
    saving: { dot: 'save-dot saving', text: 'Saving...' },
    saved: { dot: 'save-dot', text: 'Saved' },
    failed: { dot: 'save-dot failed', text: 'Not saved' },
    unavailable: { dot: 'save-dot failed', text: 'Storage unavailable' },
  };

  // Nothing is "Saved" while the storage files could not be read.
  function setSaveStatus(status) {
    const unread = has('QorStorage', 'storageFilesUnread') && window.QorStorage.storageFilesUnread();
    const s = unread ? SAVE_STATUS.unavailable : SAVE_STATUS[status] || SAVE_STATUS.saved;
    // Called at every keystroke: an unchanged status is not written again.
    if (els.saveDot && els.saveDot.className !== s.dot) els.saveDot.className = s.dot;
    if (els.saveText && els.saveText.textContent !== s.text) els.saveText.textContent = s.text;
  }

  function getActiveTitle() {
    if (els.previewNoteTitle && document.activeElement === els.previewNoteTitle) return els.previewNoteTitle.value;
    return els.noteTitleInput ? els.noteTitleInput.value : '';
  }

  // The open note's text. In Live mode the Live view's last conversion may
  // not be in the hidden textarea yet; this reads it without writing it.
  function noteBody() {
    if (!els.noteTextarea) return '';
    return editor.liveSession ? editor.liveSession.text() : els.noteTextarea.value;
  }

  // The open note's text for whatever the user asked to read it (copy,
  // export, sync, template): Live typing not converted yet is converted
  // first, from a Live view that shows this note and from no other.
  function currentNoteText() {
    if (page.isLiveViewDirty?.() && page.liveViewShowsCurrentNote?.()) page.syncPreviewToMarkdown?.(true);
    return noteBody();
  }

  // Counting reads the whole note, so it is done again only when the title
  // or the body changed since the last count.
  function updateStats() {
    cancelScheduled(editor.statsTimer);
    editor.statsTimer = null;
    const title = getActiveTitle();
    const body = noteBody();
    const counted = editor.counted;
    if (has('QorMarkdown', 'getStats') && !(counted && counted.title === title && counted.body === body)) {
      editor.counted = { title, body };
      const stats = window.QorMarkdown.getStats(title + '\n' + body) || {};
      if (els.statWords) els.statWords.textContent = (stats.words || 0) + ' words';
      if (els.statChars) els.statChars.textContent = (stats.chars || 0) + ' characters';
      if (els.statReadTime) els.statReadTime.textContent = (stats.readingTimeMinutes || 0) + ' min read';
    }
    updateMetadataStrip();
  }

  // Typing counts once it pauses, not at every key.
  function scheduleStats() {
    cancelScheduled(editor.statsTimer);
    editor.statsTimer = afterDelay(updateStats, STATS_DELAY_MS);
  }

  function formatRelativeTime(time) {
    if (time === undefined || time === null || time === '' || !Number.isFinite(Number(time))) return 'just now';
    const diff = Math.max(0, Date.now() - Number(time));
    const minutes = Math.floor(diff / 60000);
    const hours = Math.floor(diff / 3600000);
    const days = Math.floor(diff / 86400000);
    if (diff < 60000) return 'just now';
    if (minutes < 60) return minutes + 'm ago';
    if (hours < 24) return hours + 'h ago';
    if (days === 1) return 'yesterday';
    if (days < 7) return days + 'd ago';
    return new Date(Number(time)).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
  }

  function sameTags(a, b) {
    return !!a && !!b && a.length === b.length && a.every((t, i) => t === b[i]);
  }

  function onMetaTagClick(tag, event) {
    event.stopPropagation();
    state.activeTagFilter = state.activeTagFilter === tag ? 'all' : tag;
    renderNotesList();
    if (page.isSidebarCollapsed?.()) page.setSidebarCollapsed?.(false, true);
  }

  function drawTagRow(row, memoKey, tags) {
    if (!row || sameTags(editor.tagMemo[memoKey], tags)) return;
    editor.tagMemo[memoKey] = tags.slice();
    row.textContent = '';
    if (!tags.length) return;
    const dot = document.createElement('span');
    dot.className = 'note-meta-dot';
    dot.setAttribute('aria-hidden', 'true');
    dot.textContent = '•';
    row.appendChild(dot);
    for (const tag of tags) {
      const chip = document.createElement('span');
      chip.className = 'note-meta-tag';
      chip.textContent = '#' + tag;
      chip.title = 'Filter notes by #' + tag;
      chip.addEventListener('click', (e) => onMetaTagClick(tag, e));
      row.appendChild(chip);
    }
  }

  function tagsForStrip() {
    const note = state.currentNote;
    let tags = [];
    if (has('QorStorage', 'extractTags') && els.noteTextarea) {
      const body = noteBody();
      if (!editor.tagged || editor.tagged.body !== body) {
        editor.tagged = { body, tags: window.QorStorage.extractTags(body) || [] };
      }
      tags = editor.tagged.tags;
    }
    if (!tags.length && note && Array.isArray(note.tags)) tags = note.tags;
    return tags.map(String);
  }

  function updateMetadataStrip() {
    const note = state.currentNote;
    const time = note ? (note.updatedAt || note.createdAt || Date.now()) : Date.now();
    const text = 'Updated ' + formatRelativeTime(time);
    if (els.noteMetaDate) els.noteMetaDate.textContent = text;
    if (els.previewMetaDate) els.previewMetaDate.textContent = text;
    const tags = tagsForStrip();
    drawTagRow(els.noteMetaTags, 'raw', tags);
    drawTagRow(els.previewMetaTags, 'preview', tags);
  }

  function forgetTagMemo() {
    editor.tagMemo.raw = null;
    editor.tagMemo.preview = null;
  }

  Object.assign(page, { setSaveStatus, getActiveTitle, noteBody, currentNoteText, updateStats, scheduleStats,
    updateMetadataStrip, forgetTagMemo });
})();
