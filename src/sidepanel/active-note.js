// The active note: opening a note, new notes, templates, deleting and
// restoring, and auto-save of what is typed.
(function () {
  'use strict';

  const page = window.QorPage;
  const { VIEW_CONTEXT, has, callModule, callModuleReported, byId, nextFrame, afterDelay, sameId, state, editor, els,
    showToast, STORAGE_WARNING_MS, showStorageWarning, getSettingsSafe, saveSettings, renderNotesList,
    updateTrashBadge, updateBreadcrumbs, showBreadcrumbs, isLockedNotUnlocked, updateNoteLockUI } = page;

  const AUTO_SAVE_MS = 400;
  // Steady typing keeps restarting the 400 ms wait; at most this long after
  // the first unsaved edit the note is saved anyway, so a crash loses little.
  const AUTO_SAVE_MAX_WAIT_MS = 2000;
  const SAVE_RETRY_MS = 5000;

  // =====================================================================
  // Editor: active note, new notes and auto-save
  // =====================================================================

  async function runSave(target) {
    const note = state.currentNote;
    if (!note || !target || !sameId(note.id, target.id) || isLockedNotUnlocked(note) || !has('QorStorage', 'saveNote')) {
      page.setSaveStatus?.('saved');
      return;
    }
    note.title = els.noteTitleInput ? els.noteTitleInput.value : note.title;
    note.content = els.noteTextarea ? page.noteBody?.() : note.content;
    if (note.isLocked) callModule('QorVaultEngine', 'setDecryptedContent', note.id, note.content);
    const sent = { title: note.title, content: note.content };
    let saved;
    try {
      saved = await window.QorStorage.saveNote({ id: note.id, title: sent.title, content: sent.content });
      if (!(await notesPersisted())) throw new Error('The note is kept in memory only: storage did not take it');
    } catch (err) {
      saveFailed(target, err);
      throw err;
    }
    saveStored();
    if (saved && state.currentNote && sameId(state.currentNote.id, saved.id)) {
      state.currentNote.updatedAt = saved.updatedAt;
      state.currentNote.tags = saved.tags;
    }
    // The store keeps a locked note's old cipher text when it could not
    // encrypt the new one (vault closed meanwhile): that is no save. Typing
    // that came in meanwhile is not saved yet: the status stays "Saving...".
    if (saved && saved.contentNotSaved) page.setSaveStatus?.('failed');
    else if (!typedSince(sent)) page.setSaveStatus?.('saved');
    page.updateStats?.();
    if (!page.isSidebarCollapsed?.()) renderNotesList();
    else state.isNotesListDirty = true;
  }

  // The store answers a save of a large library before that library is
  // written; "Saved" waits until it has reached a tier.
  async function notesPersisted() {
    if (!has('QorStorage', 'whenPersisted')) return true;
    const keys = window.QorStorage.STORAGE_KEYS;
    return (await window.QorStorage.whenPersisted(keys && keys.NOTES ? [keys.NOTES] : undefined)) !== false;
  }

  function typedSince(sent) {
    const title = els.noteTitleInput ? els.noteTitleInput.value : sent.title;
    const content = els.noteTextarea ? page.noteBody?.() : sent.content;
    return hasPendingEdits() || title !== sent.title || content !== sent.content;
  }

  // A save the store refused: the text stays in the editor, counts as a
  // pending edit (so no switch drops it), and is tried again on the next
  // change or after a while, when storage may answer again. A text too
  // large waits for the user to shorten it.
  function saveFailed(target, err) {
    page.setSaveStatus?.('failed');
    const tooLarge = Boolean(err && err.name === 'TextTooLargeError');
    if (tooLarge) showStorageWarning(err.message);
    else showSaveFailure();
    editor.unsaved = true;
    if (editor.saveRetryTimer) clearTimeout(editor.saveRetryTimer);
    editor.saveRetryTimer = null;
    if (tooLarge) return;
    editor.saveRetryTimer = setTimeout(() => {
      editor.saveRetryTimer = null;
      const note = state.currentNote;
      if (!editor.unsaved || state.saveTimeout || editor.saveInFlight || !note || !sameId(note.id, target.id)) return;
      triggerAutoSave(true).catch((err) => console.error('Saving the note again failed:', err));
    }, SAVE_RETRY_MS);
  }

  // Says what failed and what to do, and stays until the text is stored.
  function saveFailureText(folder) {
    return 'Not saved: your typing could not be stored — the disk is full or refuses writes. Free some space on the'
      + ' disk of the data folder' + (folder ? ' (' + folder + ')' : '') + ', or copy the text somewhere safe.'
      + ' Pendyx keeps trying.';
  }

  function showSaveFailure() {
    const shown = editor.saveFailureToast;
    if (shown && shown.isConnected) return;
    editor.saveFailureToast = showToast(saveFailureText(editor.dataFolder), Infinity);
    if (editor.dataFolder !== undefined) return;
    editor.dataFolder = null;
    page.dataFolderPath?.().then((folder) => {
      editor.dataFolder = folder;
      const toast = editor.saveFailureToast;
      if (folder && toast && toast.isConnected) toast.textContent = saveFailureText(folder);
    });
  }

  function saveStored() {
    if (editor.saveFailureToast) editor.saveFailureToast.remove();
    editor.saveFailureToast = null;
    editor.unsaved = false;
    if (editor.saveRetryTimer) clearTimeout(editor.saveRetryTimer);
    editor.saveRetryTimer = null;
  }

  function trackSave(promise) {
    const tracked = promise.finally(() => { if (editor.saveInFlight === tracked) editor.saveInFlight = null; });
    editor.saveInFlight = tracked;
    return tracked;
  }

  // Saves the open note at once, or 400 ms after the last call. A save at once
  // first takes in Live edits not yet converted. The pending save is bound to
  // the note it was started for.
  function triggerAutoSave(immediate) {
    page.setSaveStatus?.('saving');
    if (state.saveTimeout) clearTimeout(state.saveTimeout);
    state.saveTimeout = null;
    const target = state.currentNote;
    if (immediate) {
      if (page.isLiveViewDirty?.()) page.convertLiveViewNow?.();
      clearSaveDeadline();
      return trackSave(runSave(target));
    }
    armSaveDeadline();
    state.saveTimeout = setTimeout(() => {
      state.saveTimeout = null;
      clearSaveDeadline();
      trackSave(runSave(target)).catch((err) => console.error('Auto-save failed:', err));
    }, AUTO_SAVE_MS);
    return Promise.resolve();
  }

  // The maximum wait: armed by the first edit after a save, it saves
  // whatever is pending then (Live edits included) if no pause came first.
  function armSaveDeadline() {
    if (editor.saveDeadlineTimer) return;
    editor.saveDeadlineTimer = setTimeout(() => {
      editor.saveDeadlineTimer = null;
      const note = state.currentNote;
      if (!note || !hasPendingEdits() || isLockedNotUnlocked(note)) return;
      triggerAutoSave(true).catch((err) => console.error('Auto-save failed:', err));
    }, AUTO_SAVE_MAX_WAIT_MS);
  }

  function clearSaveDeadline() {
    if (editor.saveDeadlineTimer) clearTimeout(editor.saveDeadlineTimer);
    editor.saveDeadlineTimer = null;
  }

  function hasPendingEdits() {
    return page.isLiveViewDirty?.() || !!state.saveTimeout || editor.unsaved;
  }

  // Typing that arrived while a switch was awaiting still belongs to the note
  // being left: start its save now, while the fields still hold its text.
  function saveLeftNoteNow(previous) {
    if (previous && hasPendingEdits() && !isLockedNotUnlocked(previous)) {
      triggerAutoSave(true).catch((err) => console.error('Auto-save failed:', err));
    }
  }

  // The one flush every switching path runs first: pending Live conversion,
  // then the pending save of the open note, and any save still under way.
  async function flushPendingEdits() {
    const editsPending = hasPendingEdits();
    if (state.currentNote && editsPending && !isLockedNotUnlocked(state.currentNote)) {
      await triggerAutoSave(true);
    } else if (editsPending) {
      page.dropPendingLiveSync?.();
      if (state.saveTimeout) clearTimeout(state.saveTimeout);
      state.saveTimeout = null;
      saveStored();
      page.setSaveStatus?.('saved');
    }
    if (editor.saveInFlight) await editor.saveInFlight.catch(() => undefined);
  }

  // ---- Storage files the engine could not read ----

  // No library is shown as if it were the user's and nothing can be typed
  // that cannot be stored: the message says what and where, and stays.
  function tellStoreUnreadable() {
    if (!has('QorStorage', 'storageFilesUnread') || !window.QorStorage.storageFilesUnread()) return false;
    if (editor.storeUnreadableToast && editor.storeUnreadableToast.isConnected) return true;
    const text = (folder) => 'Pendyx cannot read your saved notes and tasks: the web engine could not open its storage files'
      + (folder ? ' in ' + folder : ' in the data folder') + ' (they may be read-only, or their disk unavailable).'
      + ' Nothing is shown or saved meanwhile, so nothing is written over them. Make the files writable, then quit Pendyx'
      + ' from the tray and start it again.';
    editor.storeUnreadableToast = showToast(text(null), Infinity);
    page.dataFolderPath?.().then((folder) => {
      if (folder && editor.storeUnreadableToast) editor.storeUnreadableToast.textContent = text(folder);
    });
    page.setSaveStatus?.('unavailable');
    [els.noteTitleInput, els.previewNoteTitle, els.noteTextarea].forEach((field) => { if (field) field.readOnly = true; });
    if (els.previewContent) els.previewContent.setAttribute('contenteditable', 'false');
    return true;
  }

  // ---- Quitting with text not stored ----

  // Outside the store, which is what failed: kept for the next start if
  // the engine's storage takes it at all. Never a locked note's text.
  const KEPT_TEXT_KEY = 'pendyx_text_not_saved';

  function keepTextForNextStart() {
    const note = state.currentNote;
    if (!note || note.isLocked || !hasPendingEdits()) return false;
    const kept = { id: note.id, title: els.noteTitleInput ? els.noteTitleInput.value : note.title,
      content: page.currentNoteText?.() ?? note.content, keptAt: Date.now() };
    try {
      localStorage.setItem(KEPT_TEXT_KEY, JSON.stringify(kept));
      return true;
    } catch (err) {
      console.error('The text not saved could not be kept for the next start:', err);
      return false;
    }
  }

  function quitAnyway() {
    keepTextForNextStart();
    return page.invokeHost('exit_app');
  }

  // Quit while something typed is not stored: the user chooses. Keep
  // trying saves again at once (and later, as after any failure).
  function askBeforeQuit() {
    if (!has('QorModalsController', 'openConfirmModal')) return false;
    const note = state.currentNote;
    window.QorModalsController.openConfirmModal({
      title: 'Quit Pendyx?',
      text: 'What you typed' + (note ? ' in "' + (note.title || 'Untitled Note') + '"' : '')
        + ' is not saved: the disk is full or refuses writes.',
      subtext: note && note.isLocked
        ? 'Free some space and keep trying, or copy the text somewhere safe first: a locked note\'s text is not kept anywhere else.'
        : 'Free some space and keep trying, or copy the text somewhere safe. If you quit anyway, Pendyx tries to keep the text and offers it at the next start.',
      confirmText: 'Quit anyway',
      cancelText: 'Keep trying',
      isDanger: true,
      onConfirm: () => quitAnyway().catch((err) => console.error('Quitting failed:', err)),
      onCancel: () => {
        if (state.currentNote && hasPendingEdits()) triggerAutoSave(true).catch((err) => console.error('Auto-save failed:', err));
      },
    });
    return true;
  }

  // What the last run could not store, offered as a note of its own (the
  // note it came from may have changed since); dropped once it is stored
  // or declined, and at once when the note holds it after all.
  async function offerKeptText() {
    let kept = null;
    try { kept = JSON.parse(localStorage.getItem(KEPT_TEXT_KEY) || 'null'); } catch (_) { kept = null; }
    if (!kept || typeof kept.content !== 'string') {
      try { localStorage.removeItem(KEPT_TEXT_KEY); } catch (_) { /* nothing kept */ }
      return;
    }
    const drop = () => { try { localStorage.removeItem(KEPT_TEXT_KEY); } catch (_) { /* gone */ } };
    const notes = has('QorStorage', 'getNotes') ? await window.QorStorage.getNotes() : [];
    const from = (Array.isArray(notes) ? notes : []).find((n) => sameId(n.id, kept.id));
    if (from && !from.isLocked && from.content === kept.content) { drop(); return; }
    if (!has('QorModalsController', 'openConfirmModal')) return;
    const title = kept.title || 'Untitled Note';
    window.QorModalsController.openConfirmModal({
      title: 'Text kept from the last time',
      text: 'When Pendyx last quit, what you had typed in "' + title + '" was not saved. It was kept.',
      subtext: 'Restore it as a new note; the note it came from stays as it is.',
      confirmText: 'Restore as a new note',
      cancelText: 'Discard',
      isDanger: false,
      onConfirm: async () => {
        const note = await window.QorStorage.saveNote({ title: title + ' (recovered)', content: kept.content,
          folderId: from ? from.folderId : undefined, folder: from ? from.folder : undefined });
        if (!note || !(await notesPersisted())) {
          showToast('The kept text could not be stored yet; it is offered again at the next start.', STORAGE_WARNING_MS);
          return;
        }
        drop();
        await loadActiveNote(note);
        showToast('Restored as "' + note.title + '"');
      },
      onCancel: drop,
    });
  }

  async function resolveNoteToOpen(given) {
    if (given) return given;
    if (!has('QorStorage', 'getNotes')) return null;
    const [activeId, notes] = await Promise.all([
      callModuleReported('QorStorage', 'getActiveNoteId', VIEW_CONTEXT),
      window.QorStorage.getNotes(),
    ]);
    const list = Array.isArray(notes) ? notes : [];
    return list.find((n) => sameId(n.id, activeId)) || list[0] || null;
  }

  function takeFocusFrom(...elements) {
    for (const el of elements) {
      if (el && (document.activeElement === el || el.contains(document.activeElement))) el.blur();
    }
  }

  function fillEditorFrom(note, changed) {
    const title = note.title || '';
    if (els.noteTitleInput && (changed || document.activeElement !== els.noteTitleInput)) els.noteTitleInput.value = title;
    if (els.previewNoteTitle && (changed || document.activeElement !== els.previewNoteTitle)) els.previewNoteTitle.value = title;
    if (isLockedNotUnlocked(note)) {
      if (els.noteTextarea) els.noteTextarea.value = '';
      if (els.previewContent) els.previewContent.textContent = '';
      takeFocusFrom(els.noteTextarea, els.previewContent);
    } else if (els.noteTextarea && (changed || document.activeElement !== els.noteTextarea)) {
      els.noteTextarea.value = note.isLocked
        ? (callModule('QorVaultEngine', 'getDecryptedContent', note.id) || '')
        : (note.content || '');
    }
  }

  function isFocusInLivePane() {
    return page.isFocusInLive?.() || (!!els.previewNoteTitle && document.activeElement === els.previewNoteTitle);
  }

  function scrollPanesToTop() {
    editor.lastScrollRatio = 0;
    if (els.noteTextarea) els.noteTextarea.scrollTop = 0;
    if (els.previewContent) els.previewContent.scrollTop = 0;
  }

  // Whether leaving previous for next locks it again: a locked note left
  // under "Immediately" (the setting read when it applies).
  async function locksWhenLeft(previous, next) {
    if (!previous || !previous.isLocked || !window.QorVaultEngine) return false;
    if (next && sameId(previous.id, next.id)) return false;
    const s = await getSettingsSafe();
    return s.vaultAutoLockTimeout === 'immediate';
  }

  // Every way out of the open note ends here: typing not saved yet is saved
  // (the save reads the fields now), then the note is locked again.
  function leaveNote(previous, lockIt) {
    saveLeftNoteNow(previous);
    if (lockIt && previous) callModule('QorVaultEngine', 'lockNoteNow', previous.id);
  }

  async function loadActiveNote(givenNote) {
    const seq = ++editor.loadSeq;
    let note = await resolveNoteToOpen(givenNote);
    const previous = state.currentNote;
    const switching = !!previous && (!note || !sameId(previous.id, note.id));
    if (switching) await flushPendingEdits();
    if (seq !== editor.loadSeq) return;
    const lockLeft = await locksWhenLeft(previous, note);
    if (!note && has('QorStorage', 'saveNote')) note = await window.QorStorage.saveNote({ title: 'New Note', content: '' });
    if (seq !== editor.loadSeq || !note) return;
    openNoteInEditor(note, previous, lockLeft);
    await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
    await renderNotesList();
    await showBreadcrumbs(note);
    await page.updateDesktopTabs?.();
  }

  // Everything that puts a note into the editor runs in one go, so no input or
  // timer can act between the state and the fields.
  function openNoteInEditor(note, previous, lockLeft) {
    const changed = !previous || !sameId(previous.id, note.id);
    if (changed) leaveNote(previous, lockLeft);
    page.cancelSplitRender?.();
    state.currentNote = note;
    updateNoteLockUI(note);
    const lockedView = isLockedNotUnlocked(note);
    const lockFlipped = !changed && lockedView !== editor.shownLocked;
    editor.shownLocked = lockedView;
    if (changed || lockFlipped) {
      page.dropPendingLiveSync?.();
      page.cancelRawBurst?.();
    }
    fillEditorFrom(note, changed || lockFlipped);
    page.updateStats?.();
    if (changed || lockFlipped) {
      page.forgetTagMemo?.();
      page.forgetEditorCaret?.();
      page.initNoteHistory?.();
      scrollPanesToTop();
    }
    if (!lockedView && state.currentEditorMode !== 'edit' && (changed || lockFlipped || !isFocusInLivePane())) {
      page.renderPreview?.();
      if (changed || lockFlipped) page.initLiveHistory?.();
    }
    page.updateMetadataStrip?.();
    page.updateUndoRedoUI?.();
    if (changed && state.isTypewriterActive) nextFrame(page.updateTypewriterScroll);
  }

  // Shows a freshly created note: both titles empty so the placeholder shows.
  async function showNewNote(note, title, content) {
    const previous = state.currentNote;
    const lockLeft = await locksWhenLeft(previous, note);
    leaveNote(state.currentNote, lockLeft && state.currentNote === previous);
    page.cancelSplitRender?.();
    page.dropPendingLiveSync?.();
    state.currentNote = note;
    editor.shownLocked = false;
    if (els.noteTitleInput) els.noteTitleInput.value = title;
    if (els.previewNoteTitle) els.previewNoteTitle.value = title;
    if (els.noteTextarea) els.noteTextarea.value = content;
    if (els.previewContent) els.previewContent.textContent = '';
    updateNoteLockUI(note);
    page.forgetTagMemo?.();
    page.initNoteHistory?.();
    scrollPanesToTop();
    page.updateStats?.();
    renderNotesList();
    if (state.currentEditorMode !== 'edit') {
      page.renderPreview?.();
      page.initLiveHistory?.();
    }
  }

  function focusTitleField() {
    const field = state.currentEditorMode === 'preview' ? els.previewNoteTitle : els.noteTitleInput;
    if (field) field.focus();
  }

  async function chooseNewNoteFolder() {
    const open = state.currentNote;
    const inTrash = !!open && open.folderId === 'trash';
    let folderId = open && open.folderId && !inTrash ? open.folderId : 'general';
    let folder = open && open.folder && !inTrash ? open.folder : 'General';
    let folders = [];
    if (folderId !== 'general' && has('QorStorage', 'getFolders')) {
      try {
        folders = (await window.QorStorage.getFolders()) || [];
        const found = folders.find((f) => sameId(f.id, folderId));
        if (found) folder = found.name;
        else { folderId = 'general'; folder = 'General'; }
      } catch (_) { /* keep the choice */ }
    }
    return { folderId, folder, folders };
  }

  function leaveTasksViewForNewNote() {
    if (!page.isTasksViewActive?.()) return;
    page.switchView?.('notes', false);
    page.applyEditorMode?.(state.lastNoteMode, false);
    saveSettings({ activeView: 'notes', editorMode: state.lastNoteMode });
  }

  async function createNoteAndShow(record, folders, toast) {
    if (!has('QorStorage', 'saveNote')) return null;
    const note = await window.QorStorage.saveNote(record);
    if (!note) return null;
    await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
    await showNewNote(note, '', '');
    if (folders) updateBreadcrumbs(note, folders);
    else showBreadcrumbs(note);
    page.updateDesktopTabs?.();
    focusTitleField();
    showToast(toast);
    return note;
  }

  async function createNewNote() {
    leaveTasksViewForNewNote();
    await flushPendingEdits();
    const { folderId, folder, folders } = await chooseNewNoteFolder();
    return createNoteAndShow({ title: 'Untitled Note', content: '', folderId, folder }, folders, 'New note created');
  }

  async function createNewNoteInFolder(folderId, folderName) {
    leaveTasksViewForNewNote();
    await flushPendingEdits();
    const folder = folderName || 'General';
    return createNoteAndShow({ title: 'Untitled Note', content: '', folderId: folderId || 'general', folder }, null,
      'New note created in ' + folder);
  }

  async function onApplyTemplate(template) {
    if (!has('QorStorage', 'createNoteFromTemplate')) return;
    await flushPendingEdits();
    const note = await window.QorStorage.createNoteFromTemplate(template && template.id);
    if (!note) return;
    await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
    await showNewNote(note, note.title || '', note.content || '');
    page.updateDesktopTabs?.();
    focusTitleField();
    showToast('Created from ' + ((template && template.title) || '') + ' template 📋');
  }

  function onNoteMoved(noteId, folderId, folderName) {
    const note = state.currentNote;
    if (!note || !sameId(note.id, noteId)) return;
    note.folderId = folderId;
    note.folder = folderName;
    showBreadcrumbs(note);
  }

  async function promptDeleteNote(note) {
    await flushPendingEdits();
    return callModule('QorModalsController', 'promptDeleteNote', note, {
      showToast,
      onDeleted: async () => {
        await loadActiveNote();
        await renderNotesList();
        await updateTrashBadge();
      },
    });
  }

  const RESTORE_PULSE_DELAY_MS = 150;
  const RESTORE_PULSE_MS = 2500;

  // Opens the chain of folders above folderId; answers whether any was closed.
  function expandFolderChain(folderId, folders) {
    const collapsed = state.collapsedFolderIds;
    const passed = new Set();
    let removed = false;
    let id = folderId || 'general';
    while (id && !passed.has(id)) {
      passed.add(id);
      if (collapsed.delete(id)) removed = true;
      const folder = folders.find((f) => f && sameId(f.id, id));
      id = folder ? folder.parentId : null;
    }
    return removed;
  }

  function pulseRestoredCard(noteId) {
    // The list view draws only the cards near the view: the controller brings the card in.
    const card = window.QorNotesController ? window.QorNotesController.revealNote(noteId) : null;
    if (!card) return;
    if (typeof card.scrollIntoView === 'function') card.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
    card.classList.remove('just-restored-pulse');
    void card.offsetWidth;
    card.classList.add('just-restored-pulse');
    afterDelay(() => card.classList.remove('just-restored-pulse'), RESTORE_PULSE_MS);
  }

  async function onRestoreNote(noteId, note) {
    await flushPendingEdits();
    if (page.isTasksViewActive?.()) page.switchView?.('notes', false);
    if (page.isSidebarCollapsed?.()) page.setSidebarCollapsed?.(false, false);
    const search = byId('search-input');
    if (search) search.value = '';
    const clear = byId('search-clear');
    if (clear) clear.classList.add('hidden');
    state.activeTagFilter = 'all';
    const restored = note || ((await callModuleReported('QorStorage', 'getNotes')) || []).find((n) => sameId(n.id, noteId));
    if (!restored) return;
    const folders = (await callModuleReported('QorStorage', 'getFolders')) || [];
    if (expandFolderChain(restored.folderId, Array.isArray(folders) ? folders : [])) {
      saveSettings({ collapsedFolderIds: Array.from(state.collapsedFolderIds) });
    }
    await loadActiveNote(restored);
    await renderNotesList();
    afterDelay(() => pulseRestoredCard(restored.id), RESTORE_PULSE_DELAY_MS);
  }

  function handleEditorInput() {
    page.pushHistorySnapshot?.(false);
    triggerAutoSave(false);
    page.scheduleStats?.();
    if (state.currentEditorMode === 'split' && !page.isFocusInLive?.()) page.scheduleSplitRender?.();
    if (state.currentEditorMode === 'split') page.syncScroll?.('editor');
  }

  function onRawTitleInput() {
    if (els.previewNoteTitle) els.previewNoteTitle.value = els.noteTitleInput.value;
    page.pushHistorySnapshot?.(false);
    triggerAutoSave(false);
    if (state.currentNote) updateBreadcrumbs(Object.assign({}, state.currentNote, { title: els.noteTitleInput.value }));
  }

  function onLiveTitleInput() {
    if (els.noteTitleInput) els.noteTitleInput.value = els.previewNoteTitle.value;
    page.pushHistorySnapshot?.(false);
    page.pushLiveSnapshot?.(false);
    triggerAutoSave(false);
    page.scheduleStats?.();
    if (state.currentNote) updateBreadcrumbs(Object.assign({}, state.currentNote, { title: els.previewNoteTitle.value }));
  }

  // A paste that would take the note past what it can hold is refused
  // whole, before either editor sees it: the note stays as it was.
  function refuseOversizedPaste(e) {
    const store = window.QorStorage;
    const ta = els.noteTextarea;
    const data = e.clipboardData;
    if (!store || !store.MAX_TEXT_LENGTH || !data || !ta || !e.target || !e.target.nodeType) return;
    const inRaw = e.target === ta;
    if (!inRaw && !(els.previewContent && els.previewContent.contains(e.target))) return;
    const selected = inRaw ? ta.selectionEnd - ta.selectionStart : String(window.getSelection() || '').length;
    const after = ta.value.length - selected + data.getData('text/plain').length;
    if (after <= store.MAX_TEXT_LENGTH) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    showToast('The paste was not added: the note would hold ' + store.tooLongText(after) + '.', STORAGE_WARNING_MS);
  }

  function setupEditorInputs() {
    document.addEventListener('paste', refuseOversizedPaste, true);
    if (els.noteTitleInput) els.noteTitleInput.addEventListener('input', onRawTitleInput);
    if (els.previewNoteTitle) els.previewNoteTitle.addEventListener('input', onLiveTitleInput);
    const ta = els.noteTextarea;
    if (ta) {
      ta.addEventListener('beforeinput', (e) => { if (page.endsWord?.(e, !!editor.raw.burstTimer)) page.endRawBurst?.(); });
      ta.addEventListener('input', handleEditorInput);
      ta.addEventListener('click', page.updateSnapshotPositions);
      ta.addEventListener('focus', page.updateSnapshotPositions);
      ta.addEventListener('focus', page.updateUndoRedoUI);
      ta.addEventListener('keyup', page.updateSnapshotPositions);
      ta.addEventListener('keydown', (e) => {
        if (!e.ctrlKey && !e.metaKey && !e.altKey && !editor.raw.burstTimer) page.updateSnapshotPositions?.();
      });
    }
    document.addEventListener('selectionchange', () => {
      const active = document.activeElement;
      if (active === ta || page.isFocusInLive?.()) page.updateSnapshotPositions?.();
    });
  }

  Object.assign(page, { triggerAutoSave, armSaveDeadline, hasPendingEdits, flushPendingEdits, loadActiveNote,
    createNewNote, createNewNoteInFolder, onApplyTemplate, onNoteMoved, promptDeleteNote, onRestoreNote,
    handleEditorInput, setupEditorInputs, keepTextForNextStart, askBeforeQuit, offerKeptText, tellStoreUnreadable });
})();
