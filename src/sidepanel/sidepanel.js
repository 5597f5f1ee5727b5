// Page controller: the last script of the page. It wires each module with an
// elements record and a callbacks record, runs the start-up steps once the
// document is parsed and saves before the page is hidden or left. The
// concerns it starts live in the files before it (see QorPage in page.js).
(function () {
  'use strict';

  const page = window.QorPage;
  const { VIEW_CONTEXT, has, callModule, reportFailure, storeWrite, sameId, initialWorkspaceState, state, editor, els,
    lookUpElements, showToast, showStorageWarning, openExternalUrl, onDocumentLinkClick, getSettingsSafe,
    renderNotesList, updateTrashBadge, openCustomLinkModal } = page;

  // =====================================================================
  // Active-note context
  // =====================================================================

  // The store's calls that name no view context use the page's.
  function bindActiveNoteContext() {
    callModule('QorStorage', 'setViewContext', VIEW_CONTEXT);
  }

  // =====================================================================
  // Page hidden, unload and quit
  // =====================================================================

  async function onVisibilityChange() {
    if (document.visibilityState !== 'hidden') return;
    await page.flushPendingEdits?.().catch(reportFailure('Saving the hidden page', true));
    const s = await getSettingsSafe();
    if (s.vaultAutoLockTimeout === 'immediate') callModule('QorVaultEngine', 'lockAllNotesNow');
  }

  // On unload nothing can be awaited: convert and start the save at once so
  // its store write is queued before the page goes.
  function flushOnUnload() {
    if (!state.currentNote) return;
    if (page.hasPendingEdits?.()) page.triggerAutoSave?.(true).catch(reportFailure('Saving before unload', true));
  }

  function setupUnloadFlush() {
    window.addEventListener('pagehide', flushOnUnload);
    window.addEventListener('beforeunload', flushOnUnload);
  }

  // The native host calls this before it quits from the tray. The store
  // answers a save of a large library before its disk write, so wait for it.
  // Answers whether everything reached the disk.
  window.pendyxFlushPending = async function () {
    const flushed = await page.flushPendingEdits?.().then(() => !editor.unsaved, (err) => {
      reportFailure('Saving the open note', true)(err);
      return false;
    });
    const persisted = await storeWrite('whenPersisted');
    return flushed && persisted !== false;
  };

  // Keys the program has received may still be on their way: the engine
  // hands the page one key once it has handled the one before, and the
  // host's call overtakes them. Taken in until none has come for a moment,
  // within the host's time-out: the user's Quit waits longer than a stop of
  // the system's.
  const KEYS_QUIET_MS = 120;
  const KEYS_WAIT_MAX_MS = { asked: 3000, system: 1000 };

  function keysTakenIn(waitMax) {
    return new Promise((resolve) => {
      const started = performance.now();
      let last = started;
      const seen = () => { last = performance.now(); };
      const events = ['keydown', 'beforeinput', 'input'];
      events.forEach((type) => window.addEventListener(type, seen, true));
      const check = () => {
        const now = performance.now();
        if (now - last < KEYS_QUIET_MS && now - started < waitMax) {
          setTimeout(check, KEYS_QUIET_MS - (now - last));
          return;
        }
        events.forEach((type) => window.removeEventListener(type, seen, true));
        resolve();
      };
      setTimeout(check, KEYS_QUIET_MS);
    });
  }

  // The host's quit: the keys still coming, then the flush. Answers "stay"
  // when the user is asked first (an edit is not stored and the quit may
  // be asked about); the user's answer quits or keeps trying.
  window.pendyxPrepareQuit = async function (mayAsk) {
    // Storage files not read: nothing could be typed, and nothing may be written.
    if (callModule('QorStorage', 'storageFilesUnread')) return 'quit';
    await keysTakenIn(mayAsk ? KEYS_WAIT_MAX_MS.asked : KEYS_WAIT_MAX_MS.system);
    // A save that failed before is not tried at length here: the host's
    // time-out would end the program before the question is asked.
    const stored = editor.unsaved && mayAsk ? false : await window.pendyxFlushPending();
    if (stored) return 'quit';
    if (mayAsk && page.askBeforeQuit?.()) return 'stay';
    page.keepTextForNextStart?.();
    return 'quit';
  };

  // The host cleans the engine's files of deleted text (what a note said
  // before it was locked) at each quit and start; one it could not clean is
  // told once a start, with where it is.
  const CLEANUP_NOTICE_MS = 20000;

  async function tellStorageLeftUncleaned() {
    const folderState = await page.dataFolderState?.();
    const left = folderState && Array.isArray(folderState.storageLeftUncleaned) ? folderState.storageLeftUncleaned : [];
    if (!left.length) return;
    const where = typeof folderState.folder === 'string' && folderState.folder ? ' in ' + folderState.folder : '';
    showToast('Pendyx could not finish cleaning its storage files (' + left.join(', ') + where + '): they may still'
      + ' hold text from before a note was locked. This is done at the next start or quit once the disk has free space.',
    CLEANUP_NOTICE_MS);
  }

  // =====================================================================
  // Module wiring
  // =====================================================================

  const getCurrentNote = () => state.currentNote;
  // Modules refresh the open note's record here; another note opens the one
  // way, which saves the note left and applies the lock rules.
  const setCurrentNote = (note) => {
    if (note && !(state.currentNote && sameId(state.currentNote.id, note.id))) return page.loadActiveNote?.(note);
    state.currentNote = note || null;
    return undefined;
  };
  const getEditorMode = () => state.currentEditorMode;

  function setTypewriterActive(on) {
    state.isTypewriterActive = !!on;
    page.applyTypewriterClasses?.();
  }

  function editorCallbacks() {
    return {
      getEditorMode, getCurrentNote, setCurrentNote,
      isTypewriterActive: () => state.isTypewriterActive,
      setTypewriterActive,
      isFocusDimmingActive: () => state.isFocusDimmingActive,
      triggerAutoSave: page.triggerAutoSave, pushHistorySnapshot: page.pushHistorySnapshot,
      pushLiveSnapshot: page.pushLiveSnapshot, syncPreviewToMarkdown: page.syncPreviewToMarkdown,
      renderPreview: page.renderPreview, updateStats: page.updateStats,
      showToast, loadActiveNote: page.loadActiveNote, promptDeleteNote: page.promptDeleteNote,
      bindPreviewCheckboxes: page.bindPreviewCheckboxes, renderTasks: page.renderTasks, syncScroll: page.syncScroll,
      switchView: page.switchView,
      applyEditorMode: page.applyEditorMode, initNoteHistory: page.initNoteHistory, renderNotesList,
      handleUndo: page.handleUndo, handleRedo: page.handleRedo, getActiveTitle: page.getActiveTitle,
      flushPendingEdits: page.flushPendingEdits, openExternalUrl, getNoteText: page.currentNoteText,
    };
  }

  function editorElements() {
    return {
      noteTitleInput: els.noteTitleInput,
      previewNoteTitle: els.previewNoteTitle,
      noteTextarea: els.noteTextarea,
      previewContent: els.previewContent,
      editPane: els.editPane,
      previewPane: els.previewPane,
      editorBodyContainer: els.editorBodyContainer,
      viewEditor: els.viewEditor,
      toolUndo: els.toolUndo,
      toolRedo: els.toolRedo,
      btnToggleTypewriter: els.btnToggleTypewriter,
      btnModeEdit: els.btnModeEdit,
      btnModeSplit: els.btnModeSplit,
      btnModePreview: els.btnModePreview,
    };
  }

  function setupEditorUIModules() {
    const C = 'QorEditorUIController';
    if (!window[C]) return;
    const cb = editorCallbacks();
    callModule(C, 'initEditorToolbar', editorElements(), cb);
    callModule(C, 'initExportModal', editorElements(), {
      getCurrentNote, showToast, renderTasks: page.renderTasks, getActiveTitle: page.getActiveTitle,
      getNoteText: page.currentNoteText,
    });
    callModule(C, 'initImportModal', editorElements(), {
      getCurrentNote, setCurrentNote, showToast, switchView: page.switchView, applyEditorMode: page.applyEditorMode,
      initNoteHistory: page.initNoteHistory, renderNotesList,
      renderPreview: page.renderPreview, updateStats: page.updateStats, loadActiveNote: page.loadActiveNote,
    });
    callModule(C, 'initSelectionBubble', { previewContent: els.previewContent, openCustomLinkModal });
    callModule(C, 'initFullWidthToggle', { viewEditor: els.viewEditor });
    if (window.QorVaultEngine) {
      callModule('QorVaultUI', 'initVaultUI', { editPane: els.editPane, previewPane: els.previewPane }, {
        getCurrentNote, setCurrentNote, getEditorMode, showToast, loadActiveNote: page.loadActiveNote,
        renderNotesList, triggerAutoSave: page.triggerAutoSave,
        closeMoreMenu: () => callModule(C, 'closeNoteMoreMenu'),
        flushPendingEdits: page.flushPendingEdits,
      });
      if (has('QorVaultEngine', 'startAutoLockMonitor') && has('QorStorage', 'getSettings')) {
        window.QorVaultEngine.startAutoLockMonitor(window.QorStorage.getSettings);
      }
    }
  }

  function setupNotesLibrary() {
    if (els.btnNewNote) els.btnNewNote.addEventListener('click', () => { page.createNewNote?.(); });
    callModule('QorModalsController', 'initTemplatesModal', { btnTemplates: els.btnTemplates }, {
      getCurrentNote, onApplyTemplate: page.onApplyTemplate, showToast, getActiveTitle: page.getActiveTitle,
      getNoteText: page.currentNoteText,
    });
    callModule('QorNotesController', 'initNotesList', {}, {
      loadActiveNote: page.loadActiveNote, promptDeleteNote: page.promptDeleteNote, showToast, updateTrashBadge,
      flushPendingEdits: page.flushPendingEdits,
      onCreateNewNoteInFolder: page.createNewNoteInFolder,
      onNoteMoved: page.onNoteMoved, getCurrentNote, setCurrentNote,
      getViewMode: () => state.currentViewMode,
      setViewMode: (m) => { state.currentViewMode = m; },
      getSortOrder: () => state.currentSortOrder,
      setSortOrder: (o) => { state.currentSortOrder = o; },
      getActiveTagFilter: () => state.activeTagFilter,
      setActiveTagFilter: (t) => { state.activeTagFilter = t; },
      getCollapsedFolderIds: () => state.collapsedFolderIds,
      setCollapsedFolderIds: (ids) => { state.collapsedFolderIds = ids instanceof Set ? ids : new Set(ids || []); },
      ensureSidebarOpen: () => { if (page.isSidebarCollapsed?.()) page.setSidebarCollapsed?.(false, true); },
      ensureNotesViewActive: () => { if (page.isTasksViewActive?.()) page.switchView?.('notes', true); },
    });
  }

  function setupPreferencesAndServices() {
    document.addEventListener('visibilitychange', onVisibilityChange);
    document.addEventListener('click', onDocumentLinkClick);
    if (has('QorStorage', 'setWarningHandler')) window.QorStorage.setWarningHandler(showStorageWarning);
    page.setupBackups?.();
    page.setupPreferencesDialog?.();
  }

  // =====================================================================
  // Globals for modules that cannot take them in a record
  // =====================================================================

  window.openCustomLinkModal = openCustomLinkModal;

  // =====================================================================
  // Start-up
  // =====================================================================

  // Runs one start-up step; a failing module must not stop the page.
  function step(name, fn) {
    if (typeof fn !== 'function') return;
    try {
      fn();
    } catch (err) {
      console.error('Start-up step failed: ' + name, err);
    }
  }

  async function startWorkspace() {
    step('active-note context', bindActiveNoteContext);
    step('elements', () => { lookUpElements(); Object.assign(state, initialWorkspaceState()); });
    step('layout', page.setupLayout);
    step('editor modes', page.setupEditorModes);
    step('histories', page.setupHistories);
    step('live view', page.setupLiveViewListeners);
    step('editor inputs', page.setupEditorInputs);
    step('writing aids', page.setupWritingAids);
    step('editor modules', setupEditorUIModules);
    step('notes library', setupNotesLibrary);
    step('tasks view', page.setupTasksView);
    step('preferences and services', setupPreferencesAndServices);
    step('dialogs and menus', page.setupDialogsAndMenus);
    step('keys', page.setupKeys);
    step('unload flush', setupUnloadFlush);
    step('alarms', page.setupAlarms);
    step('title bar', page.setupDesktopTitlebar);
    step('workspace layout', page.setupDesktopWorkspace);
    try {
      await page.loadAppearance?.({ listDrawnAfter: true });
      await page.loadActiveNote?.();
      await updateTrashBadge();
      await page.decodeIcons?.();
    } catch (err) {
      console.error('Start-up failed:', err);
    } finally {
      // The host maps its window once the stored theme and the open note are
      // drawn, so the first frame shows them.
      document.documentElement.setAttribute('data-started', '');
      document.dispatchEvent(new Event('workspace-started'));
    }
    // After the first frame: what the last run left for the user to decide.
    if (page.tellStoreUnreadable?.()) return;
    await page.offerKeptText?.().catch(reportFailure('Offering the text kept from the last run'));
    await tellStorageLeftUncleaned().catch(reportFailure('Telling of the storage clean-up'));
  }

  // Once: a second start would wire every listener and subscription twice.
  document.addEventListener('DOMContentLoaded', startWorkspace, { once: true });
})();
