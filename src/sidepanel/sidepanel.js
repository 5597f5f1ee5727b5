// Page controller: the last script of the page. It starts the workspace once
// the document is parsed, holds the state every page operation shares and
// wires each module with an elements record and a callbacks record. It
// publishes no module object of its own.
(function () {
  'use strict';

  // =====================================================================
  // Module presence and the host bridge
  // =====================================================================

  const VIEW_CONTEXT = 'sidepanel';

  function has(moduleName, op) {
    const m = window[moduleName];
    return !!m && typeof m[op] === 'function';
  }

  // Calls a module operation when it exists; answers undefined otherwise.
  function callModule(moduleName, op, ...args) {
    return has(moduleName, op) ? window[moduleName][op](...args) : undefined;
  }

  // What a present module threw or rejected is reported, never taken for an
  // absent module. mayLoseChanges: the user's change may not be stored, so
  // the storage warning shows too.
  function reportFailure(what, mayLoseChanges) {
    return (err) => {
      console.error(what + ' failed:', err);
      if (mayLoseChanges) showStorageWarning();
      return undefined;
    };
  }

  function reportedCall(moduleName, op, args, mayLoseChanges) {
    return new Promise((resolve) => resolve(callModule(moduleName, op, ...args)))
      .catch(reportFailure(moduleName + '.' + op, mayLoseChanges));
  }

  // Same as callModule, always as a promise; a failure is reported and
  // answers undefined (for thin wrappers).
  function callModuleReported(moduleName, op, ...args) {
    return reportedCall(moduleName, op, args, false);
  }

  function isHostBridgePresent() {
    const bridge = window.__PENDYX__;
    return !!bridge && typeof bridge.invoke === 'function';
  }

  const isDesktopRuntime = !!(window.__PENDYX__ || window.__PENDYX_INTERNALS__);

  function invokeHost(cmd, args) {
    if (!isHostBridgePresent()) return Promise.reject(new Error('No host bridge'));
    try {
      return Promise.resolve(args === undefined ? window.__PENDYX__.invoke(cmd) : window.__PENDYX__.invoke(cmd, args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function byId(id) {
    return document.getElementById(id);
  }

  // Frame and timer handles are tagged, so cancelling one never clears an
  // unrelated timer that happens to share its number.
  function nextFrame(fn) {
    if (typeof window.requestAnimationFrame === 'function') return { frame: window.requestAnimationFrame(fn) };
    return { timer: setTimeout(fn, 16) };
  }

  function later(fn, ms) {
    return { timer: setTimeout(fn, ms) };
  }

  function cancelScheduled(handle) {
    if (!handle) return;
    if (handle.frame !== undefined) window.cancelAnimationFrame(handle.frame);
    if (handle.timer !== undefined) clearTimeout(handle.timer);
  }

  function sameId(a, b) {
    return a != null && b != null && String(a) === String(b);
  }

  // =====================================================================
  // Workspace state
  // =====================================================================

  function initialWorkspaceState() {
    return {
      currentNote: null,
      currentEditorMode: 'edit',
      lastNoteMode: 'edit',
      isLiveDirty: false,
      saveTimeout: null,
      isTypewriterActive: false,
      isFocusDimmingActive: false,
      activeTagFilter: 'all',
      currentViewMode: 'list',
      currentSortOrder: 'date-desc',
      collapsedFolderIds: new Set(),
      currentTagDisplayMode: 'wrap',
      isNotesListDirty: false,
      activeTaskFilter: 'all',
      currentTaskSortOrder: 'manual',
      currentTaskFilterChoice: 'all',
      currentTaskScope: 'all',
      pendingTabClip: null,
      pendingDueDate: null,
      pendingDueTime: null,
      pendingHasAlarm: false,
      pendingPriority: null,
    };
  }

  const state = initialWorkspaceState();

  // Editor-internal state (histories, scroll coupling, pending work).
  const editor = {
    liveHistory: null,
    raw: { undo: [], redo: [], last: null, burstTimer: null },
    liveSyncTimer: null,
    saveInFlight: null,
    splitRenderFrame: null,
    lastScrollRatio: 0,
    isRestoring: false,
    restoreTimers: [],
    rawScrolling: false,
    liveScrolling: false,
    couplingTimer: null,
    resizeTimer: null,
    shownLocked: false,
    loadSeq: 0,
    tagMemo: { raw: null, preview: null },
  };

  const RAW_HISTORY_LIMIT = 50;
  const RAW_BURST_MS = 600;
  const LIVE_HISTORY_LIMIT = 80;
  const LIVE_BURST_MS = 350;
  const AUTO_SAVE_MS = 400;
  const LIVE_SYNC_MS = 250;
  const TOAST_MS = 2500;
  const METADATA_REFRESH_MS = 60000;
  const EDITOR_MODES = ['edit', 'split', 'preview'];

  // =====================================================================
  // Elements
  // =====================================================================

  const els = {};

  function lookUpElements() {
    Object.assign(els, {
      toastContainer: byId('toast-container'),
      // header and layout
      tabBtnNotes: byId('tab-btn-notes'),
      tabBtnTasks: byId('tab-btn-tasks'),
      viewNotes: byId('view-notes'),
      viewTasks: byId('view-tasks'),
      headerCenterTitle: byId('desktop-header-center-title'),
      btnToggleSidebar: byId('btn-toggle-sidebar'),
      btnCommandPalette: byId('btn-command-palette'),
      btnNewNote: byId('btn-new-note'),
      btnTemplates: byId('btn-templates'),
      btnOpenSettings: byId('btn-open-settings'),
      sidebar: byId('sidebar'),
      sidebarResizer: byId('sidebar-resizer'),
      btnCollapseSidebar: byId('btn-collapse-sidebar'),
      btnExpandSidebar: byId('btn-expand-sidebar'),
      dividerExpandSidebar: byId('divider-expand-sidebar'),
      // editor
      viewEditor: byId('view-editor'),
      noteTitleInput: byId('note-title-input'),
      previewNoteTitle: byId('preview-note-title'),
      noteTextarea: byId('note-textarea'),
      previewContent: byId('preview-content'),
      editPane: byId('edit-pane'),
      previewPane: byId('preview-pane'),
      splitDivider: byId('split-divider'),
      editorBodyContainer: document.querySelector('.editor-body-container'),
      btnModeEdit: byId('btn-mode-edit'),
      btnModeSplit: byId('btn-mode-split'),
      btnModePreview: byId('btn-mode-preview'),
      btnToggleTypewriter: byId('btn-toggle-typewriter'),
      toolUndo: byId('tool-undo'),
      toolRedo: byId('tool-redo'),
      saveDot: byId('save-dot'),
      saveText: byId('save-text'),
      statWords: byId('stat-words'),
      statChars: byId('stat-chars'),
      statReadTime: byId('stat-read-time'),
      noteMetaDate: byId('note-meta-date'),
      previewMetaDate: byId('preview-meta-date'),
      noteMetaTags: byId('note-meta-tags'),
      previewMetaTags: byId('preview-meta-tags'),
    });
  }

  // =====================================================================
  // Toasts
  // =====================================================================

  function showToast(message) {
    const container = els.toastContainer || byId('toast-container');
    if (!container) return;
    const item = document.createElement('div');
    item.className = 'toast-item';
    item.textContent = String(message == null ? '' : message);
    container.appendChild(item);
    setTimeout(() => item.remove(), TOAST_MS);
  }

  const STORAGE_WARNING = 'Storage is full or unavailable — recent changes may not be saved';
  let lastStorageWarningAt = -Infinity;

  // The store may warn on every write that lands in memory only; one toast
  // every few seconds is enough.
  function showStorageWarning() {
    const now = Date.now();
    if (now - lastStorageWarningAt < 10000) return;
    lastStorageWarningAt = now;
    showToast(STORAGE_WARNING);
  }

  // =====================================================================
  // External links
  // =====================================================================

  const EXTERNAL_LINK = /^(https?:\/\/|mailto:)/i;

  function openInNewWindow(url) {
    try { window.open(url, '_blank', 'noopener,noreferrer'); } catch (_) { /* blocked */ }
  }

  function openExternalUrl(url) {
    if (!isHostBridgePresent()) {
      openInNewWindow(url);
      return Promise.resolve();
    }
    return invokeHost('open_external_url', { url }).then(() => undefined, () => openInNewWindow(url));
  }

  // Anchors come from user data (notes, task links): only http(s) and mailto
  // leave the page, through the system browser; nothing else may navigate it.
  function onDocumentLinkClick(event) {
    const start = event.target && event.target.nodeType === 1 ? event.target : event.target && event.target.parentElement;
    const anchor = start && typeof start.closest === 'function' ? start.closest('a') : null;
    if (!anchor) return;
    const href = (anchor.getAttribute('href') || '').trim();
    if (href === '' || href.startsWith('#')) return;
    if (anchor.classList.contains('md-link')) {
      event.preventDefault();
      return;
    }
    event.preventDefault();
    if (EXTERNAL_LINK.test(href)) openExternalUrl(href);
  }

  // =====================================================================
  // Active-note context
  // =====================================================================

  function bindActiveNoteContext() {
    const S = window.QorStorage;
    if (!S || S.__pendyxContextBound) return;
    const originalSet = typeof S.setActiveNoteId === 'function' ? S.setActiveNoteId : null;
    const originalGet = typeof S.getActiveNoteId === 'function' ? S.getActiveNoteId : null;
    if (originalSet) {
      S.setActiveNoteId = function (id, context) {
        return originalSet.call(S, id, context === undefined ? VIEW_CONTEXT : context);
      };
    }
    if (originalGet) {
      S.getActiveNoteId = function (context) {
        return originalGet.call(S, context === undefined ? VIEW_CONTEXT : context);
      };
    }
    S.__pendyxContextBound = true;
  }

  // =====================================================================
  // Thin wrappers around other modules
  // =====================================================================

  function getSettingsSafe() {
    return callModuleReported('QorStorage', 'getSettings').then((s) => (s && typeof s === 'object' ? s : {}));
  }

  function saveSettings(fields) {
    return reportedCall('QorStorage', 'saveSettings', [fields], true);
  }

  function renderNotesList() {
    return callModuleReported('QorNotesController', 'renderNotesList');
  }

  function updateTrashBadge() {
    return callModuleReported('QorModalsController', 'updateTrashBadge');
  }

  // UNBUILT: the tasks view lives in this controller; until then this draws nothing.
  function renderTasks() {
    return Promise.resolve();
  }

  function updateDesktopTabs() {
    return typeof window.updateDesktopTabs === 'function'
      ? Promise.resolve().then(() => window.updateDesktopTabs()).catch(reportFailure('updateDesktopTabs'))
      : Promise.resolve();
  }

  function showFolderDialog(options) {
    if (!has('QorNotesController', 'showFolderDialog')) return Promise.resolve(null);
    return Promise.resolve(window.QorNotesController.showFolderDialog(options));
  }

  function openTemplatesModal() {
    if (has('QorModalsController', 'openTemplatesModal')) return window.QorModalsController.openTemplatesModal();
    if (els.btnTemplates) els.btnTemplates.click();
    return undefined;
  }

  function openCustomLinkModal(options) {
    return callModule('QorEditorUIController', 'openCustomLinkModal', options);
  }

  function updateBreadcrumbs(note, folders) {
    callModuleReported('QorEditorUIController', 'updateBreadcrumbs', note, folders || []);
  }

  function showBreadcrumbs(note) {
    if (!note || !has('QorEditorUIController', 'updateBreadcrumbs')) return Promise.resolve();
    return callModuleReported('QorStorage', 'getFolders')
      .then((folders) => updateBreadcrumbs(note, Array.isArray(folders) ? folders : []));
  }

  function isNoteUnlocked(note) {
    return !!note && has('QorVaultEngine', 'isNoteUnlocked') && !!window.QorVaultEngine.isNoteUnlocked(note.id);
  }

  function isLockedNotUnlocked(note) {
    return !!note && !!note.isLocked && !isNoteUnlocked(note);
  }

  function updateNoteLockUI(note) {
    return callModuleReported('QorVaultEngine', 'updateNoteLockUI', note, state.currentEditorMode);
  }

  // =====================================================================
  // Layout and appearance
  // =====================================================================

  const HEADER_TITLES = { notes: 'Focus Notes', tasks: 'Smart Tasks' };
  const SIDEBAR_MIN = 190;
  const SIDEBAR_MAX = 480;

  function isSidebarCollapsed() {
    return !!els.sidebar && els.sidebar.classList.contains('collapsed');
  }

  function isTasksViewActive() {
    return !!els.viewTasks && els.viewTasks.classList.contains('active');
  }

  function setHeaderTitle(view) {
    const el = els.headerCenterTitle;
    const text = HEADER_TITLES[view] || HEADER_TITLES.notes;
    if (!el || el.textContent === text) return;
    el.style.opacity = '0';
    el.style.transform = 'translate(-50%, -46%)';
    setTimeout(() => {
      el.textContent = text;
      el.style.opacity = '0.88';
      el.style.transform = 'translate(-50%, -50%)';
    }, 90);
  }

  function markActive(el, on, ariaName) {
    if (!el) return;
    el.classList.toggle('active', on);
    if (ariaName) el.setAttribute(ariaName, on ? 'true' : 'false');
  }

  function switchView(view, save) {
    const toTasks = view === 'tasks';
    if (toTasks && !isTasksViewActive()) state.lastNoteMode = state.currentEditorMode;
    markActive(els.tabBtnTasks, toTasks, 'aria-selected');
    markActive(els.tabBtnNotes, !toTasks, 'aria-selected');
    markActive(els.viewTasks, toTasks);
    markActive(els.viewNotes, !toTasks);
    setHeaderTitle(toTasks ? 'tasks' : 'notes');
    if (toTasks) {
      renderTasks();
    } else if (state.isNotesListDirty && !isSidebarCollapsed()) {
      state.isNotesListDirty = false;
      renderNotesList();
    }
    if (save) saveSettings({ activeView: toTasks ? 'tasks' : 'notes' });
  }

  function setSidebarCollapsed(collapsed, save) {
    const title = collapsed ? 'Open Sidebar (Ctrl+\\)' : 'Close Sidebar (Ctrl+\\)';
    if (els.sidebar) els.sidebar.classList.toggle('collapsed', !!collapsed);
    if (els.btnToggleSidebar) {
      markActive(els.btnToggleSidebar, !collapsed, 'aria-expanded');
      els.btnToggleSidebar.title = title;
    }
    if (els.sidebarResizer) {
      els.sidebarResizer.classList.toggle('hidden', !!collapsed);
      els.sidebarResizer.setAttribute('aria-hidden', collapsed ? 'true' : 'false');
    }
    if (els.btnExpandSidebar) els.btnExpandSidebar.classList.toggle('hidden', !collapsed);
    if (els.dividerExpandSidebar) els.dividerExpandSidebar.classList.toggle('hidden', !collapsed);
    if (save) saveSettings({ sidebarCollapsed: !!collapsed });
    if (!collapsed && state.isNotesListDirty) {
      state.isNotesListDirty = false;
      renderNotesList();
    }
  }

  function clampSidebarWidth(width) {
    const n = Number(width);
    if (!Number.isFinite(n)) return 260;
    return Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, n));
  }

  function setupSidebarResizer() {
    const resizer = els.sidebarResizer;
    const sidebar = els.sidebar;
    if (!resizer || !sidebar) return;
    let drag = null;
    resizer.addEventListener('mousedown', (e) => {
      if (isSidebarCollapsed() || resizer.classList.contains('hidden')) return;
      drag = { startX: e.clientX, startWidth: sidebar.getBoundingClientRect().width };
      resizer.classList.add('is-resizing');
      document.body.classList.add('is-resizing-sidebar');
      e.preventDefault();
    });
    document.addEventListener('mousemove', (e) => {
      if (!drag) return;
      sidebar.style.width = clampSidebarWidth(drag.startWidth + (e.clientX - drag.startX)) + 'px';
    });
    document.addEventListener('mouseup', () => {
      if (!drag) return;
      drag = null;
      resizer.classList.remove('is-resizing');
      document.body.classList.remove('is-resizing-sidebar');
      saveSettings({ sidebarWidth: Math.round(sidebar.getBoundingClientRect().width) });
    });
  }

  function setupLayout() {
    if (els.tabBtnNotes) els.tabBtnNotes.addEventListener('click', () => switchView('notes', true));
    if (els.tabBtnTasks) els.tabBtnTasks.addEventListener('click', () => switchView('tasks', true));
    if (els.btnToggleSidebar) {
      els.btnToggleSidebar.addEventListener('click', () => {
        if (isTasksViewActive()) {
          switchView('notes', true);
          setSidebarCollapsed(false, true);
        } else {
          setSidebarCollapsed(!isSidebarCollapsed(), true);
        }
      });
    }
    if (els.btnCollapseSidebar) els.btnCollapseSidebar.addEventListener('click', () => setSidebarCollapsed(true, true));
    if (els.btnExpandSidebar) els.btnExpandSidebar.addEventListener('click', () => setSidebarCollapsed(false, true));
    setupSidebarResizer();
  }

  function applyFont(key) {
    if (has('QorSettingsController', 'applyFontFamily')) window.QorSettingsController.applyFontFamily(key);
  }

  function applyFontSize(size, save) {
    const px = has('QorSettingsController', 'applyFontSize') ? window.QorSettingsController.applyFontSize(size) : 14;
    if (save) saveSettings({ fontSize: px });
    return px;
  }

  function applyTypewriterClasses() {
    const on = state.isTypewriterActive;
    if (els.btnToggleTypewriter) els.btnToggleTypewriter.classList.toggle('active', on);
    if (els.noteTextarea) els.noteTextarea.classList.toggle('typewriter-mode', on);
    if (els.previewContent) els.previewContent.classList.toggle('typewriter-mode', on);
  }

  async function loadAppearance() {
    const s = await getSettingsSafe();
    document.body.setAttribute('data-theme', s.theme || 'paper');
    applyFont(s.fontFamily || 'sans');
    applyFontSize(s.fontSize || 14, false);
    callModule('QorSettingsController', 'applyAccentColor', s.accentColor || 'default');
    applyEditorMode(s.editorMode || 'edit', false);
    state.currentViewMode = s.noteViewMode === 'folder' || s.noteViewMode === 'folder-compact' ? s.noteViewMode : 'list';
    state.collapsedFolderIds = new Set(Array.isArray(s.collapsedFolderIds) ? s.collapsedFolderIds : []);
    state.currentSortOrder = s.noteSortOrder || 'date-desc';
    state.currentTaskSortOrder = s.taskSortOrder || 'manual';
    state.currentTaskFilterChoice = s.taskFilterChoice || 'all';
    state.currentTaskScope = s.taskScope || 'all';
    state.currentTagDisplayMode = s.tagDisplayMode || 'wrap';
    callModule('QorNotesController', 'applyViewMode', state.currentViewMode, false);
    callModule('QorNotesController', 'applyTagDisplayMode', state.currentTagDisplayMode, false);
    callModule('QorNotesController', 'updateSortMenuUI', state.currentSortOrder);
    setSidebarCollapsed(!!s.sidebarCollapsed, false);
    if (s.sidebarWidth !== undefined && els.sidebar) els.sidebar.style.width = clampSidebarWidth(s.sidebarWidth) + 'px';
    state.isTypewriterActive = !!s.typewriterMode;
    state.isFocusDimmingActive = !!s.focusDimming;
    applyTypewriterClasses();
    switchView(s.activeView === 'tasks' ? 'tasks' : 'notes', false);
  }

  // =====================================================================
  // Editor: save status, statistics and metadata strips
  // =====================================================================

  const SAVE_STATUS = {
    saving: { dot: 'save-dot saving', text: 'Saving...' },
    saved: { dot: 'save-dot', text: 'Saved' },
    failed: { dot: 'save-dot failed', text: 'Not saved' },
  };

  function setSaveStatus(status) {
    const s = SAVE_STATUS[status] || SAVE_STATUS.saved;
    if (els.saveDot) els.saveDot.className = s.dot;
    if (els.saveText) els.saveText.textContent = s.text;
  }

  function getActiveTitle() {
    if (els.previewNoteTitle && document.activeElement === els.previewNoteTitle) return els.previewNoteTitle.value;
    return els.noteTitleInput ? els.noteTitleInput.value : '';
  }

  function updateStats() {
    if (has('QorMarkdown', 'getStats')) {
      const text = getActiveTitle() + '\n' + (els.noteTextarea ? els.noteTextarea.value : '');
      const stats = window.QorMarkdown.getStats(text) || {};
      if (els.statWords) els.statWords.textContent = (stats.words || 0) + ' words';
      if (els.statChars) els.statChars.textContent = (stats.chars || 0) + ' characters';
      if (els.statReadTime) els.statReadTime.textContent = (stats.readingTimeMinutes || 0) + ' min read';
    }
    updateMetadataStrip();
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
    if (isSidebarCollapsed()) setSidebarCollapsed(false, true);
  }

  function drawTagRow(row, memoKey, tags) {
    if (!row || sameTags(editor.tagMemo[memoKey], tags)) return;
    editor.tagMemo[memoKey] = tags.slice();
    row.textContent = '';
    if (!tags.length) return;
    const dot = document.createElement('span');
    dot.className = 'note-meta-dot';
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
      tags = window.QorStorage.extractTags(els.noteTextarea.value) || [];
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

  // =====================================================================
  // Editor: undo and redo histories
  // =====================================================================

  function getPreviewCaretOffset(container) {
    return has('QorEditorCore', 'getPreviewCaretOffset') ? window.QorEditorCore.getPreviewCaretOffset(container) : null;
  }

  function setPreviewCaretOffset(container, caret) {
    if (has('QorEditorCore', 'setPreviewCaretOffset')) window.QorEditorCore.setPreviewCaretOffset(container, caret);
  }

  function isFocusInLive() {
    const active = document.activeElement;
    return !!els.previewContent && !!active && (active === els.previewContent || els.previewContent.contains(active));
  }

  // Undo, redo and formatting act on the Live view in Live mode, or in Split
  // mode while the focus is inside it; otherwise on the Raw text.
  function isLiveTarget() {
    return state.currentEditorMode === 'preview' || (state.currentEditorMode === 'split' && isFocusInLive());
  }

  function liveCaret() {
    return els.previewContent ? getPreviewCaretOffset(els.previewContent) : null;
  }

  function captureCurrentEditorState() {
    const ta = els.noteTextarea;
    return {
      title: getActiveTitle(),
      content: ta ? ta.value : '',
      cursorStart: ta ? ta.selectionStart : 0,
      cursorEnd: ta ? ta.selectionEnd : 0,
      scrollTop: ta ? ta.scrollTop : 0,
      previewScrollTop: els.previewContent ? els.previewContent.scrollTop : 0,
      previewCaret: liveCaret(),
    };
  }

  function copySnapshot(s) {
    return Object.assign({}, s, { previewCaret: s.previewCaret ? Object.assign({}, s.previewCaret) : null });
  }

  function pushLimited(stack, item, limit) {
    stack.push(item);
    if (stack.length > limit) stack.shift();
  }

  function cancelRawBurst() {
    if (editor.raw.burstTimer) clearTimeout(editor.raw.burstTimer);
    editor.raw.burstTimer = null;
  }

  function pushHistorySnapshot(immediate) {
    const raw = editor.raw;
    const now = captureCurrentEditorState();
    if (raw.last && raw.last.title === now.title && raw.last.content === now.content) return;
    if (immediate) {
      if (raw.burstTimer) cancelRawBurst();
      else if (raw.last) pushLimited(raw.undo, copySnapshot(raw.last), RAW_HISTORY_LIMIT);
      raw.redo = [];
      raw.last = now;
      updateUndoRedoUI();
      return;
    }
    if (!raw.burstTimer) {
      if (raw.last) pushLimited(raw.undo, copySnapshot(raw.last), RAW_HISTORY_LIMIT);
      raw.redo = [];
      updateUndoRedoUI();
    } else {
      clearTimeout(raw.burstTimer);
    }
    raw.burstTimer = setTimeout(() => {
      raw.burstTimer = null;
      raw.last = captureCurrentEditorState();
    }, RAW_BURST_MS);
  }

  function pushLiveSnapshot(immediate) {
    if (!editor.liveHistory || !els.previewContent) return false;
    const pushed = editor.liveHistory.push(els.previewContent.innerHTML, getActiveTitle(), !!immediate, liveCaret());
    updateUndoRedoUI();
    return pushed;
  }

  function initLiveHistory() {
    if (!editor.liveHistory || !els.previewContent) return;
    editor.liveHistory.init(els.previewContent.innerHTML, getActiveTitle(), liveCaret());
  }

  function initNoteHistory() {
    cancelRawBurst();
    editor.raw.undo = [];
    editor.raw.redo = [];
    editor.raw.last = captureCurrentEditorState();
    initLiveHistory();
    updateUndoRedoUI();
  }

  function updateSnapshotPositions() {
    const raw = editor.raw;
    const ta = els.noteTextarea;
    const caret = liveCaret();
    if (raw.last && !raw.burstTimer && ta && raw.last.content === ta.value) {
      raw.last.cursorStart = ta.selectionStart;
      raw.last.cursorEnd = ta.selectionEnd;
      raw.last.scrollTop = ta.scrollTop;
      raw.last.previewScrollTop = els.previewContent ? els.previewContent.scrollTop : 0;
      if (caret) raw.last.previewCaret = caret;
    }
    if (caret && editor.liveHistory) editor.liveHistory.updateCaret(caret);
  }

  function setButtonDisabled(btn, disabled) {
    if (!btn) return;
    btn.disabled = disabled;
    btn.classList.toggle('disabled', disabled);
  }

  function updateUndoRedoUI() {
    let canUndo;
    let canRedo;
    if (isLockedNotUnlocked(state.currentNote)) {
      canUndo = false;
      canRedo = false;
    } else if (isLiveTarget()) {
      canUndo = !!editor.liveHistory && editor.liveHistory.canUndo();
      canRedo = !!editor.liveHistory && editor.liveHistory.canRedo();
    } else {
      canUndo = editor.raw.undo.length > 0;
      canRedo = editor.raw.redo.length > 0;
    }
    setButtonDisabled(els.toolUndo, !canUndo);
    setButtonDisabled(els.toolRedo, !canRedo);
  }

  function setBothTitles(title) {
    const t = title == null ? '' : String(title);
    if (els.noteTitleInput) els.noteTitleInput.value = t;
    if (els.previewNoteTitle) els.previewNoteTitle.value = t;
    if (state.currentNote) state.currentNote.title = t;
  }

  function liveViewMarkdown() {
    if (!els.previewContent || !has('QorMarkdown', 'htmlToMarkdown')) return null;
    return String(window.QorMarkdown.htmlToMarkdown(els.previewContent) || '').replace(/\u200B/g, '');
  }

  async function restoreLiveState(direction) {
    const h = editor.liveHistory;
    if (!h || !els.previewContent) return;
    const s = direction === 'undo'
      ? (h.canUndo() ? h.undo(els.previewContent.innerHTML, getActiveTitle(), liveCaret()) : null)
      : (h.canRedo() ? h.redo(els.previewContent.innerHTML, getActiveTitle(), liveCaret()) : null);
    if (!s) return;
    setBothTitles(s.title);
    els.previewContent.innerHTML = s.html;
    bindPreviewCheckboxes();
    const md = liveViewMarkdown();
    if (md !== null && els.noteTextarea) {
      els.noteTextarea.value = md;
      if (state.currentNote) state.currentNote.content = md;
    }
    const placeCaret = () => {
      if (s.caret) setPreviewCaretOffset(els.previewContent, s.caret);
      else setPreviewCaretOffset(els.previewContent, Number.MAX_SAFE_INTEGER);
    };
    placeCaret();
    updateStats();
    await triggerAutoSave(true);
    updateUndoRedoUI();
    nextFrame(placeCaret);
  }

  function restoreRawPositions(s) {
    const ta = els.noteTextarea;
    if (ta) {
      const len = ta.value.length;
      const start = s.cursorStart == null ? len : Math.min(Math.max(0, s.cursorStart), len);
      const end = s.cursorEnd == null ? start : Math.min(Math.max(0, s.cursorEnd), len);
      try { ta.setSelectionRange(start, Math.max(start, end)); } catch (_) { /* not focusable */ }
      ta.scrollTop = s.scrollTop || 0;
    }
    if (els.previewContent) els.previewContent.scrollTop = s.previewScrollTop || 0;
    if (isLiveTarget() && els.previewContent && s.previewCaret) {
      setPreviewCaretOffset(els.previewContent, s.previewCaret);
      els.previewContent.scrollTop = s.previewScrollTop || 0;
    }
  }

  async function restoreRawState(direction) {
    const raw = editor.raw;
    const from = direction === 'undo' ? raw.undo : raw.redo;
    const to = direction === 'undo' ? raw.redo : raw.undo;
    if (!from.length) return;
    cancelRawBurst();
    pushLimited(to, captureCurrentEditorState(), RAW_HISTORY_LIMIT);
    const s = from.pop();
    setBothTitles(s.title);
    if (els.noteTextarea) els.noteTextarea.value = s.content;
    raw.last = copySnapshot(s);
    if (state.currentNote) state.currentNote.content = s.content;
    if (state.currentEditorMode !== 'edit') renderPreview(false);
    restoreRawPositions(s);
    updateStats();
    await triggerAutoSave(true);
    updateUndoRedoUI();
    nextFrame(() => restoreRawPositions(s));
  }

  // Nothing comes back from a history while the open note is locked: its
  // decrypted text must not reappear behind the lock screen.
  function handleUndo() {
    if (!state.currentNote || isLockedNotUnlocked(state.currentNote)) return Promise.resolve();
    return isLiveTarget() ? restoreLiveState('undo') : restoreRawState('undo');
  }

  function handleRedo() {
    if (!state.currentNote || isLockedNotUnlocked(state.currentNote)) return Promise.resolve();
    return isLiveTarget() ? restoreLiveState('redo') : restoreRawState('redo');
  }

  function setupHistories() {
    if (has('QorEditorCore', 'createLiveHistoryManager')) {
      editor.liveHistory = window.QorEditorCore.createLiveHistoryManager({ limit: LIVE_HISTORY_LIMIT, debounceMs: LIVE_BURST_MS });
    }
    setInterval(() => { if (state.currentNote) updateMetadataStrip(); }, METADATA_REFRESH_MS);
  }

  // =====================================================================
  // Editor: modes, Live rendering and scroll coupling
  // =====================================================================

  function readRatio(el) {
    if (!el) return;
    const range = el.scrollHeight - el.clientHeight;
    if (range > 0) editor.lastScrollRatio = Math.min(1, Math.max(0, el.scrollTop / range));
    else if (el.scrollTop === 0) editor.lastScrollRatio = 0;
  }

  function scrollToRatio(el, ratio) {
    if (!el) return;
    const range = el.scrollHeight - el.clientHeight;
    el.scrollTop = range > 0 ? Math.round(ratio * range) : 0;
  }

  function isShown(el) {
    return !!el && !el.classList.contains('hidden');
  }

  function resetPaneOffsets() {
    for (const pane of [els.editPane, els.previewPane]) {
      if (pane) { pane.scrollTop = 0; pane.scrollLeft = 0; }
    }
  }

  function showPanesFor(mode) {
    if (els.editPane) els.editPane.classList.toggle('hidden', mode === 'preview');
    if (els.splitDivider) els.splitDivider.classList.toggle('hidden', mode !== 'split');
    if (els.previewPane) els.previewPane.classList.toggle('hidden', mode === 'edit');
  }

  function cancelModeRestore() {
    for (const t of editor.restoreTimers) cancelScheduled(t);
    editor.restoreTimers = [];
  }

  function restorePosition(mode) {
    resetPaneOffsets();
    if (mode !== 'preview') scrollToRatio(els.noteTextarea, editor.lastScrollRatio);
    if (mode !== 'edit') scrollToRatio(els.previewContent, editor.lastScrollRatio);
    resetPaneOffsets();
  }

  function scheduleModeRestore(mode) {
    cancelModeRestore();
    const pass = () => restorePosition(mode);
    const finish = () => {
      pass();
      editor.isRestoring = false;
      applyTypewriterClasses();
    };
    editor.restoreTimers.push(nextFrame(() => {
      pass();
      editor.restoreTimers.push(nextFrame(() => {
        pass();
        editor.restoreTimers.push(later(() => {
          pass();
          editor.restoreTimers.push(later(finish, 100));
        }, 50));
      }));
    }));
  }

  function endFocusDimming() {
    document.body.classList.remove('focus-dimmed-active');
    if (els.editorBodyContainer) els.editorBodyContainer.classList.remove('focus-dimmed-active');
  }

  function placeRawCaretAtRatio() {
    const ta = els.noteTextarea;
    if (!ta || !ta.value) return;
    const at = Math.min(ta.value.length, Math.floor(editor.lastScrollRatio * ta.value.length));
    try { ta.setSelectionRange(at, at); } catch (_) { /* hidden */ }
  }

  function applyEditorMode(mode, save) {
    const next = EDITOR_MODES.includes(mode) ? mode : 'edit';
    const shouldSave = save !== false;
    if (state.currentEditorMode !== 'edit' && isLiveViewDirty()) syncPreviewToMarkdown(true);
    if (state.currentEditorMode === 'preview' && isShown(els.previewPane)) readRatio(els.previewContent);
    else if (isShown(els.editPane)) readRatio(els.noteTextarea);

    state.currentEditorMode = next;
    state.lastNoteMode = next;
    callModule('QorEditorUIController', 'hideLinkPopover');
    markActive(els.btnModeEdit, next === 'edit');
    markActive(els.btnModeSplit, next === 'split');
    markActive(els.btnModePreview, next === 'preview');
    document.body.classList.toggle('editor-mode-split', next === 'split');
    endFocusDimming();

    if (next === 'edit') {
      if (els.noteTitleInput && els.previewNoteTitle) els.noteTitleInput.value = els.previewNoteTitle.value;
    } else if (els.noteTitleInput && els.previewNoteTitle) {
      els.previewNoteTitle.value = els.noteTitleInput.value;
    }

    resetPaneOffsets();
    editor.isRestoring = true;
    cancelSplitRender();

    // A locked note that is not unlocked keeps its lock screen: the vault
    // decides which panes show.
    if (isLockedNotUnlocked(state.currentNote) && has('QorVaultEngine', 'updateNoteLockUI')) {
      updateNoteLockUI(state.currentNote);
    } else {
      showPanesFor(next);
    }
    if (next === 'edit') {
      initNoteHistory();
    } else {
      renderPreview(false);
      initLiveHistory();
      updateUndoRedoUI();
    }
    if (next !== 'preview') placeRawCaretAtRatio();
    scheduleModeRestore(next);
    if (shouldSave) saveSettings({ editorMode: next });
  }

  function renderPreview(autoSync) {
    if (!state.currentNote || !els.previewContent) return;
    cancelSplitRender();
    if (els.previewNoteTitle && els.noteTitleInput && document.activeElement !== els.previewNoteTitle) {
      els.previewNoteTitle.value = els.noteTitleInput.value;
    }
    const markdown = els.noteTextarea ? els.noteTextarea.value : '';
    if (has('QorMarkdown', 'render')) {
      writeLiveView(window.QorMarkdown.render(markdown));
    } else {
      els.previewContent.textContent = markdown;
    }
    for (const ol of els.previewContent.querySelectorAll('ol')) callModule('QorEditorCore', 'renumberOrderedList', ol);
    markLiveViewRendered();
    bindPreviewCheckboxes();
    if (liveMutations) liveMutations.takeRecords();
    if (autoSync !== false && state.currentEditorMode === 'split' && !editor.isRestoring) {
      nextFrame(() => { if (!editor.isRestoring) syncScroll('editor'); });
    }
  }

  // Top-level blocks of the Live view and the markup each was made from, so a
  // render replaces only the blocks whose markup changed. Any change made to
  // the view by other means (typing in it, the Live key rules) marks it
  // edited and the next render replaces everything.
  const liveSource = new WeakMap();
  let liveMutations = null;
  let liveEdited = true;

  function watchLiveView() {
    if (!els.previewContent || typeof MutationObserver !== 'function') return;
    liveMutations = new MutationObserver(() => { liveEdited = true; });
    liveMutations.observe(els.previewContent, { childList: true, subtree: true, characterData: true, attributes: true });
  }

  function writeLiveView(html) {
    const container = els.previewContent;
    if (liveMutations) liveMutations.takeRecords();
    if (liveEdited || !liveMutations) container.textContent = '';
    liveEdited = false;
    const tpl = document.createElement('template');
    tpl.innerHTML = html;
    const next = Array.from(tpl.content.childNodes);
    const nextHtml = next.map((n) => (n.nodeType === 1 ? n.outerHTML : n.nodeValue || ''));
    const prev = Array.from(container.childNodes);
    let start = 0;
    while (start < prev.length && start < next.length && liveSource.get(prev[start]) === nextHtml[start]) start++;
    let endPrev = prev.length;
    let endNext = next.length;
    while (endPrev > start && endNext > start && liveSource.get(prev[endPrev - 1]) === nextHtml[endNext - 1]) {
      endPrev--;
      endNext--;
    }
    const before = prev[endPrev] || null;
    for (let i = start; i < endPrev; i++) prev[i].remove();
    for (let i = start; i < endNext; i++) {
      liveSource.set(next[i], nextHtml[i]);
      container.insertBefore(next[i], before);
    }
  }

  // Split mode re-renders on Raw input at most once per display frame. A
  // render of a long note takes longer than a frame, so the next one waits
  // twice as long as the last took and typing keeps its pace.
  function scheduleSplitRender() {
    if (editor.splitRenderFrame !== null) return;
    const run = () => {
      editor.splitRenderFrame = null;
      if (state.currentEditorMode !== 'split' || isFocusInLive()) return;
      const t0 = performance.now();
      renderPreview(false);
      syncScroll('editor');
      const took = performance.now() - t0;
      editor.nextSplitRenderAt = performance.now() + (took > 8 ? 2 * took : 0);
    };
    const wait = (editor.nextSplitRenderAt || 0) - performance.now();
    if (wait > 0) {
      editor.splitRenderFrame = later(() => { editor.splitRenderFrame = nextFrame(run); }, wait);
    } else {
      editor.splitRenderFrame = nextFrame(run);
    }
  }

  function cancelSplitRender() {
    cancelScheduled(editor.splitRenderFrame);
    editor.splitRenderFrame = null;
  }

  const boundCheckboxes = new WeakSet();

  async function onPreviewCheckboxChange(checkbox) {
    const item = checkbox.closest('.md-task-item');
    if (item) item.classList.toggle('is-completed', checkbox.checked);
    const live = els.previewContent;
    const offset = live ? live.scrollTop : 0;
    const md = liveViewMarkdown();
    if (md !== null && els.noteTextarea) els.noteTextarea.value = md;
    pushHistorySnapshot(true);
    pushLiveSnapshot(true);
    updateStats();
    await triggerAutoSave(true);
    if (live && live.scrollTop !== offset) live.scrollTop = offset;
    if (els.previewPane) els.previewPane.scrollTop = 0;
  }

  function bindPreviewCheckboxes() {
    if (!els.previewContent) return;
    for (const box of els.previewContent.querySelectorAll('.md-task-checkbox')) {
      if (boundCheckboxes.has(box)) continue;
      boundCheckboxes.add(box);
      box.addEventListener('click', (e) => e.stopPropagation());
      const label = box.closest('.md-task-label');
      if (label && !boundCheckboxes.has(label)) {
        boundCheckboxes.add(label);
        label.addEventListener('click', (e) => e.stopPropagation());
      }
      box.addEventListener('change', () => onPreviewCheckboxChange(box));
    }
  }

  function restartCouplingTimer() {
    if (editor.couplingTimer) clearTimeout(editor.couplingTimer);
    editor.couplingTimer = setTimeout(() => {
      editor.couplingTimer = null;
      editor.rawScrolling = false;
      editor.liveScrolling = false;
    }, 50);
  }

  function coupleScroll(fromEl, toEl) {
    const fromRange = fromEl.scrollHeight - fromEl.clientHeight;
    const toRange = toEl.scrollHeight - toEl.clientHeight;
    if (fromRange > 0 && toRange > 0) {
      readRatio(fromEl);
      toEl.scrollTop = Math.round(editor.lastScrollRatio * toRange);
    } else if (fromEl.scrollTop === 0) {
      editor.lastScrollRatio = 0;
      toEl.scrollTop = 0;
    }
  }

  function syncScroll(source) {
    const raw = els.noteTextarea;
    const live = els.previewContent;
    if (state.currentEditorMode !== 'split' || !raw || !live || editor.isRestoring) return;
    if (source === 'preview') {
      if (editor.rawScrolling) return;
      editor.liveScrolling = true;
      coupleScroll(live, raw);
    } else {
      if (editor.liveScrolling) return;
      editor.rawScrolling = true;
      coupleScroll(raw, live);
    }
    restartCouplingTimer();
  }

  const WHEEL_EXCLUDED = '#slash-command-menu, .slash-command-menu, #custom-context-menu, #color-picker-popover, #calendar-popover';
  const forwardedWheels = new WeakSet();

  function forwardWheel(event, target) {
    if (forwardedWheels.has(event)) return;
    if (event.target && event.target.closest && event.target.closest(WHEEL_EXCLUDED)) return;
    forwardedWheels.add(event);
    event.preventDefault();
    target.scrollTop += event.deltaY;
    target.scrollLeft += event.deltaX;
  }

  function inside(el, node) {
    return !!el && !!node && (el === node || el.contains(node));
  }

  function setupWheelForwarding() {
    const ta = els.noteTextarea;
    const live = els.previewContent;
    const opts = { passive: false };
    if (ta) {
      ta.addEventListener('wheel', (e) => { if (state.isTypewriterActive) forwardWheel(e, ta); }, opts);
    }
    if (els.previewPane && live) {
      els.previewPane.addEventListener('wheel', (e) => {
        if (state.currentEditorMode !== 'edit' && !inside(live, e.target)) forwardWheel(e, live);
      }, opts);
    }
    if (els.editPane && ta) {
      els.editPane.addEventListener('wheel', (e) => {
        if (state.currentEditorMode !== 'preview' && !inside(ta, e.target)) forwardWheel(e, ta);
      }, opts);
    }
    if (els.editorBodyContainer) {
      els.editorBodyContainer.addEventListener('wheel', (e) => {
        if (state.currentEditorMode !== 'preview') {
          if (ta && !inside(ta, e.target)) forwardWheel(e, ta);
        } else if (live && !inside(live, e.target)) {
          forwardWheel(e, live);
        }
      }, opts);
    }
  }

  function onWindowResize() {
    document.documentElement.classList.add('is-window-resizing');
    if (editor.resizeTimer) clearTimeout(editor.resizeTimer);
    editor.resizeTimer = setTimeout(() => {
      editor.resizeTimer = null;
      document.documentElement.classList.remove('is-window-resizing');
      nextFrame(() => {
        if (state.currentEditorMode === 'split') syncScroll('editor');
        else if (state.currentEditorMode === 'edit') scrollToRatio(els.noteTextarea, editor.lastScrollRatio);
        else scrollToRatio(els.previewContent, editor.lastScrollRatio);
      });
    }, 150);
  }

  function setupEditorModes() {
    watchLiveView();
    const modeButtons = [[els.btnModeEdit, 'edit'], [els.btnModeSplit, 'split'], [els.btnModePreview, 'preview']];
    for (const [btn, mode] of modeButtons) {
      if (btn) btn.addEventListener('click', () => applyEditorMode(mode, true));
    }
    if (els.noteTextarea) {
      els.noteTextarea.addEventListener('scroll', () => {
        updateSnapshotPositions();
        if (editor.isRestoring) return;
        if (state.currentEditorMode === 'split') syncScroll('editor');
        else if (state.currentEditorMode === 'edit') readRatio(els.noteTextarea);
      });
    }
    if (els.previewContent) {
      els.previewContent.addEventListener('scroll', () => {
        updateSnapshotPositions();
        if (editor.isRestoring) return;
        if (state.currentEditorMode === 'split') syncScroll('preview');
        else if (state.currentEditorMode === 'preview') readRatio(els.previewContent);
      });
    }
    for (const pane of [els.editPane, els.previewPane]) {
      if (pane) pane.addEventListener('scroll', () => { if (pane.scrollTop || pane.scrollLeft) { pane.scrollTop = 0; pane.scrollLeft = 0; } });
    }
    setupWheelForwarding();
    window.addEventListener('resize', onWindowResize);
  }

  // =====================================================================
  // Live view synchronisation (Live edits back into the Raw text)
  // =====================================================================

  // With the Live view engine present its session owns the conversion, the
  // container's listeners and the key router; the page's own glue below only
  // stands in when the engine is missing.
  let liveSession = null;

  function livePageRecord() {
    return {
      previewContent: els.previewContent,
      noteTextarea: els.noteTextarea,
      slashCommandMenu: byId('slash-command-menu'),
      pushHistorySnapshot, pushLiveSnapshot, updateStats, triggerAutoSave, bindPreviewCheckboxes,
      updateSnapshotPositions,
      isRawHistoryBurstPending: () => !!editor.raw.burstTimer,
      updateFormatToolbarUI: () => callModule('QorEditorUIController', 'updateFormatToolbarUI'),
      isTypewriterActive: () => state.isTypewriterActive,
      isFocusDimmingActive: () => state.isFocusDimmingActive,
    };
  }

  function isLiveViewDirty() {
    if (liveSession) return liveSession.isLiveDirty() || liveSession.hasPendingSync();
    return !!editor.liveSyncTimer || state.isLiveDirty;
  }

  function cancelLiveSync() {
    if (editor.liveSyncTimer) clearTimeout(editor.liveSyncTimer);
    editor.liveSyncTimer = null;
  }

  function runLiveSync() {
    cancelLiveSync();
    const md = liveViewMarkdown();
    if (md !== null && els.noteTextarea) els.noteTextarea.value = md;
    pushHistorySnapshot(false);
    updateStats();
    triggerAutoSave(false);
    state.isLiveDirty = false;
  }

  function syncPreviewToMarkdown(immediate) {
    if (liveSession) {
      liveSession.syncPreviewToMarkdown(!!immediate);
      state.isLiveDirty = liveSession.isLiveDirty();
      return;
    }
    cancelLiveSync();
    if (immediate) {
      runLiveSync();
      return;
    }
    state.isLiveDirty = true;
    editor.liveSyncTimer = setTimeout(() => {
      editor.liveSyncTimer = null;
      runLiveSync();
    }, LIVE_SYNC_MS);
  }

  // Converts pending Live edits for a save that runs at once (which then
  // needs no timer of its own).
  function convertLiveViewNow() {
    syncPreviewToMarkdown(true);
    if (state.saveTimeout) clearTimeout(state.saveTimeout);
    state.saveTimeout = null;
  }

  // Drops a pending conversion without running it.
  function dropPendingLiveSync() {
    if (liveSession) liveSession.dropPendingSync();
    cancelLiveSync();
    state.isLiveDirty = false;
  }

  function markLiveViewRendered() {
    if (liveSession) liveSession.setLiveDirty(false);
    state.isLiveDirty = false;
  }

  function onLiveInput(event) {
    const t = event.target;
    if (t && t.closest && (t.closest('.md-task-checkbox') || t.closest('.md-task-label'))) return;
    state.isLiveDirty = true;
    syncPreviewToMarkdown(false);
    pushLiveSnapshot(false);
    callModule('QorEditorUIController', 'updateFormatToolbarUI');
  }

  function setupLiveViewListeners() {
    const live = els.previewContent;
    if (!live) return;
    live.addEventListener('focus', updateUndoRedoUI);
    live.addEventListener('blur', updateUndoRedoUI);
    if (has('QorLiveEditorEngine', 'createLiveSession')) {
      liveSession = window.QorLiveEditorEngine.createLiveSession(livePageRecord()).install();
      return;
    }
    live.addEventListener('input', onLiveInput);
    live.addEventListener('focus', updateSnapshotPositions);
    live.addEventListener('click', updateSnapshotPositions);
    live.addEventListener('keyup', updateSnapshotPositions);
    live.addEventListener('blur', () => {
      endFocusDimming();
      if (state.currentNote && !isLockedNotUnlocked(state.currentNote)) syncPreviewToMarkdown(true);
    });
  }

  // =====================================================================
  // Editor: active note, new notes and auto-save
  // =====================================================================

  async function runSave(target) {
    const note = state.currentNote;
    if (!note || !target || !sameId(note.id, target.id) || isLockedNotUnlocked(note) || !has('QorStorage', 'saveNote')) {
      setSaveStatus('saved');
      return;
    }
    note.title = els.noteTitleInput ? els.noteTitleInput.value : note.title;
    note.content = els.noteTextarea ? els.noteTextarea.value : note.content;
    if (note.isLocked) callModule('QorVaultEngine', 'setDecryptedContent', note.id, note.content);
    const saved = await window.QorStorage.saveNote({ id: note.id, title: note.title, content: note.content });
    if (saved && state.currentNote && sameId(state.currentNote.id, saved.id)) {
      state.currentNote.updatedAt = saved.updatedAt;
      state.currentNote.tags = saved.tags;
    }
    // The store keeps a locked note's old cipher text when it could not
    // encrypt the new one (vault closed meanwhile): that is no save.
    setSaveStatus(saved && saved.contentNotSaved ? 'failed' : 'saved');
    updateStats();
    if (!isSidebarCollapsed()) renderNotesList();
    else state.isNotesListDirty = true;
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
    setSaveStatus('saving');
    if (state.saveTimeout) clearTimeout(state.saveTimeout);
    state.saveTimeout = null;
    const target = state.currentNote;
    if (immediate) {
      if (isLiveViewDirty()) convertLiveViewNow();
      return trackSave(runSave(target));
    }
    state.saveTimeout = setTimeout(() => {
      state.saveTimeout = null;
      trackSave(runSave(target)).catch((err) => console.error('Auto-save failed:', err));
    }, AUTO_SAVE_MS);
    return Promise.resolve();
  }

  function hasPendingEdits() {
    return isLiveViewDirty() || !!state.saveTimeout;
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
      dropPendingLiveSync();
      if (state.saveTimeout) clearTimeout(state.saveTimeout);
      state.saveTimeout = null;
      setSaveStatus('saved');
    }
    if (editor.saveInFlight) await editor.saveInFlight.catch(() => undefined);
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
    return isFocusInLive() || (!!els.previewNoteTitle && document.activeElement === els.previewNoteTitle);
  }

  function scrollPanesToTop() {
    editor.lastScrollRatio = 0;
    if (els.noteTextarea) els.noteTextarea.scrollTop = 0;
    if (els.previewContent) els.previewContent.scrollTop = 0;
  }

  async function lockLeftNoteWhenImmediate(previous, next) {
    if (!previous || !previous.isLocked || !window.QorVaultEngine) return;
    if (next && sameId(previous.id, next.id)) return;
    const s = await getSettingsSafe();
    if (s.vaultAutoLockTimeout === 'immediate') callModule('QorVaultEngine', 'lockNoteNow', previous.id);
  }

  async function loadActiveNote(givenNote) {
    const seq = ++editor.loadSeq;
    let note = await resolveNoteToOpen(givenNote);
    const previous = state.currentNote;
    const switching = !!previous && (!note || !sameId(previous.id, note.id));
    if (switching) await flushPendingEdits();
    if (seq !== editor.loadSeq) return;
    await lockLeftNoteWhenImmediate(previous, note);
    if (!note && has('QorStorage', 'saveNote')) note = await window.QorStorage.saveNote({ title: 'New Note', content: '' });
    if (seq !== editor.loadSeq || !note) return;
    openNoteInEditor(note, previous);
    await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
    await renderNotesList();
    await showBreadcrumbs(note);
    await updateDesktopTabs();
  }

  // Everything that puts a note into the editor runs in one go, so no input or
  // timer can act between the state and the fields.
  function openNoteInEditor(note, previous) {
    const changed = !previous || !sameId(previous.id, note.id);
    if (changed) saveLeftNoteNow(previous);
    cancelSplitRender();
    state.currentNote = note;
    updateNoteLockUI(note);
    const lockedView = isLockedNotUnlocked(note);
    const lockFlipped = !changed && lockedView !== editor.shownLocked;
    editor.shownLocked = lockedView;
    if (changed || lockFlipped) {
      dropPendingLiveSync();
      cancelRawBurst();
    }
    fillEditorFrom(note, changed || lockFlipped);
    updateStats();
    if (changed || lockFlipped) {
      forgetTagMemo();
      initNoteHistory();
      scrollPanesToTop();
    }
    if (!lockedView && state.currentEditorMode !== 'edit' && (changed || lockFlipped || !isFocusInLivePane())) {
      renderPreview();
      if (changed || lockFlipped) initLiveHistory();
    }
    updateMetadataStrip();
    updateUndoRedoUI();
  }

  // Shows a freshly created note: both titles empty so the placeholder shows.
  function showNewNote(note, title, content) {
    saveLeftNoteNow(state.currentNote);
    cancelSplitRender();
    dropPendingLiveSync();
    state.currentNote = note;
    editor.shownLocked = false;
    if (els.noteTitleInput) els.noteTitleInput.value = title;
    if (els.previewNoteTitle) els.previewNoteTitle.value = title;
    if (els.noteTextarea) els.noteTextarea.value = content;
    if (els.previewContent) els.previewContent.textContent = '';
    updateNoteLockUI(note);
    forgetTagMemo();
    initNoteHistory();
    scrollPanesToTop();
    updateStats();
    renderNotesList();
    if (state.currentEditorMode !== 'edit') {
      renderPreview();
      initLiveHistory();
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
    if (!isTasksViewActive()) return;
    switchView('notes', false);
    applyEditorMode(state.lastNoteMode, false);
    saveSettings({ activeView: 'notes', editorMode: state.lastNoteMode });
  }

  async function createNoteAndShow(record, folders, toast) {
    if (!has('QorStorage', 'saveNote')) return null;
    const note = await window.QorStorage.saveNote(record);
    if (!note) return null;
    await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
    showNewNote(note, '', '');
    if (folders) updateBreadcrumbs(note, folders);
    else showBreadcrumbs(note);
    updateDesktopTabs();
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
    const note = await window.QorStorage.createNoteFromTemplate(template);
    if (!note) return;
    await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
    showNewNote(note, note.title || '', note.content || '');
    updateDesktopTabs();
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

  async function onRestoreNote(noteId, note) {
    await flushPendingEdits();
    await loadActiveNote(note || undefined);
  }

  function handleEditorInput() {
    pushHistorySnapshot(false);
    triggerAutoSave(false);
    updateStats();
    if (state.currentEditorMode === 'split' && !isFocusInLive()) scheduleSplitRender();
    if (state.currentEditorMode === 'split') syncScroll('editor');
  }

  function onRawTitleInput() {
    if (els.previewNoteTitle) els.previewNoteTitle.value = els.noteTitleInput.value;
    pushHistorySnapshot(false);
    triggerAutoSave(false);
    if (state.currentNote) updateBreadcrumbs(Object.assign({}, state.currentNote, { title: els.noteTitleInput.value }));
  }

  function onLiveTitleInput() {
    if (els.noteTitleInput) els.noteTitleInput.value = els.previewNoteTitle.value;
    pushHistorySnapshot(false);
    pushLiveSnapshot(false);
    triggerAutoSave(false);
    updateStats();
    if (state.currentNote) updateBreadcrumbs(Object.assign({}, state.currentNote, { title: els.previewNoteTitle.value }));
  }

  function setupEditorInputs() {
    if (els.noteTitleInput) els.noteTitleInput.addEventListener('input', onRawTitleInput);
    if (els.previewNoteTitle) els.previewNoteTitle.addEventListener('input', onLiveTitleInput);
    const ta = els.noteTextarea;
    if (ta) {
      ta.addEventListener('input', handleEditorInput);
      ta.addEventListener('click', updateSnapshotPositions);
      ta.addEventListener('focus', updateSnapshotPositions);
      ta.addEventListener('focus', updateUndoRedoUI);
      ta.addEventListener('keyup', updateSnapshotPositions);
      ta.addEventListener('keydown', (e) => {
        if (!e.ctrlKey && !e.metaKey && !e.altKey && !editor.raw.burstTimer) updateSnapshotPositions();
      });
    }
    document.addEventListener('selectionchange', () => {
      const active = document.activeElement;
      if (active === ta || isFocusInLive()) updateSnapshotPositions();
    });
  }

  // Undo, redo and save keys inside the note editor. UNBUILT: the keyboard
  // shortcuts; this stands in until they exist.
  function onEditorKeydown(e) {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const key = String(e.key || '').toLowerCase();
    const inEditor = [els.noteTitleInput, els.previewNoteTitle, els.noteTextarea].includes(document.activeElement) || isFocusInLive();
    if (key === 's') {
      e.preventDefault();
      saveNow();
      return;
    }
    if (!inEditor) return;
    if (key === 'z' && !e.shiftKey) { e.preventDefault(); handleUndo(); }
    else if (key === 'y' || (key === 'z' && e.shiftKey)) { e.preventDefault(); handleRedo(); }
  }

  // "Saved" only once the pending Live conversion and the save have run.
  async function saveNow() {
    await triggerAutoSave(true);
    showToast('Saved');
  }

  // =====================================================================
  // Page hidden, unload and quit
  // =====================================================================

  async function onVisibilityChange() {
    if (document.visibilityState !== 'hidden') return;
    await flushPendingEdits().catch(reportFailure('Saving the hidden page', true));
    const s = await getSettingsSafe();
    if (s.vaultAutoLockTimeout === 'immediate') callModule('QorVaultEngine', 'lockAllNotesNow');
  }

  // On unload nothing can be awaited: convert and start the save at once so
  // its store write is queued before the page goes.
  function flushOnUnload() {
    if (!state.currentNote) return;
    if (hasPendingEdits()) triggerAutoSave(true).catch(reportFailure('Saving before unload', true));
  }

  function setupUnloadFlush() {
    window.addEventListener('pagehide', flushOnUnload);
    window.addEventListener('beforeunload', flushOnUnload);
  }

  // The native host calls this before it quits from the tray. The store
  // answers a save of a large library before its disk write, so wait for it.
  window.pendyxFlushPending = async function () {
    await flushPendingEdits().catch(reportFailure('Saving before quitting', true));
    await reportedCall('QorStorage', 'whenPersisted', [], true);
  };

  // =====================================================================
  // Module wiring
  // =====================================================================

  const getCurrentNote = () => state.currentNote;
  const setCurrentNote = (note) => { state.currentNote = note || null; };
  const getEditorMode = () => state.currentEditorMode;

  function setTypewriterActive(on) {
    state.isTypewriterActive = !!on;
    applyTypewriterClasses();
  }

  function editorCallbacks() {
    return {
      getEditorMode, getCurrentNote, setCurrentNote,
      isTypewriterActive: () => state.isTypewriterActive,
      setTypewriterActive,
      isFocusDimmingActive: () => state.isFocusDimmingActive,
      triggerAutoSave, pushHistorySnapshot, pushLiveSnapshot, syncPreviewToMarkdown, renderPreview, updateStats,
      showToast, loadActiveNote, promptDeleteNote, bindPreviewCheckboxes, renderTasks, syncScroll, switchView,
      applyEditorMode, initNoteHistory, renderNotesList, handleUndo, handleRedo, getActiveTitle,
      flushPendingEdits,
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
      getCurrentNote, showToast, renderTasks, getActiveTitle,
    });
    callModule(C, 'initImportModal', editorElements(), {
      getCurrentNote, setCurrentNote, showToast, switchView, applyEditorMode, initNoteHistory, renderNotesList,
      renderPreview, updateStats,
    });
    callModule(C, 'initSelectionBubble', { previewContent: els.previewContent, openCustomLinkModal });
    callModule(C, 'initFullWidthToggle', { viewEditor: els.viewEditor });
    if (window.QorVaultEngine) {
      callModule('QorVaultEngine', 'initVaultUI', { editPane: els.editPane, previewPane: els.previewPane }, {
        getCurrentNote, setCurrentNote, getEditorMode, showToast, loadActiveNote, renderNotesList, triggerAutoSave,
        closeMoreMenu: () => callModule(C, 'closeNoteMoreMenu'),
        flushPendingEdits,
      });
      if (has('QorVaultEngine', 'startAutoLockMonitor') && has('QorStorage', 'getSettings')) {
        window.QorVaultEngine.startAutoLockMonitor(window.QorStorage.getSettings);
      }
    }
  }

  function setupNotesLibrary() {
    if (els.btnNewNote) els.btnNewNote.addEventListener('click', () => { createNewNote(); });
    callModule('QorModalsController', 'initTemplatesModal', { btnTemplates: els.btnTemplates }, {
      getCurrentNote, onApplyTemplate, showToast,
    });
    callModule('QorNotesController', 'initNotesList', {}, {
      loadActiveNote, promptDeleteNote, showToast, updateTrashBadge, flushPendingEdits,
      onCreateNewNoteInFolder: createNewNoteInFolder,
      onNoteMoved, getCurrentNote, setCurrentNote,
      getViewMode: () => state.currentViewMode,
      setViewMode: (m) => { state.currentViewMode = m; },
      getSortOrder: () => state.currentSortOrder,
      setSortOrder: (o) => { state.currentSortOrder = o; },
      getActiveTagFilter: () => state.activeTagFilter,
      setActiveTagFilter: (t) => { state.activeTagFilter = t; },
      getCollapsedFolderIds: () => state.collapsedFolderIds,
      setCollapsedFolderIds: (ids) => { state.collapsedFolderIds = ids instanceof Set ? ids : new Set(ids || []); },
      onViewModeChange: (m) => { state.currentViewMode = m; },
      onSortOrderChange: (o) => { state.currentSortOrder = o; },
      ensureSidebarOpen: () => { if (isSidebarCollapsed()) setSidebarCollapsed(false, true); },
      ensureNotesViewActive: () => { if (isTasksViewActive()) switchView('notes', true); },
    });
  }

  function setupPreferencesAndServices() {
    document.addEventListener('visibilitychange', onVisibilityChange);
    document.addEventListener('click', onDocumentLinkClick);
    if (has('QorStorage', 'setWarningHandler')) window.QorStorage.setWarningHandler(showStorageWarning);
  }

  function setupDialogsAndMenus() {
    callModule('QorModalsController', 'initConfirmModal', {});
    callModule('QorModalsController', 'initTrashModal', {}, { onRestoreNote, showToast });
    if (window.QorCommandPalette) {
      callModule('QorCommandPalette', 'init', {
        btnOpen: els.btnCommandPalette,
        getSystemCommands: () => [],
        callbacks: {
          loadActiveNote,
          onSelectNote: async (noteId) => {
            if (isTasksViewActive()) switchView('notes', true);
            const notes = (await callModuleReported('QorStorage', 'getNotes')) || [];
            const note = notes.find((n) => sameId(n.id, noteId));
            if (note) await loadActiveNote(note);
          },
        },
      });
    }
    callModule('QorSlashCommands', 'init', {
      slashCommandMenu: byId('slash-command-menu'),
      slashCommandList: byId('slash-command-list'),
      noteTextarea: els.noteTextarea,
      previewContent: els.previewContent,
      editPane: els.editPane,
      editorBodyContainer: els.editorBodyContainer,
      callbacks: {
        pushHistorySnapshot, updateStats, triggerAutoSave, syncScroll, bindPreviewCheckboxes, openCustomLinkModal,
        openTemplatesModal, renderPreview, handleEditorInput,
        isTypewriterActive: () => state.isTypewriterActive,
        currentEditorMode: () => state.currentEditorMode,
        showToast,
      },
    });
  }

  function setupKeys() {
    document.addEventListener('keydown', onEditorKeydown);
    if (!has('QorEditorUIController', 'initEditorToolbar')) {
      if (els.toolUndo) els.toolUndo.addEventListener('click', () => handleUndo());
      if (els.toolRedo) els.toolRedo.addEventListener('click', () => handleRedo());
    }
  }

  // =====================================================================
  // Toolbar scrolling and menu placement
  // =====================================================================

  function setupToolbarScrolling() {
    // The toolbar's sideways scrolling and fixed menus come with the toolbar.
  }

  // =====================================================================
  // Tasks view
  // =====================================================================

  function setupTasksView() {
    // The tasks view, its drawer and the due-status ticker come with the tasks view.
  }

  // =====================================================================
  // Alarm engine
  // =====================================================================

  function setupAlarms() {
    // Audio unlocking, rung alarms and the alarm poll come with the alarm engine.
  }

  // =====================================================================
  // Title bar, rail and note tabs
  // =====================================================================

  const TRAY_NOTICE_KEY = 'pendyx_has_seen_tray_notice';
  const BACKGROUND_NOTICE = 'Pendyx is running in the background.';
  // A press must travel this far before the window moves, so that clicks and
  // double-clicks on the bar still reach the page.
  const DRAG_THRESHOLD_PX = 4;
  // Maximising is asynchronous on some window managers: ask once more after
  // the resizes have settled.
  const MAXIMIZE_SETTLE_MS = 250;

  const titlebar = {
    wired: new WeakSet(),
    pageWired: false,
    press: null,
    maximizeAsk: 0,
    settleTimer: null,
  };

  // Without a host there is nothing to call; a host that refused is reported.
  function hostFailed(err) {
    if (isHostBridgePresent()) console.error('Host call failed:', err);
  }

  function wireOnce(el, type, handler) {
    if (!el || titlebar.wired.has(el)) return;
    titlebar.wired.add(el);
    el.addEventListener(type, handler);
  }

  function isOnTitlebarButton(target) {
    const el = target && target.nodeType === 1 ? target : target && target.parentElement;
    return !!el && typeof el.closest === 'function' && !!el.closest('button, .desktop-titlebar-btn');
  }

  function showPinDisplay(pinned) {
    const btn = byId('btn-window-pin');
    if (!btn) return;
    btn.classList.toggle('is-pinned', pinned);
    btn.title = pinned ? 'Unpin from Top (Normal window)' : 'Pin to Top (Always on Top)';
    btn.setAttribute('aria-pressed', pinned ? 'true' : 'false');
  }

  function showMaximizeDisplay(maximized) {
    const btn = byId('btn-window-maximize');
    const square = byId('icon-window-maximize');
    const restore = byId('icon-window-restore');
    if (square) square.classList.toggle('hidden', maximized);
    if (restore) restore.classList.toggle('hidden', !maximized);
    if (btn) btn.title = maximized ? 'Restore Down' : 'Maximize';
  }

  // Answers may come back out of order; only the latest question is shown.
  function showMaximizeAnswerOf(cmd) {
    if (!isHostBridgePresent()) return Promise.resolve();
    const ask = ++titlebar.maximizeAsk;
    return invokeHost(cmd).then((answer) => {
      if (ask === titlebar.maximizeAsk) showMaximizeDisplay(!!answer);
    }, hostFailed);
  }

  function askInitialWindowState() {
    if (!isHostBridgePresent()) return;
    invokeHost('is_always_on_top').then((answer) => showPinDisplay(!!answer), hostFailed);
    showMaximizeAnswerOf('is_window_maximized');
  }

  async function togglePin() {
    if (!isHostBridgePresent()) return;
    try {
      const pinned = !!(await invokeHost('toggle_always_on_top'));
      showPinDisplay(pinned);
      showToast(pinned ? '📌 Pendyx pinned to top (Always on Top)' : 'Pendyx unpinned from top');
    } catch (err) {
      console.warn('Failed to toggle always on top:', err);
    }
  }

  // The notice is given once for good; a local storage that fails skips it.
  function giveTrayNoticeOnce() {
    try {
      if (window.localStorage.getItem(TRAY_NOTICE_KEY)) return;
      window.localStorage.setItem(TRAY_NOTICE_KEY, 'true');
    } catch (_) {
      return;
    }
    showToast(BACKGROUND_NOTICE);
    invokeHost('show_notification', { title: 'Pendyx', body: BACKGROUND_NOTICE }).catch(hostFailed);
  }

  function closeToTray() {
    if (!isHostBridgePresent()) return;
    giveTrayNoticeOnce();
    invokeHost('close_window').catch(hostFailed);
  }

  function onControlClick(action) {
    return (event) => {
      event.stopPropagation();
      action();
    };
  }

  function onTitlebarDoubleClick(event) {
    if (isOnTitlebarButton(event.target)) return;
    showMaximizeAnswerOf('toggle_maximize_window');
  }

  // A first primary press only arms the drag; the move starts once the
  // pointer has travelled, while the button is still held.
  function onTitlebarMouseDown(event) {
    titlebar.press = null;
    if (isOnTitlebarButton(event.target) || event.button !== 0 || event.detail !== 1) return;
    if (!isHostBridgePresent()) return;
    titlebar.press = { x: event.clientX, y: event.clientY };
  }

  function onTitlebarMouseMove(event) {
    const press = titlebar.press;
    if (!press) return;
    if ((event.buttons & 1) === 0) {
      titlebar.press = null;
      return;
    }
    if (Math.hypot(event.clientX - press.x, event.clientY - press.y) < DRAG_THRESHOLD_PX) return;
    // The window manager takes the pointer: no release will reach the page.
    titlebar.press = null;
    invokeHost('start_drag').catch(hostFailed);
  }

  function endTitlebarPress() {
    titlebar.press = null;
  }

  function onTitlebarWindowResize() {
    showMaximizeAnswerOf('is_window_maximized');
    clearTimeout(titlebar.settleTimer);
    titlebar.settleTimer = setTimeout(() => showMaximizeAnswerOf('is_window_maximized'), MAXIMIZE_SETTLE_MS);
  }

  function onPinShortcut(event) {
    if (!event.altKey || event.ctrlKey || event.metaKey || (event.key !== 'p' && event.key !== 'P')) return;
    event.preventDefault();
    const pin = byId('btn-window-pin');
    if (pin) pin.click();
  }

  function setupDesktopTitlebar() {
    wireOnce(byId('btn-window-pin'), 'click', onControlClick(togglePin));
    wireOnce(byId('btn-window-minimize'), 'click', onControlClick(() => invokeHost('minimize_window').catch(hostFailed)));
    wireOnce(byId('btn-window-maximize'), 'click',
      onControlClick(() => showMaximizeAnswerOf('toggle_maximize_window')));
    wireOnce(byId('btn-window-close'), 'click', onControlClick(closeToTray));
    const bar = byId('desktop-titlebar');
    if (bar && !titlebar.wired.has(bar)) {
      titlebar.wired.add(bar);
      bar.addEventListener('dblclick', onTitlebarDoubleClick);
      bar.addEventListener('mousedown', onTitlebarMouseDown);
    }
    if (!titlebar.pageWired) {
      titlebar.pageWired = true;
      window.addEventListener('mousemove', onTitlebarMouseMove);
      window.addEventListener('mouseup', endTitlebarPress);
      window.addEventListener('blur', endTitlebarPress);
      window.addEventListener('resize', onTitlebarWindowResize);
      document.addEventListener('keydown', onPinShortcut);
    }
    askInitialWindowState();
  }

  function setupDesktopWorkspace() {
    // Rail, layout modes, header title and note tabs come with the layout.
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
    try {
      fn();
    } catch (err) {
      console.error('Start-up step failed: ' + name, err);
    }
  }

  async function startWorkspace() {
    step('active-note context', bindActiveNoteContext);
    step('elements', () => { lookUpElements(); Object.assign(state, initialWorkspaceState()); });
    step('layout', setupLayout);
    step('editor modes', setupEditorModes);
    step('histories', setupHistories);
    step('live view', setupLiveViewListeners);
    step('editor inputs', setupEditorInputs);
    step('editor modules', setupEditorUIModules);
    step('notes library', setupNotesLibrary);
    step('toolbar scrolling', setupToolbarScrolling);
    step('tasks view', setupTasksView);
    step('preferences and services', setupPreferencesAndServices);
    step('dialogs and menus', setupDialogsAndMenus);
    step('keys', setupKeys);
    step('unload flush', setupUnloadFlush);
    step('alarms', setupAlarms);
    step('title bar', setupDesktopTitlebar);
    step('workspace layout', setupDesktopWorkspace);
    try {
      await loadAppearance();
      await loadActiveNote();
      await updateTrashBadge();
    } catch (err) {
      console.error('Start-up failed:', err);
    }
  }

  document.addEventListener('DOMContentLoaded', startWorkspace);
})();
