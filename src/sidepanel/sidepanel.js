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

  // The store's rule: ids compare as text.
  function sameId(a, b) {
    return window.QorStorage.sameId(a, b);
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
    // Word-step undo: whether the last character typed was a space, and
    // whether the open typing step holds a word.
    wordSteps: { space: false, word: false },
    liveSyncTimer: null,
    saveInFlight: null,
    unsaved: false,
    saveRetryTimer: null,
    saveDeadlineTimer: null,
    splitRenderFrame: null,
    splitTyped: false,
    splitPendingSince: null,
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
    statsTimer: null,
    counted: null,
    tagged: null,
    dimTimer: null,
    // The note the Live view was last rendered from.
    liveNoteId: null,
    // The editor field the user last worked in ('raw', 'live', 'raw-title',
    // 'live-title'; null since the note opened), and the Live caret where
    // the user last put it.
    lastField: null,
    liveCaretRange: null,
  };

  const RAW_HISTORY_LIMIT = 50;
  const RAW_BURST_MS = 600;
  const LIVE_HISTORY_LIMIT = 80;
  const LIVE_BURST_MS = 350;
  const AUTO_SAVE_MS = 400;
  // Steady typing keeps restarting the 400 ms wait; at most this long after
  // the first unsaved edit the note is saved anyway, so a crash loses little.
  const AUTO_SAVE_MAX_WAIT_MS = 2000;
  const SAVE_RETRY_MS = 5000;
  const LIVE_SYNC_MS = 250;
  const TOAST_MS = 2500;
  const METADATA_REFRESH_MS = 60000;
  const STATS_DELAY_MS = 200;
  const SPLIT_RENDER_MAX_WAIT_MS = 150;
  const FOCUS_DIM_MS = 2200;
  // These come with the preferences dialog's markup; absent, they are skipped.
  const PREFERENCES_DIALOG = 'modal-settings';
  const PREFERENCE_SWITCHES = { typewriter: 'toggle-setting-typewriter', focusDimming: 'toggle-setting-focus-dimming' };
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

  function showToast(message, ms) {
    const container = els.toastContainer || byId('toast-container');
    if (!container) return;
    const item = document.createElement('div');
    item.className = 'toast-item';
    item.textContent = String(message == null ? '' : message);
    container.appendChild(item);
    setTimeout(() => item.remove(), ms || TOAST_MS);
  }

  const STORAGE_WARNING = 'Storage is full or unavailable — recent changes may not be saved';
  const STORAGE_WARNING_MS = 10000;
  const lastStorageWarningAt = new Map();

  // The store and the editor may both warn of one failure; one toast of
  // each text every few seconds is enough.
  function showStorageWarning(message) {
    const text = typeof message === 'string' && message ? message : STORAGE_WARNING;
    const now = Date.now();
    if (now - (lastStorageWarningAt.get(text) || -Infinity) < 10000) return;
    lastStorageWarningAt.set(text, now);
    // Long enough to read what to do about it.
    showToast(text, STORAGE_WARNING_MS);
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
    if (anchor.classList.contains('md-link')) {
      event.preventDefault();
      // A Live link is not followed: its popover offers Open, Edit and Remove.
      const sel = window.getSelection();
      if (els.previewContent && els.previewContent.contains(anchor) && (!sel || sel.isCollapsed)) {
        callModule('QorEditorUIController', 'showLinkActionPopover', anchor);
      }
      return;
    }
    if (href === '' || href.startsWith('#')) return;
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
    // The editor being hidden gives up the focus and its selection, which
    // WebKitGTK would otherwise edit; what the Live view holds is converted
    // while it is still shown.
    if (toTasks && els.viewNotes && els.viewNotes.contains(document.activeElement)) document.activeElement.blur();
    if (toTasks && isLiveViewDirty() && liveViewShowsCurrentNote()) syncPreviewToMarkdown(true);
    markActive(els.tabBtnTasks, toTasks, 'aria-selected');
    markActive(els.tabBtnNotes, !toTasks, 'aria-selected');
    markActive(els.viewTasks, toTasks);
    markActive(els.viewNotes, !toTasks);
    if (toTasks) {
      releaseHiddenLiveSelection();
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

  const FONT_STACKS = {
    sans: 'var(--font-sans)', serif: 'var(--font-serif)', mono: 'var(--font-mono)',
    garamond: 'var(--font-garamond)', swiss: 'var(--font-swiss)', geometric: 'var(--font-geometric)',
  };

  function applyFont(key) {
    if (has('QorSettingsController', 'applyFontFamily')) {
      window.QorSettingsController.applyFontFamily(key);
    } else {
      document.body.style.fontFamily = Object.prototype.hasOwnProperty.call(FONT_STACKS, key) ? FONT_STACKS[key] : FONT_STACKS.sans;
    }
    clearTypewriterMetrics();
  }

  function applyFontSize(size, save) {
    clearTypewriterMetrics();
    const px = has('QorSettingsController', 'applyFontSize') ? window.QorSettingsController.applyFontSize(size) : 14;
    if (save) saveSettings({ fontSize: px });
    return px;
  }

  function applyTypewriterClasses() {
    const on = state.isTypewriterActive;
    if (els.btnToggleTypewriter) els.btnToggleTypewriter.classList.toggle('active', on);
    if (els.noteTextarea) els.noteTextarea.classList.toggle('typewriter-mode', on);
    if (els.previewContent) els.previewContent.classList.toggle('typewriter-mode', on);
    sizeTypewriterRoom();
    const typewriterSwitch = byId(PREFERENCE_SWITCHES.typewriter);
    if (typewriterSwitch) typewriterSwitch.checked = on;
  }

  // The preferences dialog shows the choices in force.
  function markAppearanceControls(theme, font, size, accent) {
    markChoice('.theme-option-card', 'data-theme', theme);
    markChoice('.font-option-btn', 'data-font', font);
    markChoice('.font-size-btn', 'data-size', size);
    markAccentChoice(accent);
  }

  async function loadAppearance() {
    const s = await getSettingsSafe();
    const theme = has('QorSettingsController', 'applyTheme')
      ? window.QorSettingsController.applyTheme(s.theme)
      : (document.body.setAttribute('data-theme', 'paper'), 'paper');
    applyFont(s.fontFamily || 'sans');
    const size = applyFontSize(s.fontSize || 14, false);
    callModule('QorSettingsController', 'applyAccentColor', s.accentColor || 'default');
    markAppearanceControls(theme, s.fontFamily || 'sans', size, s.accentColor || 'default');
    applyEditorMode(s.editorMode || 'edit', false);
    state.currentViewMode = s.noteViewMode === 'folder' || s.noteViewMode === 'folder-compact' ? s.noteViewMode : 'list';
    state.collapsedFolderIds = new Set(Array.isArray(s.collapsedFolderIds) ? s.collapsedFolderIds : []);
    state.currentSortOrder = s.noteSortOrder || 'date-desc';
    state.currentTaskSortOrder = s.taskSortOrder || 'manual';
    state.currentTaskFilterChoice = filterChoiceKey(s.taskFilterChoice);
    state.currentTaskScope = s.taskScope || 'all';
    updateTaskFilterMenuUI(state.currentTaskFilterChoice);
    updateTaskSortMenuUI(state.currentTaskSortOrder);
    state.currentTagDisplayMode = s.tagDisplayMode || 'wrap';
    callModule('QorNotesController', 'applyViewMode', state.currentViewMode, false);
    callModule('QorNotesController', 'applyTagDisplayMode', state.currentTagDisplayMode, false);
    callModule('QorNotesController', 'updateSortMenuUI', state.currentSortOrder);
    setSidebarCollapsed(!!s.sidebarCollapsed, false);
    if (s.sidebarWidth !== undefined && els.sidebar) els.sidebar.style.width = clampSidebarWidth(s.sidebarWidth) + 'px';
    state.isTypewriterActive = !!s.typewriterMode;
    state.isFocusDimmingActive = !!s.focusDimming;
    applyTypewriterClasses();
    const dimmingSwitch = byId(PREFERENCE_SWITCHES.focusDimming);
    if (dimmingSwitch) dimmingSwitch.checked = state.isFocusDimmingActive;
    if (state.isTypewriterActive) later(updateTypewriterScroll, 50);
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
    return liveSession ? liveSession.text() : els.noteTextarea.value;
  }

  // The open note's text for whatever the user asked to read it (copy,
  // export, sync, template): Live typing not converted yet is converted
  // first, from a Live view that shows this note and from no other.
  function currentNoteText() {
    if (isLiveViewDirty() && liveViewShowsCurrentNote()) syncPreviewToMarkdown(true);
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
    editor.statsTimer = later(updateStats, STATS_DELAY_MS);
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
    if (liveSession) return liveSession.caretOffset();
    return els.previewContent ? getPreviewCaretOffset(els.previewContent) : null;
  }

  // The session serialises only the blocks changed since its last reading.
  function liveMarkup() {
    if (liveSession) return liveSession.markup();
    if (!els.previewContent) return '';
    return viewGrouped ? unwrappedMarkup() : els.previewContent.innerHTML;
  }

  function captureCurrentEditorState() {
    const ta = els.noteTextarea;
    return {
      title: getActiveTitle(),
      content: noteBody(),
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

  // A word begun after a word and its space ends the typing step of that
  // word (read on beforeinput, before the letter goes in), so that undo
  // takes back one word, with its space, at a time. burstOpen: whether the
  // typing step this key joins is open already.
  function endsWord(event, burstOpen) {
    const typed = !!event && event.inputType === 'insertText' && typeof event.data === 'string' && event.data !== '';
    const w = editor.wordSteps;
    if (!burstOpen) w.word = false;
    if (!typed) { w.space = false; return false; }
    const space = /^\s+$/.test(event.data);
    const ends = !space && w.space && w.word;
    if (!space) w.word = true;
    w.space = space;
    return ends && burstOpen;
  }

  function endRawBurst() {
    if (!editor.raw.burstTimer) return;
    cancelRawBurst();
    editor.raw.last = captureCurrentEditorState();
  }

  function endLiveStepAtWordEnd(event) {
    const h = editor.liveHistory;
    if (h && endsWord(event, h.isBurstOpen())) h.endBurst();
  }

  function pushLiveSnapshot(immediate) {
    if (!editor.liveHistory || !els.previewContent) return false;
    // Read lazily: within a typing burst only its end needs the markup.
    const pushed = editor.liveHistory.push(liveMarkup, getActiveTitle(), !!immediate, liveCaret);
    updateUndoRedoUI();
    return pushed;
  }

  function initLiveHistory() {
    if (!editor.liveHistory || !els.previewContent) return;
    editor.liveHistory.init(liveMarkup(), getActiveTitle(), liveCaret());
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
    if (raw.last && !raw.burstTimer && ta && raw.last.content === noteBody()) {
      raw.last.cursorStart = ta.selectionStart;
      raw.last.cursorEnd = ta.selectionEnd;
      raw.last.scrollTop = ta.scrollTop;
      raw.last.previewScrollTop = els.previewContent ? els.previewContent.scrollTop : 0;
      if (caret) raw.last.previewCaret = caret;
    }
    if (caret && editor.liveHistory) editor.liveHistory.updateCaret(caret);
  }

  // Written only when it changes: every key asks.
  function setButtonDisabled(btn, disabled) {
    if (!btn) return;
    if (btn.disabled !== disabled) btn.disabled = disabled;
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
    if (liveSession) return liveSession.markdown();
    if (!els.previewContent || !has('QorMarkdown', 'htmlToMarkdown')) return null;
    return String(window.QorMarkdown.htmlToMarkdown(els.previewContent) || '').replace(/\u200B/g, '');
  }

  async function restoreLiveState(direction) {
    const h = editor.liveHistory;
    if (!h || !els.previewContent) return;
    const s = direction === 'undo'
      ? (h.canUndo() ? h.undo(liveMarkup(), getActiveTitle(), liveCaret()) : null)
      : (h.canRedo() ? h.redo(liveMarkup(), getActiveTitle(), liveCaret()) : null);
    if (!s) return;
    setBothTitles(s.title);
    els.previewContent.innerHTML = s.html;
    formBlockGroups();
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
    const placed = els.previewContent.innerHTML;
    const focused = document.activeElement;
    updateStats();
    await triggerAutoSave(true);
    updateUndoRedoUI();
    // Keys typed meanwhile went in where the caret was put, and a user who
    // went to another field is typing there: a caret put back now (it takes
    // the focus) would move the rest of the typing.
    nextFrame(() => {
      if (els.previewContent.innerHTML === placed && document.activeElement === focused) placeCaret();
    });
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
    // Not once the text changed again: keys typed meanwhile went in where
    // the caret was put, and moving it now would split their typing.
    nextFrame(() => { if (noteBody() === s.content) restoreRawPositions(s); });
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
    // A class, not a :has() rule: a :has() over the panes restyles the whole
    // rendered note at every change inside it.
    if (els.editorBodyContainer) els.editorBodyContainer.classList.toggle('is-split', mode === 'split');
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
    if (editor.dimTimer) clearTimeout(editor.dimTimer);
    editor.dimTimer = null;
    document.body.classList.remove('focus-dimmed-active');
    if (els.editorBodyContainer) els.editorBodyContainer.classList.remove('focus-dimmed-active');
  }

  // Softens the chrome while the user types; lifted once typing pauses.
  function triggerFocusDimming() {
    if (!state.isFocusDimmingActive) return;
    document.body.classList.add('focus-dimmed-active');
    if (els.editorBodyContainer) els.editorBodyContainer.classList.add('focus-dimmed-active');
    if (editor.dimTimer) clearTimeout(editor.dimTimer);
    editor.dimTimer = setTimeout(endFocusDimming, FOCUS_DIM_MS);
  }

  function placeRawCaretAtRatio() {
    const ta = els.noteTextarea;
    if (!ta || !ta.value) return;
    const at = Math.min(ta.value.length, Math.floor(editor.lastScrollRatio * ta.value.length));
    try { ta.setSelectionRange(at, at); } catch (_) { /* hidden */ }
  }

  // `takeFocus`: a switch the user asked for (a mode button, the palette):
  // the focus and the caret go into the editor now shown.
  function applyEditorMode(mode, save, takeFocus) {
    const next = EDITOR_MODES.includes(mode) ? mode : 'edit';
    const shouldSave = save !== false;
    if (state.currentEditorMode !== 'edit' && isLiveViewDirty()) syncPreviewToMarkdown(true);
    if (state.currentEditorMode === 'preview' && isShown(els.previewPane)) readRatio(els.previewContent);
    else if (isShown(els.editPane)) readRatio(els.noteTextarea);
    // Only Live mode hides the Raw text.
    if (liveSession) liveSession.flushText();
    const caret = takeFocus && !isLockedNotUnlocked(state.currentNote) ? caretForMode(next) : null;

    state.currentEditorMode = next;
    state.lastNoteMode = next;
    callModule('QorEditorUIController', 'hideLinkPopover');
    markActive(els.btnModeEdit, next === 'edit');
    markActive(els.btnModeSplit, next === 'split');
    markActive(els.btnModePreview, next === 'preview');
    document.body.classList.toggle('editor-mode-split', next === 'split');
    endFocusDimming();
    cancelCaretKeeping();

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
    if (caret) putCaret(caret);
    else releaseHiddenLiveSelection();
    scheduleModeRestore(next);
    if (shouldSave) saveSettings({ editorMode: next });
  }

  // ---- The caret across a mode change ----
  // A mode button takes the focus but leaves the selection where it was: in
  // WebKitGTK the next key then edits a Live view that is no longer shown.
  // The switch puts the caret into the editor now shown, at the place that
  // matches the one the user left.

  function editorFieldOf(el) {
    if (!el) return null;
    if (el === els.noteTextarea) return 'raw';
    if (el === els.noteTitleInput) return 'raw-title';
    if (el === els.previewNoteTitle) return 'live-title';
    if (els.previewContent && els.previewContent.contains(el)) return 'live';
    return null;
  }

  function watchEditorFocus() {
    document.addEventListener('focusin', (e) => {
      const field = editorFieldOf(e.target);
      if (field) editor.lastField = field;
    });
    // The palette's field takes the selection before the Live view hears
    // that it lost the focus: the caret is kept as it moves.
    document.addEventListener('selectionchange', () => {
      const range = liveSelectionRange();
      if (range) editor.liveCaretRange = range.cloneRange();
    });
  }

  function forgetEditorCaret() {
    editor.lastField = null;
    editor.liveCaretRange = null;
  }

  function liveSelectionRange() {
    const sel = window.getSelection();
    const live = els.previewContent;
    if (!live || !sel || sel.rangeCount === 0) return null;
    const range = sel.getRangeAt(0);
    return live.contains(range.startContainer) ? range : null;
  }

  // The Live caret the user left: the selection when it is still there (a
  // button keeps it), else the one kept as it moved.
  function leftLiveCaret() {
    const range = liveSelectionRange() || editor.liveCaretRange;
    const live = els.previewContent;
    return range && live && live.contains(range.startContainer) ? range : null;
  }

  function liveTextOffset(node, offset) {
    const r = document.createRange();
    r.selectNodeContents(els.previewContent);
    r.setEnd(node, offset);
    return r.toString().length;
  }

  // The Raw offset of a point of the Live view: a mark put there for one
  // conversion is found in its Markdown. Null when the mark does not come through.
  const CARET_MARK = '\uE000';
  function rawOffsetOfLivePoint(node, offset) {
    const wasEdited = liveEdited;
    let made = null;
    if (node.nodeType === 3) node.insertData(offset, CARET_MARK);
    else {
      made = document.createTextNode(CARET_MARK);
      node.insertBefore(made, node.childNodes[offset] || null);
    }
    let md;
    try {
      md = liveViewMarkdown();
    } finally {
      if (made) made.remove(); else node.deleteData(offset, 1);
      // The mark came and went: the view still holds what was rendered.
      if (liveMutations) liveMutations.takeRecords();
      liveEdited = wasEdited;
    }
    const at = md ? md.indexOf(CARET_MARK) : -1;
    if (at < 0) return null;
    return rawPlaceOf(md.slice(0, at) + md.slice(at + 1), at);
  }

  // Offset `at` of the converted text `md` in the Raw text, which may spell
  // the same note otherwise (a note not edited since it was opened keeps its
  // own Markdown): the text before it on its line, found nearest to it.
  function rawPlaceOf(md, at) {
    const raw = noteBody();
    if (raw === md) return at;
    const lineStart = md.lastIndexOf('\n', at - 1) + 1;
    const before = md.slice(Math.max(lineStart, at - 24), at);
    if (!before) return Math.min(at, raw.length);
    const back = raw.lastIndexOf(before, at);
    const ahead = raw.indexOf(before, at);
    const want = at - before.length;
    const found = [back, ahead].filter((i) => i >= 0).sort((a, b) => Math.abs(a - want) - Math.abs(b - want))[0];
    return found === undefined ? Math.min(at, raw.length) : found + before.length;
  }

  function rawCaretAtRatio() {
    const ta = els.noteTextarea;
    return ta ? Math.min(ta.value.length, Math.floor(editor.lastScrollRatio * ta.value.length)) : 0;
  }

  // Where the caret goes in mode `next`, read before the panes change:
  // { field: 'raw', start, end } (start null: at the reading position),
  // { field: 'live', offset } (characters of the Live view's text),
  // { field: 'live', raw } (a Raw offset, placed once the view is rendered),
  // or a title field with its selection.
  function caretForMode(next) {
    const from = state.currentEditorMode;
    const showsRaw = (m) => m !== 'preview';
    const showsLive = (m) => m !== 'edit';
    const field = editor.lastField;
    const ta = els.noteTextarea;
    if (field === 'raw-title' || field === 'live-title') {
      const el = field === 'raw-title' ? els.noteTitleInput : els.previewNoteTitle;
      const keep = next === 'split' || (next === 'edit') === (field === 'raw-title');
      const to = keep ? field : (next === 'edit' ? 'raw-title' : 'live-title');
      return { field: to, start: el ? el.selectionStart : null, end: el ? el.selectionEnd : null };
    }
    const live = field === 'live' && showsLive(from) ? leftLiveCaret() : null;
    if (live) {
      if (showsLive(next)) return { field: 'live', offset: liveTextOffset(live.startContainer, live.startOffset) };
      return { field: 'raw', start: rawOffsetOfLivePoint(live.startContainer, live.startOffset) };
    }
    const rawLeft = field === 'raw' && showsRaw(from) && ta;
    if (showsRaw(next)) return rawLeft ? { field: 'raw', start: ta.selectionStart, end: ta.selectionEnd } : { field: 'raw', start: null };
    return { field: 'live', raw: rawLeft ? ta.selectionStart : rawCaretAtRatio() };
  }

  function putCaret(caret) {
    const ta = els.noteTextarea;
    const live = els.previewContent;
    if (caret.field === 'raw-title' || caret.field === 'live-title') {
      const el = caret.field === 'raw-title' ? els.noteTitleInput : els.previewNoteTitle;
      if (!el) return;
      el.focus({ preventScroll: true });
      if (caret.start !== null) el.setSelectionRange(caret.start, caret.end);
      return;
    }
    if (caret.field === 'raw') {
      if (!ta) return;
      ta.focus({ preventScroll: true });
      if (caret.start === null) return;
      const at = Math.min(caret.start, ta.value.length);
      ta.setSelectionRange(at, Math.max(at, Math.min(caret.end === undefined ? at : caret.end, ta.value.length)));
      return;
    }
    if (!live) return;
    if (caret.offset !== undefined) {
      setPreviewCaretOffset(live, caret.offset);
      return;
    }
    const point = livePointOfRawOffset(caret.raw);
    live.focus({ preventScroll: true });
    if (!point) {
      setPreviewCaretOffset(live, 0);
      return;
    }
    const r = document.createRange();
    r.setStart(point.node, point.offset);
    r.collapse(true);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(r);
  }

  // The point of the Live view that shows Raw offset `at`: in the rendered
  // segment that holds it, after the last character of the segment's text
  // found, in order, in the Markdown before `at` (marks and syntax are
  // skipped, being shown as no text). Null without the kept render.
  function livePointOfRawOffset(at) {
    if (!liveBlocks || liveEdited) return null;
    const segs = liveBlocks.map.segments;
    const text = liveBlocks.map.text;
    let s = 0;
    while (s + 1 < segs.length && segs[s + 1].start <= at) s++;
    if (!segs.length) return null;
    const nodes = [].concat(...liveBlocks.nodes[s]);
    const source = text.slice(segs[s].start, Math.max(segs[s].start, at));
    return matchedPoint(nodes, source);
  }

  function matchedPoint(nodes, source) {
    const same = (a, b) => a === b || (a === '\u00A0' && b === ' ');
    let i = 0;
    let point = null;
    for (const top of nodes) {
      if (!point && top.nodeType === 1) point = { node: top, offset: 0 };
      const texts = top.nodeType === 3 ? [top] : textNodesIn(top);
      for (const t of texts) {
        if (!point || point.node.nodeType !== 3) point = { node: t, offset: 0 };
        const v = t.nodeValue;
        for (let k = 0; k < v.length; k++) {
          if (v[k] === '\u200B') continue;
          while (i < source.length && !same(v[k], source[i])) i++;
          if (i >= source.length) return point;
          i++;
          point = { node: t, offset: k + 1 };
        }
      }
    }
    return point;
  }

  // The editable text below an element: atoms and controls show text the
  // Markdown holds elsewhere or not at all.
  function textNodesIn(el) {
    const out = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
      acceptNode: (n) => (n.nodeType === 1
        ? (n.isContentEditable === false || n.getAttribute('contenteditable') === 'false' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP)
        : NodeFilter.FILTER_ACCEPT),
    });
    for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n);
    return out;
  }

  // A Live view that is not shown keeps no selection: WebKitGTK would edit
  // it with the next key, whatever holds the focus.
  function releaseHiddenLiveSelection() {
    if (liveViewShowsCurrentNote() || !liveSelectionRange()) return;
    window.getSelection().removeAllRanges();
  }

  function renderPreview(autoSync) {
    if (!state.currentNote || !els.previewContent) return;
    cancelSplitRender();
    liveGroupsAsked = false;
    if (els.previewNoteTitle && els.noteTitleInput && document.activeElement !== els.previewNoteTitle) {
      els.previewNoteTitle.value = els.noteTitleInput.value;
    }
    const markdown = noteBody();
    let fresh;
    if (has('QorMarkdown', 'renderBlocks') && has('QorMarkdown', 'updateBlocks')) {
      fresh = writeLiveBlocks(markdown);
    } else {
      liveBlocks = null;
      if (has('QorMarkdown', 'render')) els.previewContent.innerHTML = window.QorMarkdown.render(markdown);
      else els.previewContent.textContent = markdown;
      fresh = Array.from(els.previewContent.children);
      formBlockGroups();
    }
    for (const el of fresh) {
      if (el.nodeName === 'OL') callModule('QorEditorCore', 'renumberOrderedList', el);
      bindCheckboxesIn(el);
    }
    markLiveViewRendered();
    if (liveMutations) liveMutations.takeRecords();
    liveEdited = !liveMutations || !liveBlocks;
    if (autoSync !== false && state.currentEditorMode === 'split' && !editor.isRestoring) {
      nextFrame(() => { if (!editor.isRestoring) syncScroll('editor'); });
    }
  }

  // The Live view as the renderer's segments (QorMarkdown.renderBlocks) with
  // the nodes each segment's blocks became, one list of nodes per block, so a
  // render replaces only the blocks an edit of the Raw text reaches. Any
  // other change to the view (typing in it, the Live key rules, undo) marks
  // it edited, and the next render replaces everything.
  let liveBlocks = null;
  let liveMutations = null;
  let liveEdited = true;

  function watchLiveView() {
    const live = els.previewContent;
    if (!live) return;
    // In Split mode, moving a pressed node cancels its click, so a press in
    // the pane takes the groups away once it ends; focus, keys and drops take
    // them at once, before any handler sees the event. Live mode keeps them:
    // a very long view is rendered into them, a long one forms them when
    // first edited, and its rules see through them.
    live.addEventListener('pointerdown', () => { groupPress = viewGrouped && !wantsBlockGroups(true); }, true);
    const released = () => {
      if (!groupPress) return;
      groupPress = false;
      later(() => { if (!wantsBlockGroups()) unwrapBlockGroups(); }, 0);
    };
    document.addEventListener('pointerup', released, true);
    document.addEventListener('pointercancel', released, true);
    for (const type of ['focusin', 'keydown', 'dragenter']) {
      live.addEventListener(type, () => { if (!groupPress && !wantsBlockGroups(true)) unwrapBlockGroups(); }, true);
    }
    for (const type of ['keydown', 'paste', 'drop', 'input']) live.addEventListener(type, groupEditedView, true);
    if (typeof MutationObserver !== 'function') return;
    liveMutations = new MutationObserver((records) => {
      liveEdited = true;
      if (viewGrouped) settleEditedGroups(records);
    });
    liveMutations.observe(els.previewContent, { childList: true, subtree: true, characterData: true, attributes: true });
  }

  // In Live mode once a long note is edited (a very long one from its
  // render), and in Split mode while the focus is outside the rendered note,
  // its top-level blocks sit in the editor core's block groups
  // (.md-split-chunk): a keystroke or a render lays out and paints the group
  // it changed, not the whole note. The groups hold the nodes of a full
  // render in their order; the converter, the history and the Live rules
  // read through them (QorEditorCore's top-level walks).
  let viewGrouped = false;
  let groupPress = false;
  // Live mode: the view was edited since it was rendered.
  let liveGroupsAsked = false;

  const blockGroups = () => window.QorEditorCore;
  const opensGroup = (el) => blockGroups().opensBlockGroup(el);
  const newGroup = () => blockGroups().newBlockGroup(document);
  const wrapInGroups = (nodes) => blockGroups().wrapInBlockGroups(nodes, document);
  const isGroup = (node) => blockGroups().isBlockGroup(node);

  // `pressed`: asked while the pane takes the focus (Split mode then edits
  // the blocks bare).
  function wantsBlockGroups(pressed) {
    if (!has('QorEditorCore', 'wrapInBlockGroups')) return false;
    if (state.currentEditorMode === 'preview') return liveGroupsAsked;
    return state.currentEditorMode === 'split' && !pressed && !isFocusInLive();
  }

  // A Live view of more blocks than this is rendered into its groups: forming
  // them at the first key would lay the whole note out again under that key
  // (seconds in a note of a few MB).
  const LIVE_GROUPS_AT_RENDER = 512;
  function rendersInGroups(blockCount) {
    return state.currentEditorMode === 'preview' && blockCount > LIVE_GROUPS_AT_RENDER &&
      has('QorEditorCore', 'wrapInBlockGroups');
  }

  // A view of a few groups' blocks or fewer lays out as fast without them.
  function groupEditedView() {
    if (state.currentEditorMode !== 'preview' || viewGrouped || !has('QorEditorCore', 'wrapInBlockGroups')) return;
    if (els.previewContent.childElementCount <= 2 * blockGroups().BLOCK_GROUP_SIZE) return;
    liveGroupsAsked = true;
    formBlockGroups();
  }

  // A group an edit changed goes when empty, joins the one before when it
  // no longer starts at a block that may start one, and splits when too big.
  function settleGroup(group) {
    if (!group || group.parentNode !== els.previewContent || !isGroup(group)) return;
    if (!group.firstChild) { group.remove(); return; }
    let whole = group;
    const prev = group.previousElementSibling;
    if (prev && isGroup(prev) && !opensGroup(group.firstElementChild || group)) {
      prev.append(...group.childNodes);
      group.remove();
      whole = prev;
    }
    if (whole.childElementCount > 2 * blockGroups().BLOCK_GROUP_SIZE) whole.replaceWith(...wrapInGroups(Array.from(whole.childNodes)));
  }

  // After an edit of the grouped view (typing, a Live rule, an undo): nodes
  // the edit left in the pane itself join the group before them (else the
  // one after, else new groups), and the groups it touched settle. Only
  // nodes move, and the selection stays where it was.
  function settleEditedGroups(records) {
    const live = els.previewContent;
    const touched = new Set();
    let strays = false;
    for (const r of records) {
      if (r.type !== 'childList') continue;
      if (r.target === live) {
        if (!strays) for (const n of r.addedNodes) if (!isGroup(n)) { strays = true; break; }
        if (r.removedNodes.length) touched.add(r.nextSibling).add(r.previousSibling);
      } else if (isGroup(r.target)) {
        touched.add(r.target);
      }
    }
    touched.delete(null);
    if (!strays && !Array.from(touched).some(needsSettling)) return;
    keepingSelection(() => {
      if (strays) {
        let run = [];
        const place = (after) => {
          if (!run.length) return;
          const before = run[0].previousSibling;
          if (before && isGroup(before)) { before.append(...run); touched.add(before); }
          else if (after) { after.prepend(...run); touched.add(after); }
          else live.append(...wrapInGroups(run));
          run = [];
        };
        for (const n of Array.from(live.childNodes)) {
          if (isGroup(n)) place(n); else run.push(n);
        }
        place(null);
      }
      for (const g of touched) settleGroup(g);
    });
    // Moving the blocks is no edit of them.
    liveMutations.takeRecords();
  }

  function needsSettling(group) {
    if (!isGroup(group) || group.parentNode !== els.previewContent) return false;
    if (!group.firstChild || group.childElementCount > 2 * blockGroups().BLOCK_GROUP_SIZE) return true;
    const prev = group.previousElementSibling;
    return !!prev && isGroup(prev) && !opensGroup(group.firstElementChild || group);
  }

  // The view's nodes, none in a group (markup was just written into it),
  // go into groups when wanted.
  function formBlockGroups() {
    viewGrouped = false;
    if (!wantsBlockGroups()) return;
    const live = els.previewContent;
    if (liveMutations && liveMutations.takeRecords().length) liveEdited = true;
    keepingSelection(() => live.replaceChildren(...wrapInGroups(Array.from(live.childNodes))));
    viewGrouped = true;
    if (liveMutations) liveMutations.takeRecords();
  }

  function unwrapBlockGroups() {
    if (!viewGrouped) return;
    viewGrouped = false;
    const live = els.previewContent;
    if (liveMutations && liveMutations.takeRecords().length) liveEdited = true;
    keepingSelection(() => {
      for (const group of Array.from(live.children)) if (isGroup(group)) group.replaceWith(...group.childNodes);
    });
    // Moving the blocks is no edit of them.
    if (liveMutations) liveMutations.takeRecords();
  }

  // Moving a node takes the selection out of it: put it back after. The
  // blocks moved keep what they converted to.
  function keepingSelection(move) {
    if (liveSession) liveSession.regroup(() => keepingSelectionOnly(move));
    else keepingSelectionOnly(move);
  }

  function keepingSelectionOnly(move) {
    const live = els.previewContent;
    const sel = window.getSelection();
    const kept = sel && sel.rangeCount && live.contains(sel.anchorNode) && live.contains(sel.focusNode)
      ? [pinPoint(sel.anchorNode, sel.anchorOffset), pinPoint(sel.focusNode, sel.focusOffset)] : null;
    move();
    if (kept) {
      const [a, f] = kept.map(unpinPoint);
      if (a[0] !== sel.anchorNode || a[1] !== sel.anchorOffset || f[0] !== sel.focusNode || f[1] !== sel.focusOffset) {
        sel.setBaseAndExtent(a[0], a[1], f[0], f[1]);
      }
    }
  }

  // A selection point that stays valid when groups change: one in a group
  // or the pane itself becomes the node after it.
  function pinPoint(node, offset) {
    if (node !== els.previewContent && !isGroup(node)) return { node, offset };
    let after = node.childNodes[offset] || null;
    if (!after && isGroup(node)) after = node.nextSibling ? node.nextSibling.firstChild || node.nextSibling : null;
    return { after };
  }

  function unpinPoint(p) {
    if (p.node) return [p.node, p.offset];
    const live = els.previewContent;
    if (p.after && p.after.parentNode && live.contains(p.after)) {
      const parent = p.after.parentNode;
      return [parent, Array.prototype.indexOf.call(parent.childNodes, p.after)];
    }
    const last = live.lastChild;
    return last && isGroup(last) ? [last, last.childNodes.length] : [live, live.childNodes.length];
  }

  // The pane's markup as innerHTML gives it without the groups.
  function unwrappedMarkup() {
    let out = '';
    const scratch = document.createElement('div');
    for (let c = els.previewContent.firstChild; c; c = c.nextSibling) {
      if (isGroup(c)) { out += c.innerHTML; continue; }
      scratch.replaceChildren(c.cloneNode(true));
      out += scratch.innerHTML;
    }
    return out;
  }

  // Each block's markup is one element (and the line feed after it); null
  // when the parsed nodes do not fall into the blocks so.
  function nodesPerBlock(nodes, count) {
    const out = [];
    let n = 0;
    for (let b = 0; b < count; b++) {
      const mine = [];
      while (n < nodes.length && nodes[n].nodeType !== 1) mine.push(nodes[n++]);
      if (n >= nodes.length) return null;
      mine.push(nodes[n++]);
      while (n < nodes.length && nodes[n].nodeType !== 1) mine.push(nodes[n++]);
      out.push(mine);
    }
    return n === nodes.length ? out : null;
  }

  function parseBlocks(blocks) {
    const tpl = document.createElement('template');
    tpl.innerHTML = blocks.join('');
    return nodesPerBlock(Array.from(tpl.content.childNodes), blocks.length);
  }

  function blocksOf(segments) {
    const out = [];
    for (const seg of segments) for (const b of seg.blocks) out.push(b);
    return out;
  }

  // Answers the new top-level elements.
  function writeLiveBlocks(markdown) {
    const M = window.QorMarkdown;
    let chunked = wantsBlockGroups();
    if (liveMutations && liveMutations.takeRecords().length) liveEdited = true;
    if (!chunked && liveBlocks && !liveEdited && rendersInGroups(liveBlocks.nodes.reduce((n, seg) => n + seg.length, 0))) {
      chunked = liveGroupsAsked = true;
    }
    if (liveBlocks && !liveEdited && chunked !== viewGrouped) {
      // The same nodes, moved in or out of wrappers: the kept render still holds.
      if (chunked) {
        formBlockGroups();
      } else {
        unwrapBlockGroups();
      }
    }
    if (liveBlocks && !liveEdited) {
      const edit = M.updateBlocks(liveBlocks.map, markdown);
      if (!edit) return [];
      const fresh = applyBlockEdit(edit);
      if (fresh) return fresh;
    }
    const container = els.previewContent;
    const map = M.renderBlocks(markdown);
    const blocks = blocksOf(map.segments);
    if (!chunked && rendersInGroups(blocks.length)) chunked = liveGroupsAsked = true;
    let nodes;
    if (chunked) {
      const tpl = document.createElement('template');
      tpl.innerHTML = blocks.join('');
      nodes = Array.from(tpl.content.childNodes);
      container.replaceChildren(...wrapInGroups(nodes));
    } else {
      container.innerHTML = blocks.join('');
      nodes = Array.from(container.childNodes);
    }
    viewGrouped = chunked;
    const perBlock = nodesPerBlock(nodes, blocks.length);
    liveBlocks = perBlock ? { map, nodes: groupBySegment(map.segments, perBlock, 0) } : null;
    if (liveBlocks) markSources(0, map.segments.length);
    return nodes.filter((n) => n.nodeType === 1);
  }

  function groupBySegment(segments, perBlock, offset) {
    const out = [];
    let b = offset;
    for (const seg of segments) {
      out.push(perBlock.slice(b, b + seg.blocks.length));
      b += seg.blocks.length;
    }
    return out;
  }

  // Replaces the nodes of the segments an edit removed by those of the ones it
  // added, keeping the nodes of blocks whose markup did not change.
  function applyBlockEdit(edit) {
    const container = els.previewContent;
    const segNodes = liveBlocks.nodes;
    const oldNodes = [];
    for (let n = edit.from; n < edit.from + edit.removed.length; n++) for (const b of segNodes[n]) oldNodes.push(b);
    const oldHtml = blocksOf(edit.removed);
    const newHtml = blocksOf(edit.added);
    let head = 0;
    while (head < oldHtml.length && head < newHtml.length && oldHtml[head] === newHtml[head]) head++;
    let tail = 0;
    while (tail < oldHtml.length - head && tail < newHtml.length - head &&
      oldHtml[oldHtml.length - 1 - tail] === newHtml[newHtml.length - 1 - tail]) tail++;
    const middle = parseBlocks(newHtml.slice(head, newHtml.length - tail));
    if (!middle) return null;
    let before = null;
    let parent = null;
    if (tail) {
      before = oldNodes[oldNodes.length - tail][0];
    } else if (oldNodes.length) {
      const last = oldNodes[oldNodes.length - 1];
      before = last[last.length - 1].nextSibling;
      parent = last[last.length - 1].parentNode;
    } else {
      for (let n = edit.from + edit.removed.length; n < segNodes.length && !before; n++) {
        if (segNodes[n].length) before = segNodes[n][0][0];
      }
    }
    // With wrappers, the new blocks go into the wrapper of their neighbour.
    if (before) parent = before.parentNode;
    if (!parent) parent = viewGrouped ? container.lastElementChild : container;
    if (!parent) parent = container.appendChild(newGroup());
    const touched = new Set();
    for (let b = head; b < oldNodes.length - tail; b++) {
      for (const node of oldNodes[b]) {
        if (node.parentNode !== container) touched.add(node.parentNode);
        node.remove();
      }
    }
    const fresh = [];
    for (const block of middle) {
      for (const node of block) {
        parent.insertBefore(node, before);
        if (node.nodeType === 1) fresh.push(node);
      }
    }
    if (viewGrouped) {
      touched.add(parent);
      for (const chunk of touched) settleGroup(chunk);
    }
    const perBlock = oldNodes.slice(0, head).concat(middle, oldNodes.slice(oldNodes.length - tail));
    const added = groupBySegment(edit.added, perBlock, 0);
    if (added.length < 4096) segNodes.splice(edit.from, edit.removed.length, ...added);
    else liveBlocks.nodes = segNodes.slice(0, edit.from).concat(added, segNodes.slice(edit.from + edit.removed.length));
    if (edit.taskShift) shiftTaskIndexes(edit.from + added.length, edit.taskShift);
    markSources(edit.from, edit.from + added.length);
    return fresh;
  }

  // Each block drawn remembers its Markdown, so that the blocks an edit in
  // the Live view leaves alone are written back as they were read.
  function markSources(from, to) {
    if (has('QorMarkdown', 'markBlockSources')) window.QorMarkdown.markBlockSources(liveBlocks.map, liveBlocks.nodes, from, to);
  }

  // Checklist items after an edit that added or removed some keep counting on.
  function shiftTaskIndexes(fromSegment, shift) {
    const segs = liveBlocks.map.segments;
    for (let n = fromSegment; n < segs.length; n++) {
      if (!segs[n].tasks) continue;
      for (const block of liveBlocks.nodes[n]) {
        for (const node of block) {
          if (node.nodeType !== 1) continue;
          for (const box of node.querySelectorAll('.md-task-checkbox')) {
            box.setAttribute('data-task-index', String(Number(box.getAttribute('data-task-index')) + shift));
          }
        }
      }
    }
  }

  // Split mode re-renders on Raw input at the first display frame that had
  // no input since the one before (the typing paused), and at least every
  // SPLIT_RENDER_MAX_WAIT_MS while it goes on: laying out and painting the
  // rendered note costs more than a keystroke of a long note, so it is not
  // paid at every key. A render that took longer than a frame pushes the
  // next one back by twice its time.
  function scheduleSplitRender() {
    editor.splitTyped = true;
    if (editor.splitPendingSince === null) editor.splitPendingSince = performance.now();
    if (editor.splitRenderFrame !== null) return;
    const run = () => {
      editor.splitRenderFrame = null;
      editor.splitPendingSince = null;
      if (state.currentEditorMode !== 'split' || isFocusInLive()) return;
      const t0 = performance.now();
      renderPreview(false);
      syncScroll('editor');
      const took = performance.now() - t0;
      editor.nextSplitRenderAt = performance.now() + (took > 8 ? 2 * took : 0);
    };
    const onFrame = () => {
      const now = performance.now();
      const wait = (editor.nextSplitRenderAt || 0) - now;
      if (wait > 0) {
        editor.splitRenderFrame = later(() => { editor.splitRenderFrame = nextFrame(onFrame); }, wait);
      } else if (editor.splitTyped && now - editor.splitPendingSince < SPLIT_RENDER_MAX_WAIT_MS) {
        editor.splitTyped = false;
        editor.splitRenderFrame = nextFrame(onFrame);
      } else {
        run();
      }
    };
    editor.splitRenderFrame = nextFrame(onFrame);
  }

  function cancelSplitRender() {
    cancelScheduled(editor.splitRenderFrame);
    editor.splitRenderFrame = null;
    editor.splitPendingSince = null;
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
    if (els.previewContent) bindCheckboxesIn(els.previewContent);
  }

  function bindCheckboxesIn(root) {
    for (const box of root.querySelectorAll('.md-task-checkbox')) {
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
      sizeTypewriterRoom();
      nextFrame(() => {
        if (state.currentEditorMode === 'split') syncScroll('editor');
        else if (state.currentEditorMode === 'edit') scrollToRatio(els.noteTextarea, editor.lastScrollRatio);
        else scrollToRatio(els.previewContent, editor.lastScrollRatio);
      });
    }, 150);
  }

  function setupEditorModes() {
    watchLiveView();
    watchEditorFocus();
    const modeButtons = [[els.btnModeEdit, 'edit'], [els.btnModeSplit, 'split'], [els.btnModePreview, 'preview']];
    for (const [btn, mode] of modeButtons) {
      if (btn) btn.addEventListener('click', () => applyEditorMode(mode, true, true));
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
    // A key, a wheel turn or a press in a pane while a mode switch still
    // puts the view back at its place: the user has taken over, and the
    // passes still to come would undo where they went (later on a busy
    // machine, whose frames come slowly).
    const tookOver = () => {
      if (!editor.isRestoring) return;
      cancelModeRestore();
      editor.isRestoring = false;
      applyTypewriterClasses();
    };
    for (const el of [els.noteTextarea, els.previewContent]) {
      if (!el) continue;
      for (const type of ['keydown', 'wheel', 'pointerdown']) el.addEventListener(type, tookOver, { capture: true, passive: true });
    }
    setupWheelForwarding();
    window.addEventListener('resize', onWindowResize);
    stackNarrowSplit();
  }

  // Below this width two panes side by side leave each too narrow to read
  // or type in; Split then stacks them (sidepanel.css, is-stacked).
  const SPLIT_STACK_WIDTH = 600;

  function stackNarrowSplit() {
    const box = els.editorBodyContainer;
    if (!box || typeof ResizeObserver !== 'function') return;
    new ResizeObserver(() => {
      const width = box.getBoundingClientRect().width;
      // A hidden editor (the Tasks view) measures 0: keep what it had.
      if (width > 0) box.classList.toggle('is-stacked', width < SPLIT_STACK_WIDTH);
    }).observe(box);
  }

  // =====================================================================
  // Editor: typewriter mode and caret keeping
  // =====================================================================

  const TYPEWRITER_LINE = 0.42;
  const LIVE_CARET_CUSHION = 8;
  const RAW_BOTTOM_CUSHION = 16;
  const TOGGLE_CUSHION_LINES = 1.5;
  const NAV_KEYS = /^(Enter|ArrowUp|ArrowDown|ArrowLeft|ArrowRight|Home|End|PageUp|PageDown)$/;
  const MIRROR_STYLES = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing', 'wordBreak',
    'overflowWrap', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft'];

  // The mirror holds the Raw text one line per block, so that a keystroke
  // lays out only the lines it changed, not the whole note above the caret.
  const caretKeeping = {
    mirror: null, metricsKey: '', metrics: null, lines: [], rows: [], caretRow: null,
    liveFrame: null, rawFrame: null,
  };

  /** Forgets the Raw text's metrics (after a change of font family or size). */
  function clearTypewriterMetrics() {
    caretKeeping.metrics = null;
  }

  function mirrorBox() {
    if (caretKeeping.mirror && caretKeeping.mirror.isConnected) return caretKeeping.mirror;
    const box = document.createElement('div');
    box.className = 'typewriter-mirror-box';
    box.setAttribute('aria-hidden', 'true');
    box.style.cssText = 'position:absolute;left:-9999px;top:-9999px;visibility:hidden;pointer-events:none;'
      + 'white-space:pre-wrap;word-break:break-word;overflow-wrap:break-word;border:0;margin:0;box-sizing:content-box;';
    document.body.appendChild(box);
    Object.assign(caretKeeping, { mirror: box, lines: [], rows: [], caretRow: null, metrics: null });
    return box;
  }

  // Read again when the width, the classes (the typewriter room) or the
  // window height (which that room is measured by) changed.
  function rawMetrics(ta, box) {
    const width = ta.clientWidth;
    const key = width + ' ' + window.innerHeight + ' ' + ta.className + ' ' + ta.style.getPropertyValue('--typewriter-room-top');
    if (caretKeeping.metrics && caretKeeping.metricsKey === key) return caretKeeping.metrics;
    const cs = getComputedStyle(ta);
    const px = (v) => parseFloat(v) || 0;
    const m = { lineHeight: parseFloat(cs.lineHeight) || 22.4, paddingTop: px(cs.paddingTop), paddingBottom: px(cs.paddingBottom) };
    for (const p of MIRROR_STYLES) box.style[p] = cs[p];
    box.style.lineHeight = m.lineHeight + 'px';
    box.style.tabSize = cs.tabSize || '4';
    box.style.width = Math.max(0, width - px(cs.paddingLeft) - px(cs.paddingRight)) + 'px';
    caretKeeping.metricsKey = key;
    caretKeeping.metrics = m;
    return m;
  }

  function mirrorRow(text) {
    const row = document.createElement('div');
    row.textContent = text || '\u200B';
    return row;
  }

  // Brings the mirror's rows in line with the text: only the run of lines
  // between the unchanged start and end is rebuilt.
  function syncMirrorRows(box, value) {
    const lines = value.split('\n');
    const old = caretKeeping.lines;
    const rows = caretKeeping.rows;
    let head = 0;
    while (head < lines.length && head < old.length && lines[head] === old[head]) head++;
    let tail = 0;
    while (tail < lines.length - head && tail < old.length - head &&
      lines[lines.length - 1 - tail] === old[old.length - 1 - tail]) tail++;
    const fresh = lines.slice(head, lines.length - tail).map(mirrorRow);
    const gone = rows.splice(head, old.length - tail - head, ...fresh);
    for (const r of gone) r.remove();
    const before = rows[head + fresh.length] || null;
    for (const r of fresh) box.insertBefore(r, before);
    caretKeeping.lines = lines;
    return lines;
  }

  /** The Raw caret line's top and bottom in the Raw text's content, and the line height. */
  function measureRawCaret(ta) {
    const box = mirrorBox();
    const m = rawMetrics(ta, box);
    const lines = syncMirrorRows(box, ta.value);
    let at = ta.selectionStart || 0;
    let index = 0;
    while (index < lines.length - 1 && at > lines[index].length) {
      at -= lines[index].length + 1;
      index++;
    }
    const row = caretKeeping.rows[index];
    if (caretKeeping.caretRow && caretKeeping.caretRow !== row && caretKeeping.caretRow.isConnected) {
      caretKeeping.caretRow.textContent = caretKeeping.caretRow.textContent.replace('|', '') || '\u200B';
    }
    const marker = document.createElement('span');
    marker.textContent = '|';
    const line = lines[index];
    row.textContent = line.slice(0, at);
    row.append(marker, line.slice(at));
    caretKeeping.caretRow = row;
    // The mirror is the marker's offset parent: this is its top in the content.
    const top = marker.offsetTop;
    return { top, bottom: top + Math.max(marker.offsetHeight, m.lineHeight), lineHeight: m.lineHeight, metrics: m };
  }

  function codeLineGeometry(range, live) {
    const start = range.startContainer;
    const el = start.nodeType === 1 ? start : start.parentElement;
    const pre = el && (el.closest('pre.md-code-block') || el.closest('pre'));
    const code = pre && live.contains(pre) ? (pre.querySelector('code') || pre) : (el && el.closest('code'));
    if (!code || !live.contains(code)) return null;
    const r = document.createRange();
    r.setStart(code, 0);
    r.setEnd(range.startContainer, range.startOffset);
    const index = (r.toString().match(/\n/g) || []).length;
    const cs = getComputedStyle(code);
    const lineHeight = parseFloat(cs.lineHeight) || (parseFloat(cs.fontSize) * 1.5) || 18;
    const top = code.getBoundingClientRect().top + (parseFloat(cs.paddingTop) || 0) + index * lineHeight - code.scrollTop;
    return { top, bottom: top + lineHeight, lineHeight };
  }

  // The caret line's client top and bottom in the Live view, or null.
  function liveCaretLine(live) {
    const sel = window.getSelection();
    if (!sel || !sel.rangeCount) return null;
    const range = sel.getRangeAt(0);
    if (!live.contains(range.startContainer)) return null;
    const first = range.getClientRects()[0];
    if (first && first.height > 0) return { top: first.top, bottom: first.bottom };
    const whole = range.getBoundingClientRect();
    if (whole.height > 0) return { top: whole.top, bottom: whole.bottom };
    const start = range.startContainer;
    const el = start.nodeType === 1 ? start : start.parentElement;
    if (!el || !live.contains(el)) return null;
    const code = codeLineGeometry(range, live);
    if (code) return code;
    if (el === live) {
      const child = live.children[range.startOffset];
      if (!child) return null;
      const rect = child.getBoundingClientRect();
      return { top: rect.top, bottom: rect.bottom, child: true };
    }
    const rect = el.getBoundingClientRect();
    return rect.height > 0 ? { top: rect.top, bottom: rect.bottom, element: true } : null;
  }

  function liveCaretCentre(live) {
    const line = liveCaretLine(live);
    if (!line) return null;
    if (line.child) return line.top + 10;
    if (line.element) return line.top + Math.min((line.bottom - line.top) / 2, 14);
    return line.top + (line.bottom - line.top) / 2;
  }

  function resetOuterOffsets(pane) {
    if (pane) pane.scrollTop = 0;
    if (document.scrollingElement) document.scrollingElement.scrollTop = 0;
  }

  // The part of a scrolling pane the user sees, in window coordinates: the
  // typewriter room makes the text box taller than its pane, which cuts it.
  function visiblePart(el, pane) {
    const box = el.getBoundingClientRect();
    const clip = pane ? pane.getBoundingClientRect() : box;
    const top = Math.max(box.top, clip.top, 0);
    const bottom = Math.min(box.top + el.clientHeight, clip.bottom, window.innerHeight);
    return { top, height: Math.max(0, bottom - top), offset: top - box.top };
  }

  // The room above and below the text is measured from the place the box
  // has on screen (from its top to the bottom of its pane, above the status
  // bar): room counted in window heights made the box taller than that
  // place, so the last line could not come up to the typewriter line. The
  // room below takes all the rest but two pixels, so the box keeps to its
  // place: WebKitGTK counts less of a text area's bottom room as scrollable.
  function sizeTypewriterRoom() {
    for (const [el, pane] of [[els.noteTextarea, els.editPane], [els.previewContent, els.previewPane]]) {
      if (!el || !pane) continue;
      let top = '';
      let bottom = '';
      if (state.isTypewriterActive && isShown(pane)) {
        const paneBox = pane.getBoundingClientRect();
        const place = Math.min(paneBox.bottom - (parseFloat(getComputedStyle(pane).paddingBottom) || 0), window.innerHeight)
          - el.getBoundingClientRect().top;
        if (place > 4) {
          const above = Math.floor(place * TYPEWRITER_LINE);
          top = above + 'px';
          bottom = Math.max(0, Math.floor(place) - above - 2) + 'px';
        }
      }
      if (el.style.getPropertyValue('--typewriter-room-top') !== top) el.style.setProperty('--typewriter-room-top', top);
      if (el.style.getPropertyValue('--typewriter-room-bottom') !== bottom) el.style.setProperty('--typewriter-room-bottom', bottom);
    }
  }

  /** Puts the caret line at 0.42 of the height the user sees of the targeted pane. */
  function updateTypewriterScroll() {
    if (!state.isTypewriterActive) return;
    sizeTypewriterRoom();
    const live = els.previewContent;
    const ta = els.noteTextarea;
    if (live && isLiveTarget() && isShown(els.previewPane)) {
      const centre = liveCaretCentre(live);
      if (centre !== null) {
        const seen = visiblePart(live, els.previewPane);
        const offset = centre - seen.top - TYPEWRITER_LINE * seen.height;
        // Sub-pixel corrections would scroll (and repaint) on every keystroke.
        if (Math.abs(offset) >= 1) live.scrollTop = Math.max(0, live.scrollTop + offset);
      }
      resetOuterOffsets(els.previewPane);
      if (state.currentEditorMode === 'split') syncScroll('preview');
      return;
    }
    if (ta && isShown(els.editPane) && ta.clientHeight > 0) {
      const seen = visiblePart(ta, els.editPane);
      ta.scrollTop = Math.max(0, measureRawCaret(ta).top - seen.offset - TYPEWRITER_LINE * seen.height);
      resetOuterOffsets(els.editPane);
      if (state.currentEditorMode === 'split') syncScroll('editor');
    }
  }

  function cancelCaretKeeping() {
    cancelScheduled(caretKeeping.liveFrame);
    cancelScheduled(caretKeeping.rawFrame);
    caretKeeping.liveFrame = caretKeeping.rawFrame = null;
  }

  /** Scrolls the Live view just enough to show the caret, on the next frame. */
  function ensureCaretVisiblePreview() {
    const live = els.previewContent;
    if (state.isTypewriterActive || !live || !isShown(els.previewPane)) return;
    cancelScheduled(caretKeeping.liveFrame);
    caretKeeping.liveFrame = nextFrame(() => {
      caretKeeping.liveFrame = null;
      const line = liveCaretLine(live);
      if (!line) return;
      const box = live.getBoundingClientRect();
      const visibleTop = box.top;
      const visibleBottom = box.top + live.clientHeight;
      if (line.bottom + LIVE_CARET_CUSHION > visibleBottom) live.scrollTop += line.bottom + LIVE_CARET_CUSHION - visibleBottom;
      else if (line.top - LIVE_CARET_CUSHION < visibleTop) live.scrollTop -= visibleTop - (line.top - LIVE_CARET_CUSHION);
    });
  }

  /**
   * Scrolls the Raw text just enough to show the caret, on the next frame;
   * while it has the focus the web view does that itself, unless forced.
   * wideCushion: 1.5 lines around the caret (typewriter mode just turned off).
   */
  function ensureCaretVisibleTextarea(force, wideCushion) {
    const ta = els.noteTextarea;
    if (state.isTypewriterActive || !ta || !isShown(els.editPane)) return;
    if (document.activeElement === ta && !force) return;
    cancelScheduled(caretKeeping.rawFrame);
    caretKeeping.rawFrame = nextFrame(() => {
      caretKeeping.rawFrame = null;
      const caret = measureRawCaret(ta);
      const view = ta.clientHeight;
      if (wideCushion) {
        const cs = getComputedStyle(ta);
        const line = parseFloat(cs.lineHeight) || (parseFloat(cs.fontSize) * 1.5) || 20;
        const room = TOGGLE_CUSHION_LINES * line;
        if (caret.top < ta.scrollTop + room) ta.scrollTop = Math.max(0, caret.top - room);
        else if (caret.bottom > ta.scrollTop + view - room) ta.scrollTop = caret.bottom + room - view;
        return;
      }
      const below = caret.metrics.paddingBottom || RAW_BOTTOM_CUSHION;
      const above = caret.metrics.paddingTop || 0;
      if (caret.bottom + below > ta.scrollTop + view) ta.scrollTop = caret.bottom + below - view;
      else if (caret.top - above < ta.scrollTop) ta.scrollTop = Math.max(0, caret.top - above);
    });
  }

  // The room the mode added is gone: an offset past the end comes back.
  function clampToScrollRange(el) {
    if (!el) return;
    const max = Math.max(0, el.scrollHeight - el.clientHeight);
    if (el.scrollTop > max) el.scrollTop = max;
  }

  function setTypewriterMode(on, fromButton) {
    applyTypewriterMode(on, fromButton);
    saveSettings({ typewriterMode: !!on });
  }

  function applyTypewriterMode(on, fromButton) {
    state.isTypewriterActive = !!on;
    applyTypewriterClasses();
    if (on) {
      if (fromButton) nextFrame(updateTypewriterScroll);
      else updateTypewriterScroll();
    } else {
      clampToScrollRange(els.noteTextarea);
      clampToScrollRange(els.previewContent);
      ensureCaretVisibleTextarea(true, fromButton);
      ensureCaretVisiblePreview();
    }
    if (fromButton) showToast(on ? 'Typewriter Mode enabled 🎯' : 'Typewriter Mode disabled');
  }

  function applyFocusDimmingSetting(on) {
    state.isFocusDimmingActive = !!on;
    if (!on) endFocusDimming();
  }

  // Typing and moving the caret keep the caret line where the mode wants it.
  function keepRawCaret() {
    if (state.isTypewriterActive) updateTypewriterScroll();
    else ensureCaretVisibleTextarea(false);
  }

  function setupWritingAids() {
    const ta = els.noteTextarea;
    if (els.btnToggleTypewriter) els.btnToggleTypewriter.addEventListener('click', () => setTypewriterMode(!state.isTypewriterActive, true));
    if (!ta) return;
    ta.addEventListener('input', () => {
      keepRawCaret();
      triggerFocusDimming();
    });
    ta.addEventListener('keyup', (e) => { if (NAV_KEYS.test(e.key)) keepRawCaret(); });
    for (const type of ['click', 'focus']) ta.addEventListener(type, () => { if (state.isTypewriterActive) updateTypewriterScroll(); });
    ta.addEventListener('blur', endFocusDimming);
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
      scheduleFormatToolbarUI: () => callModule('QorEditorUIController', 'scheduleFormatToolbarUI'),
      isTypewriterActive: () => state.isTypewriterActive,
      isRawTextHidden: () => state.currentEditorMode === 'preview',
      isLiveViewShown: liveViewShowsCurrentNote,
      isFocusDimmingActive: () => state.isFocusDimmingActive,
      triggerFocusDimming, updateTypewriterScroll, ensureCaretVisiblePreview,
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

  // The Live view shows the open note when it is on screen (Live or Split,
  // not behind the lock screen) and was rendered from that note. Only such
  // a view may be converted back: a hidden one holds an old rendering, or
  // none, and converting it would overwrite the note.
  function liveViewShowsCurrentNote() {
    const note = state.currentNote;
    return !!note && state.currentEditorMode !== 'edit' && isShown(els.previewPane) && !isTasksViewActive()
      && editor.liveNoteId !== null && sameId(editor.liveNoteId, note.id) && !isLockedNotUnlocked(note);
  }

  function syncPreviewToMarkdown(immediate) {
    if (!liveViewShowsCurrentNote()) {
      dropPendingLiveSync();
      return;
    }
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
    editor.liveNoteId = state.currentNote ? state.currentNote.id : null;
    editor.liveCaretRange = null;
    if (liveSession) {
      liveSession.setLiveDirty(false);
      if (state.currentEditorMode === 'preview') liveSession.primeConversion();
    }
    state.isLiveDirty = false;
  }

  function onLiveInput(event) {
    const t = event.target;
    if (t && t.closest && (t.closest('.md-task-checkbox') || t.closest('.md-task-label'))) return;
    state.isLiveDirty = true;
    syncPreviewToMarkdown(false);
    pushLiveSnapshot(false);
    callModule('QorEditorUIController', 'scheduleFormatToolbarUI');
    if (state.isTypewriterActive) updateTypewriterScroll(); else ensureCaretVisiblePreview();
    triggerFocusDimming();
  }

  function setupLiveViewListeners() {
    const live = els.previewContent;
    if (!live) return;
    live.addEventListener('focus', updateUndoRedoUI);
    live.addEventListener('blur', updateUndoRedoUI);
    // Typing in the Live view reaches the auto-save only after a pause.
    live.addEventListener('input', armSaveDeadline);
    live.addEventListener('beforeinput', endLiveStepAtWordEnd);
    setupLiveClicksPasteCopy();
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
  // Live view clicks, paste and copy
  // =====================================================================

  const TASK_SYNCED_MS = 2500;
  const CODE_COPIED_MS = 2000;
  const CODE_LANG = /(?:^|\s)lang-([A-Za-z0-9_-]+)/;
  const CHECK_ICON = '<svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2"'
    + ' stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><polyline points="20 6 9 17 4 12"/></svg>';

  function core() {
    return window.QorEditorCore || null;
  }

  function stopEvent(e) {
    e.preventDefault();
    e.stopPropagation();
  }

  // What a structural change in the Live view writes back at once.
  function commitLiveChange() {
    const md = liveViewMarkdown();
    if (md !== null && els.noteTextarea) els.noteTextarea.value = md;
    updateStats();
    triggerAutoSave(false);
  }

  // ---- click rules, in order; each answers whether it took the click ----

  function ruleTaskSync(e, target) {
    const btn = target.closest('.md-task-sync-btn');
    if (!btn) return false;
    stopEvent(e);
    const item = btn.closest('.md-task-item');
    if (!item) return true;
    const note = state.currentNote;
    const noteId = note && note.id !== undefined ? note.id : null;
    const noteTitle = (note && note.title) || 'Note';
    checklistItemTask(item).then((found) => {
      if (!found || !found.text) {
        showToast('Checklist item text is empty');
        return;
      }
      const create = (date, time, alarm) => createLinkedTask(btn, found, date, time, alarm, noteId, noteTitle);
      if (!has('QorCalendarPicker', 'open')) return create(found.dueDate, found.dueTime, found.hasAlarm);
      window.QorCalendarPicker.open({
        anchorEl: btn, selectedDate: found.dueDate, selectedTime: found.dueTime, hasAlarm: found.hasAlarm,
        onSelect: (date, time, alarm) => {
          const answer = date && typeof date === 'object' ? date : { date, time, alarm };
          return create(answer.date, answer.time, answer.alarm);
        },
      });
      return undefined;
    }).catch((err) => {
      console.error('Reading the checklist item failed:', err);
      showToast('Could not create the linked task');
    });
    return true;
  }

  // The item's Markdown line, read as Sync from Note reads a note's lines.
  async function checklistItemTask(item) {
    const M = window.QorMarkdown;
    if (!M || typeof M.parseChecklistTask !== 'function') return null;
    const copy = item.cloneNode(true);
    copy.querySelectorAll('ul, ol').forEach((n) => n.remove());
    const list = document.createElement('ul');
    list.className = 'md-checklist';
    list.appendChild(copy);
    const fragment = document.createDocumentFragment();
    fragment.appendChild(list);
    const line = M.extractChecklists(String(M.htmlToMarkdown(fragment) || '').replace(/\u200B/g, ''))[0];
    if (!line) return null;
    const lists = has('QorStorage', 'getTaskLists') ? listOrEmpty(await window.QorStorage.getTaskLists()) : [];
    return M.parseChecklistTask(line.text, lists);
  }

  async function createLinkedTask(btn, found, date, time, alarm, noteId, noteTitle) {
    if (!has('QorStorage', 'addTask')) return;
    let task;
    try {
      task = await window.QorStorage.addTask(found.text, found.sourceUrl, found.sourceTitle, date || null, time || null, !!alarm,
        noteId, noteTitle, found.priority, found.listId);
    } catch (err) {
      console.error('Creating the linked task failed:', err);
      showToast('Could not create the linked task');
      return;
    }
    if (!task) return;
    btn.classList.add('synced');
    btn.title = 'Linked to Task Manager ✓';
    showToast('Created linked task: "' + found.text.slice(0, 25) + '"');
    setTimeout(() => btn.classList.remove('synced'), TASK_SYNCED_MS);
  }

  function ruleDeleteRow(e, target) {
    const btn = target.closest('.md-table-del-row-btn');
    if (!btn) return false;
    stopEvent(e);
    const row = btn.closest('tr');
    const body = row && row.parentElement;
    if (!row) return true;
    const table = row.closest('table');
    // The removal is one Live undo step of its own.
    pushLiveSnapshot(true);
    row.remove();
    if (body && body.nodeName === 'TBODY' && !body.rows.length && has('QorEditorCore', 'createTableBodyRow')) {
      const columns = (table && table.querySelectorAll('th').length) || 2;
      body.appendChild(window.QorEditorCore.createTableBodyRow(document, columns));
    }
    pushLiveSnapshot(true);
    pushHistorySnapshot(false);
    commitLiveChange();
    return true;
  }

  function ruleCodeLanguage(e, target) {
    const btn = target.closest('.md-code-lang-btn');
    if (!btn) return false;
    stopEvent(e);
    if (liveSession && has('QorLiveEditorEngine', 'toggleLanguageDropdown')) {
      window.QorLiveEditorEngine.toggleLanguageDropdown(btn, btn.closest('pre'), liveSession.languageListContext());
    }
    return true;
  }

  // The code of a block and its language, without the block's own controls.
  function codeOfBlock(pre) {
    const code = pre.querySelector('code');
    let text;
    let lang = '';
    if (code) {
      text = code.textContent;
      const m = CODE_LANG.exec(code.className || '');
      if (m) lang = m[1];
    } else {
      const copy = pre.cloneNode(true);
      copy.querySelectorAll('.md-code-lang-btn, .md-code-copy-btn, .md-code-lang-dropdown').forEach((n) => n.remove());
      text = copy.textContent;
    }
    return { text: text.replace(/^(?:\r?\n)+|(?:\r?\n)+$/g, ''), lang };
  }

  // The hidden text area takes the focus for a moment: give the caret back.
  function copyWithCommand(text) {
    const live = els.previewContent;
    const caret = live && isFocusInLive() ? liveCaret() : null;
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.cssText = 'position:fixed;top:0;left:0;opacity:0;pointer-events:none;';
    document.body.appendChild(area);
    area.select();
    let ok = false;
    try { ok = document.execCommand('copy'); } catch (_) { ok = false; }
    area.remove();
    if (caret && live) {
      live.focus();
      setPreviewCaretOffset(live, caret);
    }
    return ok;
  }

  async function writeClipboard(text) {
    const clip = navigator.clipboard;
    if (clip && typeof clip.writeText === 'function') {
      try {
        await clip.writeText(text);
        return true;
      } catch (_) { /* refused: the command below may still copy */ }
    }
    return copyWithCommand(text);
  }

  function ruleCodeCopy(e, target) {
    const btn = target.closest('.md-code-copy-btn');
    if (!btn) return false;
    stopEvent(e);
    const pre = btn.closest('pre');
    if (!pre) return true;
    const copied = codeOfBlock(pre);
    callModule('QorLiveEditorEngine', 'setLastCopiedCode', copied);
    writeClipboard(copied.text).then((ok) => {
      if (!ok) {
        showToast('Failed to copy code');
        return;
      }
      const before = btn.innerHTML;
      btn.classList.add('copied');
      btn.innerHTML = CHECK_ICON + '<span class="copy-text">Copied!</span>';
      showToast('Code copied to clipboard');
      setTimeout(() => {
        btn.classList.remove('copied');
        btn.innerHTML = before;
      }, CODE_COPIED_MS);
    });
    return true;
  }

  function ruleWikiLink(e, target) {
    const link = target.closest('a.md-wikilink');
    if (!link) return false;
    stopEvent(e);
    const titleEl = link.querySelector('.md-wikilink-title');
    const title = (link.getAttribute('data-target') || (titleEl && titleEl.textContent) || link.textContent || '').trim();
    navigateToWikiLink(title).catch(reportFailure('Opening the linked note', false));
    return true;
  }

  async function navigateToWikiLink(title) {
    const wanted = String(title || '').trim();
    if (!wanted || !has('QorStorage', 'getNotes')) return;
    const key = wanted.toLowerCase();
    const notes = await window.QorStorage.getNotes();
    const found = (Array.isArray(notes) ? notes : []).find((n) => String(n.title || '').trim().toLowerCase() === key);
    let note = found;
    if (!note) {
      const open = state.currentNote;
      note = await window.QorStorage.saveNote({
        title: wanted,
        content: '# ' + wanted + '\n\n',
        folderId: open && open.folderId ? open.folderId : null,
      });
      if (!note) return;
    }
    await window.QorStorage.setActiveNoteId(note.id);
    await loadActiveNote(note);
    await renderNotesList();
    showToast((found ? 'Opened note: ' : 'Created note: ') + (note.title || wanted));
  }

  function ruleLink(e, target) {
    const link = target.closest('a.md-link');
    if (!link) return false;
    const sel = window.getSelection();
    // The user is selecting text in the link: the web view's own click applies.
    if (sel && !sel.isCollapsed && sel.toString()) return true;
    stopEvent(e);
    callModule('QorEditorUIController', 'showLinkActionPopover', link);
    return true;
  }

  // Hides the revealed spoilers; an emptied one goes, and the note with it.
  function hideRevealedSpoilers() {
    const live = els.previewContent;
    let removed = false;
    for (const s of live.querySelectorAll('.md-spoiler[contenteditable="true"]')) {
      if (!s.textContent.replace(/[\u200B\u00A0]/g, '').trim()) {
        s.remove();
        removed = true;
      } else {
        s.setAttribute('contenteditable', 'false');
        s.classList.remove('revealed');
      }
    }
    if (removed) commitLiveChange();
  }

  function ruleSpoiler(e, target) {
    const spoiler = target.closest('.md-spoiler');
    if (!spoiler) {
      hideRevealedSpoilers();
      return false;
    }
    if (spoiler.classList.contains('revealed') && spoiler.getAttribute('contenteditable') === 'true') return true;
    spoiler.classList.add('revealed');
    spoiler.setAttribute('contenteditable', 'true');
    spoiler.focus();
    return true;
  }

  function ruleTagPill(e, target) {
    const pill = target.closest('.md-tag-pill[data-tag]');
    if (!pill) return false;
    e.preventDefault();
    const tag = pill.getAttribute('data-tag');
    state.activeTagFilter = state.activeTagFilter === tag ? 'all' : tag;
    renderNotesList();
    showToast('Filtering by #' + tag);
    return true;
  }

  function ruleCallout(e) {
    return has('QorLiveEditorEngine', 'handleCalloutClick') &&
      window.QorLiveEditorEngine.handleCalloutClick(e, els.previewContent);
  }

  const LIVE_CLICK_RULES = [
    ['taskSync', ruleTaskSync],
    ['deleteRow', ruleDeleteRow],
    ['codeLanguage', ruleCodeLanguage],
    ['codeCopy', ruleCodeCopy],
    ['wikiLink', ruleWikiLink],
    ['link', ruleLink],
    ['spoiler', ruleSpoiler],
    ['tagPill', ruleTagPill],
    ['callout', ruleCallout],
  ];

  function onLiveClick(e) {
    const target = e.target && (e.target.nodeType === 1 ? e.target : e.target.parentElement);
    if (!target || !els.previewContent || !els.previewContent.contains(target)) return;
    for (const [, rule] of LIVE_CLICK_RULES) if (rule(e, target)) return;
  }

  // ---- paste and drop ----
  // The Live session takes pastes and drops (QorLiveEditorEngine); without
  // it a paste goes in as plain text, never as foreign markup.
  function onLivePasteWithoutEngine(e) {
    e.preventDefault();
    const text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
    if (text) document.execCommand('insertText', false, text.replace(/\u0000/g, ''));
  }

  // A selection outside code goes to the clipboard as its Markdown and its
  // markup, so that it pastes back (here or elsewhere) as the same note.
  function copySelectionAsMarkdown(e, sel) {
    if (!e.clipboardData || sel.isCollapsed || !sel.rangeCount || !has('QorLiveEditorEngine', 'boxMarkdown')) return;
    const box = document.createElement('div');
    box.appendChild(sel.getRangeAt(0).cloneContents());
    const md = window.QorLiveEditorEngine.boxMarkdown(box);
    if (!md) return;
    e.clipboardData.setData('text/plain', md);
    e.clipboardData.setData('text/html', box.innerHTML);
    e.preventDefault();
  }

  function onLiveCopy(e) {
    const sel = window.getSelection();
    const anchor = sel && sel.anchorNode;
    const at = anchor && core() && core().elementOf(anchor);
    const code = at && at.closest('code');
    if (!code || !els.previewContent.contains(code)) {
      copySelectionAsMarkdown(e, sel);
      return;
    }
    const m = CODE_LANG.exec(code.className || '');
    if (m) callModule('QorLiveEditorEngine', 'setLastCopiedCode', { text: sel.toString(), lang: m[1] });
  }

  function setupLiveClicksPasteCopy() {
    const live = els.previewContent;
    if (!live) return;
    live.addEventListener('click', onLiveClick);
    if (!has('QorLiveEditorEngine', 'createLiveSession')) live.addEventListener('paste', onLivePasteWithoutEngine);
    live.addEventListener('copy', onLiveCopy);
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
    note.content = els.noteTextarea ? noteBody() : note.content;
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
    if (saved && saved.contentNotSaved) setSaveStatus('failed');
    else if (!typedSince(sent)) setSaveStatus('saved');
    updateStats();
    if (!isSidebarCollapsed()) renderNotesList();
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
    const content = els.noteTextarea ? noteBody() : sent.content;
    return hasPendingEdits() || title !== sent.title || content !== sent.content;
  }

  // A save the store refused: the text stays in the editor, counts as a
  // pending edit (so no switch drops it), and is tried again on the next
  // change or after a while, when storage may answer again. A text too
  // large waits for the user to shorten it.
  function saveFailed(target, err) {
    setSaveStatus('failed');
    const tooLarge = Boolean(err && err.name === 'TextTooLargeError');
    showStorageWarning(tooLarge ? err.message : undefined);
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

  function saveStored() {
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
    setSaveStatus('saving');
    if (state.saveTimeout) clearTimeout(state.saveTimeout);
    state.saveTimeout = null;
    const target = state.currentNote;
    if (immediate) {
      if (isLiveViewDirty()) convertLiveViewNow();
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
    return isLiveViewDirty() || !!state.saveTimeout || editor.unsaved;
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
      saveStored();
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
    await updateDesktopTabs();
  }

  // Everything that puts a note into the editor runs in one go, so no input or
  // timer can act between the state and the fields.
  function openNoteInEditor(note, previous, lockLeft) {
    const changed = !previous || !sameId(previous.id, note.id);
    if (changed) leaveNote(previous, lockLeft);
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
      forgetEditorCaret();
      initNoteHistory();
      scrollPanesToTop();
    }
    if (!lockedView && state.currentEditorMode !== 'edit' && (changed || lockFlipped || !isFocusInLivePane())) {
      renderPreview();
      if (changed || lockFlipped) initLiveHistory();
    }
    updateMetadataStrip();
    updateUndoRedoUI();
    if (changed && state.isTypewriterActive) nextFrame(updateTypewriterScroll);
  }

  // Shows a freshly created note: both titles empty so the placeholder shows.
  async function showNewNote(note, title, content) {
    const previous = state.currentNote;
    const lockLeft = await locksWhenLeft(previous, note);
    leaveNote(state.currentNote, lockLeft && state.currentNote === previous);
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
    await showNewNote(note, '', '');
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
    const note = await window.QorStorage.createNoteFromTemplate(template && template.id);
    if (!note) return;
    await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
    await showNewNote(note, note.title || '', note.content || '');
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
    later(() => card.classList.remove('just-restored-pulse'), RESTORE_PULSE_MS);
  }

  async function onRestoreNote(noteId, note) {
    await flushPendingEdits();
    if (isTasksViewActive()) switchView('notes', false);
    if (isSidebarCollapsed()) setSidebarCollapsed(false, false);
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
    later(() => pulseRestoredCard(restored.id), RESTORE_PULSE_DELAY_MS);
  }

  function handleEditorInput() {
    pushHistorySnapshot(false);
    triggerAutoSave(false);
    scheduleStats();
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
    scheduleStats();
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
      ta.addEventListener('beforeinput', (e) => { if (endsWord(e, !!editor.raw.burstTimer)) endRawBurst(); });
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

  // =====================================================================
  // Workspace keyboard shortcuts and the Escape order
  // =====================================================================

  // These fields keep their own keys (Ctrl+Z undoes the field's typing).
  const EDITING_FIELD_IDS = ['search-input', 'task-input', 'command-palette-input'];
  // The note's own fields, where the shortcuts act on the note.
  const NOTE_FIELD_IDS = ['note-title-input', 'preview-note-title', 'note-textarea', 'preview-content'];

  const withCtrl = (e) => e.ctrlKey || e.metaKey;
  const onlyAlt = (e) => e.altKey && !withCtrl(e);

  // Letters by their character; where a layout or an Alt chord gives none,
  // by the key's place (WebKitGTK reports some Alt chords that way).
  function isLetter(e, letter) {
    const k = String(e.key || '').toLowerCase();
    if (/^[a-z]$/.test(k)) return k === letter;
    return e.code === 'Key' + letter.toUpperCase();
  }

  function isKey(e, char, code) {
    return e.key === char || (!!code && e.code === code);
  }

  // Other text fields (dialogs, the inline task editor) count as editing
  // fields too: a note shortcut there would change the note behind them.
  function isInEditingField() {
    const el = document.activeElement;
    if (!el || el === document.body) return false;
    if (EDITING_FIELD_IDS.includes(el.id)) return true;
    if (NOTE_FIELD_IDS.some((id) => el.id === id) || (els.previewContent && els.previewContent.contains(el))) return false;
    return el.matches('input, textarea, select, [contenteditable=""], [contenteditable="true"]');
  }

  function clickById(id) {
    return () => {
      const el = byId(id);
      if (el) el.click();
    };
  }

  const isShownMenu = (el) => !el.classList.contains('hidden');

  // The menus, popovers and the drawer Escape closes when no dialog is open
  // (the dialog layer takes Escape over a dialog), the first open one:
  // [element id, the owner's close operation (a module's, or the page's
  // own), the button that opened a menu].
  const MENU_ESCAPE_ORDER = [
    ['link-action-popover', ['QorEditorUIController', 'hideLinkPopover']],
    ['slash-command-menu', ['QorSlashCommands', 'hideSlashMenu']],
    ['heading-dropdown-menu', ['QorEditorUIController', 'closeHeadingDropdownMenu']],
    ['note-more-menu', ['QorEditorUIController', 'closeNoteMoreMenu']],
    ['highlight-color-menu', ['QorEditorUIController', 'closeHighlightColorMenu']],
    ['font-color-menu', ['QorEditorUIController', 'closeFontColorMenu']],
    ['sort-dropdown-menu', null, 'btn-sort-notes'],
    ['tasks-filter-dropdown-menu', null, 'btn-filter-tasks'],
    ['tasks-sort-dropdown-menu', null, 'btn-sort-tasks'],
    ['tasks-sidebar', () => closeTasksSidebar(true)],
  ];

  function firstOpenMenu() {
    for (const row of MENU_ESCAPE_ORDER) {
      const el = byId(row[0]);
      if (!el) continue;
      const shown = row[0] === 'tasks-sidebar' ? isTasksSidebarOpen() : isShownMenu(el);
      if (shown) return [el, row];
    }
    return null;
  }

  // The owner closes its menu when it is there; else the menu is hidden.
  function closeMenu(el, [, owner, buttonId]) {
    if (typeof owner === 'function') owner();
    else if (owner && has(owner[0], owner[1])) window[owner[0]][owner[1]]();
    else setMenuShown(el, buttonId ? byId(buttonId) : null, false);
  }

  function closeFirstOpenMenu() {
    const open = firstOpenMenu();
    if (open) closeMenu(...open);
  }

  function togglePreferences() {
    if (window.QorDialogs.isOpen(settingsModal())) closeSettingsModal();
    else clickById('btn-open-settings')();
  }

  function togglePalette() {
    const palette = window.QorCommandPalette;
    if (!palette || typeof palette.open !== 'function') return;
    const open = typeof palette.isOpen === 'function' && palette.isOpen();
    if (open) palette.close(); else palette.open();
  }

  function focusSearch() {
    const input = byId('search-input');
    if (!input) return;
    input.focus();
    input.select();
  }

  function formatUnderline() {
    callModule('QorEditorUIController', 'applyFormatting', 'underline', { prefix: '++', suffix: '++', defaultText: 'underlined text' });
  }

  // Rows in the order they are tried; the first that matches acts. keys is
  // the label shown for the shortcut; note: true rows do nothing in an
  // editing field; keepDefault: the key's own action still runs.
  const WORKSPACE_SHORTCUTS = [
    { id: 'escape', keys: 'Esc', keepDefault: true, match: (e) => e.key === 'Escape' && !!firstOpenMenu(), run: closeFirstOpenMenu },
    { id: 'preferences', keys: 'Ctrl+,', match: (e) => withCtrl(e) && isKey(e, ',', 'Comma'), run: togglePreferences },
    { id: 'palette', keys: 'Ctrl+K', match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'k'), run: togglePalette },
    { id: 'typewriter', keys: 'Alt+T', match: (e) => onlyAlt(e) && isLetter(e, 't'), run: clickById('btn-toggle-typewriter') },
    { id: 'copy-note', keys: 'Ctrl+Shift+C', match: (e) => withCtrl(e) && e.shiftKey && isLetter(e, 'c'), run: clickById('btn-copy-note') },
    { id: 'templates', keys: 'Ctrl+Shift+S', match: (e) => withCtrl(e) && e.shiftKey && isLetter(e, 's'), run: clickById('btn-templates') },
    { id: 'save', keys: 'Ctrl+S', match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 's'), run: saveNow },
    { id: 'new-note', keys: 'Ctrl+N', match: (e) => (onlyAlt(e) || (withCtrl(e) && !e.shiftKey)) && isLetter(e, 'n'), run: clickById('btn-new-note') },
    { id: 'search', keys: 'Ctrl+F', match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'f'), run: focusSearch },
    { id: 'undo', keys: 'Ctrl+Z', note: true, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'z'), run: () => handleUndo() },
    { id: 'redo', keys: 'Ctrl+Y', note: true, match: (e) => withCtrl(e) && (isLetter(e, 'y') || (e.shiftKey && isLetter(e, 'z'))), run: () => handleRedo() },
    { id: 'bold', keys: 'Ctrl+B', note: true, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'b'), run: clickById('tool-bold') },
    { id: 'italic', keys: 'Ctrl+I', note: true, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'i'), run: clickById('tool-italic') },
    { id: 'underline', keys: 'Ctrl+U', note: true, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'u'), run: formatUnderline },
    { id: 'strike', keys: 'Ctrl+Shift+X', note: true, match: (e) => withCtrl(e) && e.shiftKey && isLetter(e, 'x'), run: clickById('tool-strike') },
    { id: 'code', keys: 'Ctrl+E', note: true,
      match: (e) => withCtrl(e) && !e.shiftKey && (isLetter(e, 'e') || isKey(e, '`', 'Backquote')), run: clickById('tool-code') },
    { id: 'sidebar', keys: 'Ctrl+\\', match: (e) => withCtrl(e) && isKey(e, '\\', 'Backslash'), run: () => setSidebarCollapsed(!isSidebarCollapsed(), true) },
  ];

  /** The label of a workspace shortcut by its row id ("Ctrl+N"), or "". */
  function shortcutLabel(id) {
    const row = WORKSPACE_SHORTCUTS.find((r) => r.id === id);
    return row ? row.keys : '';
  }

  // Over an open dialog a shortcut acts on nothing behind it: the palette
  // closes first and the shortcut runs; over another dialog only the key
  // that toggles that dialog acts.
  function passesOpenDialog(row) {
    const dialog = window.QorDialogs && window.QorDialogs.top();
    if (!dialog) return true;
    if (dialog.id === 'modal-command-palette') {
      if (row.id === 'palette') return true;
      callModuleReported('QorCommandPalette', 'close');
      return true;
    }
    return row.id === 'preferences' && dialog === settingsModal();
  }

  function onWorkspaceKeydown(e) {
    // A layer's own handler that took the key (a dialog's Escape) has acted.
    if (e.isComposing || e.defaultPrevented) return;
    const editing = isInEditingField();
    for (const row of WORKSPACE_SHORTCUTS) {
      if (!row.match(e)) continue;
      if (row.note && editing) return;
      if (!row.keepDefault) e.preventDefault();
      if (passesOpenDialog(row)) row.run(e);
      return;
    }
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
  // Answers whether everything reached the disk.
  window.pendyxFlushPending = async function () {
    const flushed = await flushPendingEdits().then(() => !editor.unsaved, (err) => {
      reportFailure('Saving the open note', true)(err);
      return false;
    });
    const persisted = await reportedCall('QorStorage', 'whenPersisted', [], true);
    return flushed && persisted !== false;
  };

  // =====================================================================
  // Module wiring
  // =====================================================================

  const getCurrentNote = () => state.currentNote;
  // Modules refresh the open note's record here; another note opens the one
  // way, which saves the note left and applies the lock rules.
  const setCurrentNote = (note) => {
    if (note && !(state.currentNote && sameId(state.currentNote.id, note.id))) return loadActiveNote(note);
    state.currentNote = note || null;
    return undefined;
  };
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
      flushPendingEdits, openExternalUrl, getNoteText: currentNoteText,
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
      getCurrentNote, showToast, renderTasks, getActiveTitle, getNoteText: currentNoteText,
    });
    callModule(C, 'initImportModal', editorElements(), {
      getCurrentNote, setCurrentNote, showToast, switchView, applyEditorMode, initNoteHistory, renderNotesList,
      renderPreview, updateStats, loadActiveNote,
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
      getCurrentNote, onApplyTemplate, showToast, getActiveTitle, getNoteText: currentNoteText,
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
    setupBackups();
    setupPreferencesDialog();
  }

  // =====================================================================
  // Backups
  // =====================================================================

  const AUTO_BACKUP_FIRST_CHECK_MS = 4000;
  const AUTO_BACKUP_CHECK_MS = 60000;

  // A restore may have replaced what the vault holds unlocked: those copies
  // go (a save would seal the old text over the restored one), and the open
  // note is opened again from what was restored.
  async function onBackupRestored() {
    await loadAppearance();
    await forgetUnlockedCopies();
    await loadActiveNote();
    await renderTasks();
  }

  async function forgetUnlockedCopies() {
    if (!has('QorVaultEngine', 'lockNoteNow')) return;
    const notes = (await callModuleReported('QorStorage', 'getNotes')) || [];
    const ids = notes.map((n) => n.id).concat(state.currentNote ? [state.currentNote.id] : []);
    ids.forEach((id) => window.QorVaultEngine.lockNoteNow(id));
  }

  function setupBackups() {
    if (!has('QorSettingsController', 'initBackups')) return;
    window.QorSettingsController.initBackups(backupElements(), {
      showToast,
      invoke: isHostBridgePresent() ? invokeHost : null,
      onBackupRestored,
      beforeRestore: flushPendingEdits,
    });
    const check = () => window.QorSettingsController.checkDesktopAutoBackup();
    later(check, AUTO_BACKUP_FIRST_CHECK_MS);
    setInterval(check, AUTO_BACKUP_CHECK_MS);
  }

  // =====================================================================
  // Preferences dialog
  // =====================================================================

  // The ten themes: the dialog's cards and the palette's theme commands.
  const THEME_CHOICES = [
    { name: 'paper', title: 'Theme: Paper (Light)', desc: 'Clean warm minimalist paper theme', swatch: '#FAF9F6', border: '#d3cfc5', toast: 'Theme set to Paper' },
    { name: 'obsidian', title: 'Theme: Obsidian (Dark)', desc: 'OLED dark minimalist theme', swatch: '#0E1013', border: '#333a49', toast: 'Theme set to Obsidian' },
    { name: 'sepia', title: 'Theme: Sepia (Warm)', desc: 'Calm bookish warm sepia theme', swatch: '#FBF7EE', border: '#d5c8ae', toast: 'Theme set to Sepia' },
    { name: 'nordic', title: 'Theme: Nordic (Slate)', desc: 'Nordic slate dark theme', swatch: '#0F172A', border: '#334155', toast: 'Theme set to Nordic' },
    { name: 'forest', title: 'Theme: Forest (Pine)', desc: 'Botanical evergreen dark theme', swatch: '#0D1512', border: '#24352B', toast: 'Theme set to Forest' },
    { name: 'midnight', title: 'Theme: Midnight (Violet)', desc: 'Nocturnal purple twilight theme', swatch: '#120F1D', border: '#2D2645', toast: 'Theme set to Midnight' },
    { name: 'sage', title: 'Theme: Sage (Matcha)', desc: 'Soft botanical matcha rice paper theme', swatch: '#F2F5F2', border: '#C2D1C2', toast: 'Theme set to Sage Garden' },
    { name: 'alabaster', title: 'Theme: Alabaster (Linen)', desc: 'Warm Scandinavian linen oat theme', swatch: '#FAF8F5', border: '#D4C8B9', toast: 'Theme set to Alabaster Oat' },
    { name: 'espresso', title: 'Theme: Espresso (Cocoa)', desc: 'Warm dark roasted cocoa theme', swatch: '#1A1715', border: '#3D3630', toast: 'Theme set to Espresso Roast' },
    { name: 'twilight', title: 'Theme: Twilight (Slate)', desc: 'Oceanic twilight slate dark theme', swatch: '#151821', border: '#2D354A', toast: 'Theme set to Twilight Slate' },
  ];

  function settingsModal() {
    return byId('modal-settings');
  }

  function markChoice(selector, attr, value) {
    document.querySelectorAll(selector).forEach((el) => el.classList.toggle('active', el.getAttribute(attr) === String(value)));
  }

  function setChecked(id, on) {
    const el = byId(id);
    if (el) el.checked = !!on;
  }

  function markAccentChoice(accent) {
    const value = accent || 'default';
    const preset = [...document.querySelectorAll('.accent-swatch-btn[data-accent]')].some((el) => el.dataset.accent === value);
    markChoice('.accent-swatch-btn[data-accent]', 'data-accent', preset ? value : null);
    const custom = byId('label-custom-accent');
    if (custom) custom.classList.toggle('active', !preset);
    if (preset) return;
    const picker = byId('accent-color-picker');
    if (picker && /^#[0-9a-f]{6}$/i.test(value)) picker.value = value;
    const swatch = byId('custom-accent-swatch');
    if (swatch) swatch.style.background = value;
  }

  function accentPresets() {
    const C = window.QorSettingsController;
    return C && C.ACCENT_PRESETS && typeof C.ACCENT_PRESETS === 'object' ? C.ACCENT_PRESETS : {};
  }

  // Every control of the dialog shows the stored value.
  function fillPreferenceControls(s) {
    markChoice('.theme-option-card', 'data-theme', s.theme || 'paper');
    markChoice('.font-option-btn', 'data-font', s.fontFamily || 'sans');
    markChoice('.font-size-btn', 'data-size', Number(s.fontSize) || 14);
    markAccentChoice(s.accentColor);
    markChoice('.tag-display-btn', 'data-tag-mode', s.tagDisplayMode || 'wrap');
    setChecked('toggle-setting-typewriter', s.typewriterMode);
    setChecked('toggle-setting-focus-dimming', s.focusDimming);
    setChecked('setting-trash-autopurge', s.trashAutoPurge !== false);
    const days = byId('setting-trash-purge-days');
    if (days) days.value = String(Number(s.trashPurgeDays) > 0 ? Number(s.trashPurgeDays) : 7);
  }

  // A change that was not stored is undone on the page: the stored
  // appearance is applied again and the controls show the stored values.
  async function showStoredPreferences() {
    await loadAppearance();
    fillPreferenceControls(await getSettingsSafe());
  }

  async function storePreference(fields) {
    try {
      if (!has('QorStorage', 'saveSettings')) throw new Error('storage is unavailable');
      await window.QorStorage.saveSettings(fields);
      return true;
    } catch (err) {
      console.error('Saving a preference failed:', err);
      showToast('Preference not saved: ' + ((err && err.message) || 'storage is unavailable'));
      await showStoredPreferences().catch(reportFailure('Showing the stored preferences'));
      return false;
    }
  }

  async function applyThemeChoice(name) {
    if (has('QorSettingsController', 'applyTheme')) window.QorSettingsController.applyTheme(name);
    else document.body.setAttribute('data-theme', name);
    const s = await getSettingsSafe();
    callModule('QorSettingsController', 'applyAccentColor', s.accentColor || 'default');
    return storePreference({ theme: name });
  }

  async function applyAccentChoice(value, toast) {
    callModule('QorSettingsController', 'applyAccentColor', value);
    markAccentChoice(value);
    if (await storePreference({ accentColor: value }) && toast) showToast(toast);
  }

  function refreshAlarmSoundLabel() {
    return callModuleReported('QorSettingsController', 'updateActiveAlarmSoundLabel', byId('label-active-alarm-sound'));
  }

  async function openSettingsModal() {
    const modal = settingsModal();
    if (!modal) return;
    await callModuleReported('QorSettingsController', 'loadAutoBackupSettings');
    await refreshAlarmSoundLabel();
    const s = await getSettingsSafe();
    if (window.QorVaultEngine) await callModuleReported('QorVaultEngine', 'renderVaultSettings', s);
    fillPreferenceControls(s);
    window.QorDialogs.open(modal, { dismiss: closeSettingsModal });
  }

  function closeSettingsModal() {
    window.QorDialogs.close(settingsModal());
  }

  // Each row: selector, event, handler(element, event). One delegated
  // listener per event on the dialog.
  const PREFERENCE_CONTROLS = [
    ['.theme-option-card', 'click', (el) => {
      markChoice('.theme-option-card', 'data-theme', el.dataset.theme);
      return applyThemeChoice(el.dataset.theme);
    }],
    ['.accent-swatch-btn[data-accent]', 'click', (el) => applyAccentChoice(el.dataset.accent, 'Accent color updated')],
    ['#accent-color-picker', 'input', (el) => applyAccentChoice(el.value)],
    ['#accent-color-picker', 'change', (el) => applyAccentChoice(el.value, 'Custom accent: ' + el.value)],
    ['.font-option-btn', 'click', (el) => {
      markChoice('.font-option-btn', 'data-font', el.dataset.font);
      applyFont(el.dataset.font);
      return storePreference({ fontFamily: el.dataset.font });
    }],
    ['.font-size-btn', 'click', (el) => {
      const px = applyFontSize(el.dataset.size, false);
      markChoice('.font-size-btn', 'data-size', px);
      return storePreference({ fontSize: px });
    }],
    ['.tag-display-btn', 'click', (el) => {
      const mode = el.dataset.tagMode === 'scroll' ? 'scroll' : 'wrap';
      state.currentTagDisplayMode = mode;
      callModule('QorNotesController', 'applyTagDisplayMode', mode, false);
      markChoice('.tag-display-btn', 'data-tag-mode', mode);
      return storePreference({ tagDisplayMode: mode });
    }],
    ['#' + PREFERENCE_SWITCHES.typewriter, 'change', (el) => {
      applyTypewriterMode(el.checked, false);
      return storePreference({ typewriterMode: el.checked });
    }],
    ['#' + PREFERENCE_SWITCHES.focusDimming, 'change', (el) => {
      applyFocusDimmingSetting(el.checked);
      return storePreference({ focusDimming: el.checked });
    }],
    ['#setting-trash-autopurge', 'change', (el) => storePreference({ trashAutoPurge: el.checked })],
    ['#setting-trash-purge-days', 'change', (el) => storePreference({ trashPurgeDays: Number(el.value) })],
    ['#btn-open-alarm-settings', 'click', () => (typeof window.openAlarmSettingsModal === 'function' ? window.openAlarmSettingsModal() : undefined)],
    ['#btn-close-settings', 'click', closeSettingsModal],
    ['#btn-save-settings-close', 'click', closeSettingsModal],
  ];

  function onPreferenceEvent(event) {
    const modal = settingsModal();
    for (const [selector, type, handler] of PREFERENCE_CONTROLS) {
      if (type !== event.type) continue;
      const el = event.target && event.target.closest ? event.target.closest(selector) : null;
      if (!el || !modal.contains(el)) continue;
      Promise.resolve(handler(el, event)).catch(reportFailure('Preference ' + selector));
      return;
    }
  }

  function paintChoiceSwatches() {
    THEME_CHOICES.forEach((t) => {
      const swatch = document.querySelector('.theme-option-card[data-theme="' + t.name + '"] .theme-swatch');
      if (swatch) {
        swatch.style.background = t.swatch;
        swatch.style.borderColor = t.border;
      }
    });
    const presets = accentPresets();
    document.querySelectorAll('.accent-swatch-btn[data-accent] .accent-swatch-circle').forEach((dot) => {
      const preset = presets[dot.parentElement.dataset.accent];
      if (preset && preset.color) dot.style.background = preset.color;
    });
  }

  function setupPreferencesDialog() {
    const modal = settingsModal();
    if (!modal) return;
    paintChoiceSwatches();
    ['click', 'input', 'change'].forEach((type) => modal.addEventListener(type, onPreferenceEvent));
    if (els.btnOpenSettings) {
      els.btnOpenSettings.addEventListener('click', () => { openSettingsModal().catch(reportFailure('Opening the preferences')); });
    }
  }

  // The elements of the backup sections, by the names the backups take.
  function backupElements() {
    return {
      toggle: byId('toggle-autobackup'),
      optionsContainer: byId('autobackup-options-container'),
      frequency: byId('select-autobackup-freq'),
      dailyRow: byId('row-autobackup-daily'),
      dailyTime: byId('input-autobackup-daily-time'),
      weeklyRow: byId('row-autobackup-weekly'),
      weekday: byId('select-autobackup-weekday'),
      weeklyTime: byId('input-autobackup-weekly-time'),
      downloadToggle: byId('toggle-autobackup-download'),
      folderRow: byId('row-autobackup-folder'),
      folderInput: byId('input-autobackup-folder'),
      chooseFolderButton: byId('btn-choose-pc-folder'),
      chosenFolderLabel: byId('label-chosen-folder'),
      statusDot: byId('autobackup-status-dot'),
      statusText: byId('autobackup-status-text'),
      backupNowButton: byId('btn-backup-now'),
      exportButton: byId('btn-backup-export'),
      restoreInput: byId('input-backup-file'),
    };
  }

  // =====================================================================
  // Command palette
  // =====================================================================

  function clickControl(id) {
    const el = byId(id);
    if (el) el.click();
  }

  function exportChoice(choice) {
    return () => callModuleReported('QorEditorUIController', 'handleExportNote', choice);
  }

  async function runThemeCommand(theme) {
    if (await applyThemeChoice(theme.name)) showToast(theme.toast);
  }

  function systemCommands() {
    const click = (id) => () => clickControl(id);
    const commands = [
      { id: 'cmd-new-note', title: 'New Note', desc: 'Create a blank new note', badge: 'Ctrl+N', icon: '📝', action: click('btn-new-note') },
      { id: 'cmd-duplicate-note', title: 'Duplicate Active Note', desc: 'Clone the active note with all content', icon: '📄', action: click('btn-duplicate-note') },
      { id: 'cmd-starter-templates', title: 'Starter Templates...', desc: 'Create note from Meeting, Standup, Planner templates', icon: '🧩', action: click('btn-templates') },
      { id: 'cmd-open-trash', title: 'Trash / Recycle Bin', desc: 'View, restore, or purge deleted notes', icon: '🗑️', action: click('btn-open-trash') },
      { id: 'cmd-switch-notes', title: 'Go to Notes', desc: 'Switch to Markdown notes workspace', icon: '🗒️', action: click('tab-btn-notes') },
      { id: 'cmd-switch-tasks', title: 'Go to To-Do List', desc: 'Switch to tasks & checklist view', icon: '✅', action: click('tab-btn-tasks') },
      { id: 'cmd-toggle-sidebar', title: 'Toggle Sidebar / Focus Mode', desc: 'Collapse or expand notes sidebar', badge: 'Ctrl+\\', icon: '📚', action: () => setSidebarCollapsed(!isSidebarCollapsed(), true) },
      { id: 'cmd-mode-edit', title: 'Editor: Raw Mode', desc: 'Pure Markdown writing pane', icon: '✍️', action: click('btn-mode-edit') },
      { id: 'cmd-mode-split', title: 'Editor: Split View', desc: 'Side-by-side Raw Markdown & Live Document', icon: '🪟', action: click('btn-mode-split') },
      { id: 'cmd-toggle-typewriter', title: 'Toggle Typewriter Mode', desc: 'Keep active line vertically centered', badge: 'Alt+T', icon: '⌨️', action: click('btn-toggle-typewriter') },
      { id: 'cmd-mode-preview', title: 'Editor: Live Mode', desc: 'Interactive formatted typography view', icon: '✨', action: click('btn-mode-preview') },
      { id: 'cmd-export-md', title: 'Export: Markdown (.md)', desc: 'Download current note as .md file', icon: '⬇️', action: exportChoice('md') },
      { id: 'cmd-export-txt', title: 'Export: Plain Text (.txt)', desc: 'Download note as .txt file', icon: '📃', action: exportChoice('txt') },
      { id: 'cmd-export-html', title: 'Copy: Formatted (Rich HTML)', desc: 'Copy rich formatted card for Gmail, Docs, Word', icon: '📋', action: exportChoice('clipboard-html') },
      { id: 'cmd-copy-md', title: 'Copy: Raw Markdown', desc: 'Copy note text as raw markdown', icon: '📎', action: exportChoice('clipboard-md') },
      { id: 'cmd-sync-checklists', title: 'Sync: Checklists to To-Do', desc: 'Extract all - [ ] checklist items from active note into To-Do tab', icon: '🔄', action: () => callModuleReported('QorEditorUIController', 'syncCurrentNoteChecklists') },
      { id: 'cmd-import-notes', title: 'Import Notes...', desc: 'Import Markdown (.md) or Text (.txt) files into folder', icon: '📥', action: () => callModuleReported('QorEditorUIController', 'openImportModal') },
    ];
    THEME_CHOICES.forEach((t) => commands.push({
      id: 'cmd-theme-' + t.name, title: t.title, desc: t.desc,
      icon: { swatch: t.swatch, border: t.border }, action: () => runThemeCommand(t),
    }));
    commands.push(
      { id: 'cmd-toggle-always-on-top', title: 'Toggle Pin to Top (Always on Top)', desc: 'Keep Pendyx window floating above all other windows', keywords: 'pin always on top float stay above topmost', icon: '📌', action: click('btn-window-pin') },
      { id: 'cmd-preferences', title: 'Preferences & Backup', desc: 'Open settings, themes, fonts, and backup tools', icon: '⚙️', action: click('btn-open-settings') },
    );
    return commands;
  }

  async function onPaletteNoteChosen(noteId) {
    if (isTasksViewActive()) clickControl('tab-btn-notes');
    await callModuleReported('QorStorage', 'setActiveNoteId', noteId);
    const notes = (await callModuleReported('QorStorage', 'getNotes')) || [];
    const note = notes.find((n) => sameId(n.id, noteId));
    if (note) await loadActiveNote(note);
  }

  function setupCommandPalette() {
    if (!has('QorCommandPalette', 'init')) return;
    window.QorCommandPalette.init({
      modalEl: byId('modal-command-palette'),
      inputEl: byId('command-palette-input'),
      resultsEl: byId('command-palette-results'),
      btnOpen: els.btnCommandPalette,
      btnClose: byId('btn-close-command-palette'),
      getSystemCommands: systemCommands,
      callbacks: { loadActiveNote, onSelectNote: onPaletteNoteChosen },
    });
    const rail = byId('btn-rail-command-palette');
    if (rail) rail.addEventListener('click', () => callModuleReported('QorCommandPalette', 'open'));
  }

  function setupDialogsAndMenus() {
    callModule('QorModalsController', 'initConfirmModal', {});
    callModule('QorModalsController', 'initTrashModal', {}, { onRestoreNote, showToast });
    setupCommandPalette();
    callModule('QorSlashCommands', 'init', {
      slashCommandMenu: byId('slash-command-menu'),
      slashCommandList: byId('slash-command-list'),
      noteTextarea: els.noteTextarea,
      previewContent: els.previewContent,
      editPane: els.editPane,
      editorBodyContainer: els.editorBodyContainer,
      callbacks: {
        pushHistorySnapshot, updateStats, triggerAutoSave, syncScroll, bindPreviewCheckboxes, openCustomLinkModal,
        openTemplatesModal, renderPreview, handleEditorInput, updateTypewriterScroll, ensureCaretVisiblePreview,
        isTypewriterActive: () => state.isTypewriterActive,
        currentEditorMode: () => state.currentEditorMode,
        showToast,
      },
    });
  }

  function setupKeys() {
    document.addEventListener('keydown', onWorkspaceKeydown);
    callModule('QorFieldUndo', 'init', { keepsOwnHistory: (el) => NOTE_FIELD_IDS.includes(el.id) });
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

  const TASK_INPUT_PLACEHOLDER = 'Add a new task... (Press Enter)';
  const TITLE_SET_PRIORITY = 'Set Priority (High, Med, Low)';
  const TITLE_SET_DUE = 'Choose Due Date & Time (Mini Calendar)';
  const TITLE_INSERT_LINK = 'Insert Link';
  const QUICK_PRIORITY_CLASSES = ['is-high', 'is-medium', 'is-med', 'is-low', 'active'];
  const DUE_TICK_MS = 15000;
  const NOTE_SCOPE_PREFIX = 'note:';
  const EMPTY_SCOPE_TEXTS = {
    today: 'No tasks due today',
    upcoming: 'No upcoming tasks',
    priority: 'No tasks with priority',
    'from-notes': 'No tasks synced from notes',
  };
  // Pressing on these must not start a drag of the card.
  const TASK_INTERACTIVE = '.task-check-circle, .task-edit-btn, .task-delete-btn, .task-list-btn, .task-priority-btn, '
    + '.task-due-btn, .task-link-btn, .task-top-btn, .task-due-badge, .task-priority-badge, .task-edit-input, '
    + '.md-tag-pill, a';

  const tasksView = {
    drawSeq: 0,
    refreshing: false,
    dragId: null,
    pressBlocked: false,
    pressedCard: null,
    tickTimer: null,
    rows: null,
    cardOptions: null,
  };

  function lookUpTaskElements() {
    Object.assign(els, {
      taskAddForm: byId('task-add-form'),
      taskInput: byId('task-input'),
      btnTaskPriority: byId('btn-task-priority'),
      btnTaskDueDate: byId('btn-task-due-date'),
      btnTaskClipTab: byId('btn-task-clip-tab'),
      tasksProgressCount: byId('tasks-progress-count'),
      tasksProgressBar: byId('tasks-progress-bar'),
      btnFilterTasks: byId('btn-filter-tasks'),
      tasksFilterMenu: byId('tasks-filter-dropdown-menu'),
      tasksFilterTagsSection: byId('tasks-filter-tags-section'),
      tasksFilterTagsList: byId('tasks-filter-tags-list'),
      btnSortTasks: byId('btn-sort-tasks'),
      tasksSortMenu: byId('tasks-sort-dropdown-menu'),
      tasksList: byId('tasks-list'),
      tasksRemainingCount: byId('tasks-remaining-count'),
    });
  }

  function listOrEmpty(value) {
    return Array.isArray(value) ? value : [];
  }

  function ownValue(record, key) {
    return record && Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
  }

  // ---- due answers, remembered within the minute ----

  // A due status and label depend only on the chosen day and time and on the
  // clock, and they change only on whole minutes (due times and midnights
  // are whole minutes); the exact millisecond of a minute is its own epoch.
  const dueMemo = { epoch: null, answers: new Map() };

  function dueEpoch(now) {
    const minute = Math.floor(now / 60000);
    return now % 60000 === 0 ? 'edge' + minute : String(minute);
  }

  function parseDueDateMemo(text, dueDate, dueTime) {
    const cleanText = typeof text === 'string' ? text : '';
    if (!has('QorMarkdown', 'parseDueDate')) return { cleanText, dueInfo: null };
    const epoch = dueEpoch(Date.now());
    if (epoch !== dueMemo.epoch) {
      dueMemo.epoch = epoch;
      dueMemo.answers.clear();
    }
    const key = String(dueDate) + '\u0000' + String(dueTime);
    if (!dueMemo.answers.has(key)) {
      const found = window.QorMarkdown.parseDueDate(cleanText, dueDate, dueTime);
      dueMemo.answers.set(key, (found && found.dueInfo) || null);
    }
    return { cleanText, dueInfo: dueMemo.answers.get(key) };
  }

  // QorMarkdown with the remembering due parser in its place.
  function taskMarkdown() {
    const md = window.QorMarkdown;
    return md ? Object.assign(Object.create(md), { parseDueDate: parseDueDateMemo }) : null;
  }

  // ---- filtering, sorting and progress ----

  function filterTaskList(tasks, options, md) {
    if (!has('QorTasksController', 'filterTasks')) return tasks;
    return window.QorTasksController.filterTasks(tasks, options, md);
  }

  function sortTaskList(tasks, md) {
    if (!has('QorTasksController', 'sortTasks')) return tasks;
    return window.QorTasksController.sortTasks(tasks, state.currentTaskSortOrder, md);
  }

  function taskProgressOf(tasks) {
    if (has('QorTasksController', 'calculateProgress')) return window.QorTasksController.calculateProgress(tasks);
    const completed = tasks.filter((t) => t && t.completed).length;
    const percent = tasks.length ? Math.round((completed / tasks.length) * 100) : 0;
    return {
      percent,
      formattedProgress: completed + ' / ' + tasks.length + ' (' + percent + '%)',
      formattedRemaining: (tasks.length - completed) + ' remaining',
    };
  }

  function drawTaskProgress(scoped) {
    const p = taskProgressOf(scoped);
    if (els.tasksProgressCount) els.tasksProgressCount.textContent = p.formattedProgress;
    if (els.tasksProgressBar) els.tasksProgressBar.style.width = p.percent + '%';
    if (els.tasksRemainingCount) els.tasksRemainingCount.textContent = p.formattedRemaining;
  }

  // ---- menus ----

  function markMenuEntries(menu, attr, key) {
    if (!menu) return;
    for (const entry of menu.querySelectorAll('[' + attr + ']')) {
      const chosen = entry.getAttribute(attr) === key;
      entry.classList.toggle('active', chosen);
      const check = entry.querySelector('.sort-check');
      if (check) check.textContent = chosen ? '✓' : '';
    }
  }

  // A legacy key stored by older versions marks the entry that replaced it.
  function filterChoiceKey(choice) {
    if (has('QorTasksController', 'canonicalFilterChoice')) return window.QorTasksController.canonicalFilterChoice(choice);
    return choice || 'all';
  }

  function updateTaskFilterMenuUI(choice) {
    const key = filterChoiceKey(choice);
    markMenuEntries(els.tasksFilterMenu, 'data-task-filter-choice', key);
    if (!els.btnFilterTasks) return;
    els.btnFilterTasks.classList.toggle('is-filtered', key !== 'all');
    els.btnFilterTasks.title = key !== 'all' ? 'Filter: ' + key : 'Filter Tasks';
  }

  function updateTaskSortMenuUI(order) {
    const key = order || 'manual';
    markMenuEntries(els.tasksSortMenu, 'data-task-sort', key);
    if (!els.btnSortTasks) return;
    els.btnSortTasks.classList.toggle('is-sorted', key !== 'manual');
    els.btnSortTasks.title = 'Sort Tasks (' + key + ')';
  }

  // One-field records through the settings queue: the last of a quick series wins.
  function setTaskFilterChoice(choice) {
    state.currentTaskFilterChoice = choice || 'all';
    updateTaskFilterMenuUI(state.currentTaskFilterChoice);
    return saveSettings({ taskFilterChoice: state.currentTaskFilterChoice });
  }

  function setTaskSortOrder(order) {
    state.currentTaskSortOrder = order || 'manual';
    updateTaskSortMenuUI(state.currentTaskSortOrder);
    return saveSettings({ taskSortOrder: state.currentTaskSortOrder });
  }

  function populateTaskFilterTags(tasks) {
    const section = els.tasksFilterTagsSection;
    const list = els.tasksFilterTagsList;
    if (!list) return;
    const tags = has('QorTasksController', 'extractTags') ? window.QorTasksController.extractTags(tasks) : [];
    list.textContent = '';
    if (section) section.classList.toggle('hidden', tags.length === 0);
    for (const tag of tags) {
      const key = 'tag:' + tag;
      const entry = document.createElement('button');
      entry.type = 'button';
      entry.className = 'sort-option-btn';
      entry.setAttribute('role', 'menuitemradio');
      entry.setAttribute('data-task-filter-choice', key);
      const check = document.createElement('span');
      check.className = 'sort-check';
      const label = document.createElement('span');
      label.textContent = tag;
      entry.appendChild(check);
      entry.appendChild(label);
      list.appendChild(entry);
    }
    markMenuEntries(list, 'data-task-filter-choice', state.currentTaskFilterChoice);
  }

  function setMenuShown(menu, button, shown) {
    if (menu) menu.classList.toggle('hidden', !shown);
    if (button) {
      button.classList.toggle('active', shown);
      button.setAttribute('aria-expanded', shown ? 'true' : 'false');
    }
  }

  function isMenuShown(menu) {
    return !!menu && !menu.classList.contains('hidden');
  }

  function hideTaskMenus() {
    setMenuShown(els.tasksFilterMenu, els.btnFilterTasks, false);
    setMenuShown(els.tasksSortMenu, els.btnSortTasks, false);
  }

  function toggleTaskMenu(menu, button, other, otherButton) {
    setMenuShown(other, otherButton, false);
    setMenuShown(menu, button, !isMenuShown(menu));
  }

  function entryLabel(entry) {
    const spans = entry.querySelectorAll('span:not(.sort-check)');
    return spans.length ? spans[spans.length - 1].textContent : entry.textContent.trim();
  }

  function onTaskFilterMenuClick(event) {
    const entry = event.target.closest && event.target.closest('[data-task-filter-choice]');
    if (!entry) return;
    const key = entry.getAttribute('data-task-filter-choice');
    setMenuShown(els.tasksFilterMenu, els.btnFilterTasks, false);
    setTaskFilterChoice(key);
    renderTasks();
    showToast((key.startsWith('tag:') ? 'Filtered: ' : 'Filter: ') + entryLabel(entry));
  }

  function onTaskSortMenuClick(event) {
    const entry = event.target.closest && event.target.closest('[data-task-sort]');
    if (!entry) return;
    setMenuShown(els.tasksSortMenu, els.btnSortTasks, false);
    setTaskSortOrder(entry.getAttribute('data-task-sort'));
    renderTasks();
    showToast('Sorted: ' + entryLabel(entry));
  }

  function onOutsideTaskMenuClick(event) {
    const t = event.target;
    const outside = (menu, button) => isMenuShown(menu) && !menu.contains(t) && !(button && button.contains(t));
    if (outside(els.tasksFilterMenu, els.btnFilterTasks)) setMenuShown(els.tasksFilterMenu, els.btnFilterTasks, false);
    if (outside(els.tasksSortMenu, els.btnSortTasks)) setMenuShown(els.tasksSortMenu, els.btnSortTasks, false);
  }

  // ---- drawing ----

  // ---- tasks drawer ----

  const DRAWER_BESIDE_MIN_WIDTH = 520;
  const SMART_SCOPE_NAMES = { all: 'All Tasks', today: 'Today', upcoming: 'Upcoming', priority: 'Priority', 'from-notes': 'From Notes' };
  const SMART_SCOPE_COUNT_IDS = { all: 'count-scope-all', today: 'count-scope-today', upcoming: 'count-scope-upcoming', priority: 'count-scope-priority' };
  const UNTITLED_NOTE = 'Untitled Note';
  let noteTitleCollator = null;

  function isTasksSidebarOpen() {
    return !!els.tasksSidebar && els.tasksSidebar.classList.contains('open');
  }

  function markTasksSidebarToggle(open) {
    if (!els.btnToggleTasksSidebar) return;
    els.btnToggleTasksSidebar.classList.toggle('active', open);
    els.btnToggleTasksSidebar.setAttribute('aria-expanded', open ? 'true' : 'false');
  }

  function openTasksSidebar() {
    if (!els.tasksSidebar) return Promise.resolve();
    els.tasksSidebar.classList.add('open');
    if (els.tasksSidebarBackdrop) els.tasksSidebarBackdrop.classList.remove('hidden');
    markTasksSidebarToggle(true);
    return renderTasksSidebar();
  }

  // Unforced, it stays open while the window is wide enough to show it beside the list.
  function closeTasksSidebar(force = false) {
    if (!els.tasksSidebar) return;
    if (!force && window.innerWidth >= DRAWER_BESIDE_MIN_WIDTH) return;
    els.tasksSidebar.classList.remove('open');
    if (els.tasksSidebarBackdrop) els.tasksSidebarBackdrop.classList.add('hidden');
    markTasksSidebarToggle(false);
  }

  function chooseTaskScope(scope) {
    state.currentTaskScope = scope || 'all';
    saveSettings({ taskScope: state.currentTaskScope });
    closeTasksSidebar(false);
    return renderTasks();
  }

  // An icon of the style sheet's set (a mask in the text colour).
  function uiIcon(shape) {
    const icon = document.createElement('span');
    icon.className = 'ui-icon ' + shape;
    icon.setAttribute('aria-hidden', 'true');
    return icon;
  }

  function scopeButton(scope, label, count, className, withNotesIcon) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = className;
    b.setAttribute('data-task-scope', scope);
    if (withNotesIcon) {
      const box = document.createElement('span');
      box.className = 'tasks-nav-icon is-notes';
      box.appendChild(uiIcon('ui-icon-note'));
      b.appendChild(box);
    }
    const name = document.createElement('span');
    name.className = 'tasks-scope-label';
    name.textContent = label;
    const n = document.createElement('span');
    n.className = 'tasks-nav-count';
    n.textContent = String(count);
    b.appendChild(name);
    b.appendChild(n);
    return b;
  }

  function listActionButton(className, title, shape) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'tasks-list-action-btn ' + className;
    b.title = title;
    b.setAttribute('aria-label', title);
    b.appendChild(uiIcon(shape));
    return b;
  }

  function listEntry(list, count) {
    const entry = document.createElement('div');
    entry.className = 'tasks-custom-list-item';
    entry.setAttribute('role', 'button');
    entry.tabIndex = 0;
    entry.setAttribute('data-list-id', String(list.id));
    entry.classList.toggle('active', String(list.id) === state.currentTaskScope);
    const dot = document.createElement('span');
    dot.className = 'tasks-list-color-dot';
    dot.style.backgroundColor = has('QorTaskCardRenderer', 'safeListColor')
      ? window.QorTaskCardRenderer.safeListColor(list.color) : '#6366f1';
    const name = document.createElement('span');
    name.className = 'tasks-list-name';
    name.textContent = String(list.name || '');
    const n = document.createElement('span');
    n.className = 'tasks-nav-count';
    n.textContent = String(count || 0);
    entry.appendChild(dot);
    entry.appendChild(name);
    entry.appendChild(n);
    if (String(list.id) !== 'general') {
      const actions = document.createElement('span');
      actions.className = 'tasks-list-actions';
      actions.appendChild(listActionButton('tasks-list-rename-btn', 'Rename list', 'ui-icon-pencil'));
      actions.appendChild(listActionButton('tasks-list-delete-btn danger', 'Delete list (tasks move to General)', 'ui-icon-trash'));
      entry.appendChild(actions);
    }
    return entry;
  }

  function noteEntryTitle(entry, notesMap) {
    return ownValue(notesMap, entry.key) || entry.storedTitle || UNTITLED_NOTE;
  }

  function sortedNoteEntries(entries, notesMap) {
    if (!noteTitleCollator) noteTitleCollator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
    return entries.map((e) => Object.assign({ title: noteEntryTitle(e, notesMap) }, e))
      .sort((a, b) => noteTitleCollator.compare(a.title, b.title));
  }

  // The badge names the scope; a scope that names nothing here falls back
  // to "all" for this session (the stored choice is left alone).
  function scopeBadgeName(scope, lists, notesMap, noteKeys) {
    if (ownValue(SMART_SCOPE_NAMES, scope)) return SMART_SCOPE_NAMES[scope];
    if (scope.startsWith(NOTE_SCOPE_PREFIX)) {
      const key = scope.slice(NOTE_SCOPE_PREFIX.length);
      const entry = noteKeys.get(key);
      if (entry || ownValue(notesMap, key)) return ownValue(notesMap, key) || (entry && entry.storedTitle) || key;
      return null;
    }
    const list = lists.find((l) => l && String(l.id) === scope);
    return list ? String(list.name || '') : null;
  }

  function drawTasksSidebar(tasks, lists, notesMap) {
    if (!els.tasksSidebar || !has('QorTasksController', 'countTaskScopes')) return;
    const found = window.QorTasksController.countTaskScopes(tasks, taskMarkdown());
    for (const [scope, id] of Object.entries(SMART_SCOPE_COUNT_IDS)) {
      const el = byId(id);
      if (el) el.textContent = String(found.counts[scope]);
    }
    if (els.countScopeFromNotesTotal) els.countScopeFromNotesTotal.textContent = String(found.counts['from-notes']);

    const noteKeys = new Map(found.notes.map((e) => [e.key, e]));
    let name = scopeBadgeName(state.currentTaskScope || 'all', lists, notesMap, noteKeys);
    if (name === null) {
      state.currentTaskScope = 'all';
      name = SMART_SCOPE_NAMES.all;
    }

    if (els.tasksCustomLists) {
      els.tasksCustomLists.textContent = '';
      for (const list of lists) if (list) els.tasksCustomLists.appendChild(listEntry(list, found.lists.get(String(list.id))));
    }
    if (els.tasksFromNotesList) {
      const box = els.tasksFromNotesList;
      box.textContent = '';
      box.appendChild(scopeButton('from-notes', 'All from Notes', found.counts['from-notes'], 'tasks-from-notes-item', true));
      const entries = sortedNoteEntries(found.notes, notesMap);
      for (const entry of entries) {
        const b = scopeButton(NOTE_SCOPE_PREFIX + entry.key, entry.title, entry.count, 'tasks-from-notes-item tasks-note-entry');
        b.title = entry.title;
        box.appendChild(b);
      }
      if (!entries.length) {
        const hint = document.createElement('div');
        hint.className = 'tasks-sidebar-empty-hint';
        hint.textContent = 'No notes with tasks yet';
        box.appendChild(hint);
      }
    }
    for (const el of els.tasksSidebar.querySelectorAll('[data-task-scope]')) {
      el.classList.toggle('active', el.getAttribute('data-task-scope') === state.currentTaskScope);
    }
    if (els.tasksActiveScopeBadge) {
      els.tasksActiveScopeBadge.textContent = name;
      els.tasksActiveScopeBadge.title = 'Active List / View: ' + name + ' (Click to open sidebar)';
    }
  }

  async function renderTasksSidebar(givenTasks, givenLists) {
    const S = window.QorStorage;
    if (!S) return;
    const [tasks, lists, notesMap] = await Promise.all([
      givenTasks || (has('QorStorage', 'getTasks') ? S.getTasks() : []),
      givenLists || (has('QorStorage', 'getTaskLists') ? S.getTaskLists() : []),
      has('QorStorage', 'getNoteTitlesMap') ? S.getNoteTitlesMap() : {},
    ]);
    drawTasksSidebar(listOrEmpty(tasks), listOrEmpty(lists), notesMap || {});
  }

  // List names are asked with the folder dialog.
  async function createTaskListFromDrawer() {
    const name = await showFolderDialog({
      type: 'input', title: 'Create New Task List', label: 'List name',
      placeholder: 'e.g. Work, Personal, Groceries, Ideas...', confirmLabel: 'Create List',
    });
    const clean = typeof name === 'string' ? name.trim() : '';
    if (!clean || !has('QorStorage', 'createTaskList')) return;
    const color = has('QorTaskCardRenderer', 'randomListColor') ? window.QorTaskCardRenderer.randomListColor() : undefined;
    const list = await window.QorStorage.createTaskList(clean, color);
    if (!list) return;
    state.currentTaskScope = String(list.id);
    saveSettings({ taskScope: state.currentTaskScope });
    showToast('List "' + clean + '" created');
    closeTasksSidebar(false);
    await renderTasks();
  }

  async function renameTaskListFromDrawer(list) {
    const name = await showFolderDialog({
      type: 'input', title: 'Rename Task List', label: 'New list name',
      defaultValue: String(list.name || ''), confirmLabel: 'Rename',
    });
    const clean = typeof name === 'string' ? name.trim() : '';
    if (!clean || clean === list.name || !has('QorStorage', 'renameTaskList')) return;
    const renamed = await window.QorStorage.renameTaskList(list.id, clean);
    if (!renamed) return;
    showToast('List renamed to "' + clean + '"');
    await renderTasks();
  }

  // Asked in the folder dialog's confirm form, else in the confirm dialog.
  function confirmWith(options) {
    if (has('QorNotesController', 'showFolderDialog')) return showFolderDialog(options);
    if (!has('QorModalsController', 'openConfirmModal')) return Promise.resolve(null);
    return new Promise((resolve) => {
      window.QorModalsController.openConfirmModal({
        title: options.title, text: options.description, confirmText: options.confirmLabel,
        isDanger: !!options.isDanger, onConfirm: () => resolve(true), onCancel: () => resolve(null),
      });
    });
  }

  async function deleteTaskListFromDrawer(list) {
    const name = String(list.name || '');
    const yes = await confirmWith({
      type: 'confirm', title: 'Delete List "' + name + '"?',
      description: 'Tasks in this list will be safely moved to "General". No tasks will be deleted.',
      confirmLabel: 'Delete List', isDanger: true,
    });
    if (yes !== true || !has('QorStorage', 'deleteTaskList')) return;
    const done = await window.QorStorage.deleteTaskList(list.id);
    if (!done) return;
    if (state.currentTaskScope === String(list.id)) {
      state.currentTaskScope = 'general';
      saveSettings({ taskScope: 'general' });
    }
    showToast('List "' + name + '" deleted');
    await renderTasks();
  }

  async function listOfEntry(entry) {
    const lists = listOrEmpty(await callModuleReported('QorStorage', 'getTaskLists'));
    return lists.find((l) => l && String(l.id) === entry.getAttribute('data-list-id')) || null;
  }

  function onTasksSidebarClick(event) {
    const t = event.target;
    const entry = t.closest && t.closest('.tasks-custom-list-item');
    let run;
    if (entry) {
      const rename = t.closest('.tasks-list-rename-btn');
      const remove = t.closest('.tasks-list-delete-btn');
      if (rename || remove) {
        run = listOfEntry(entry).then((list) => list && (rename ? renameTaskListFromDrawer(list) : deleteTaskListFromDrawer(list)));
      } else {
        run = chooseTaskScope(entry.getAttribute('data-list-id'));
      }
    } else if (t.closest && t.closest('#btn-create-task-list')) {
      run = createTaskListFromDrawer();
    } else {
      const scoped = t.closest && t.closest('[data-task-scope]');
      if (scoped) run = chooseTaskScope(scoped.getAttribute('data-task-scope'));
    }
    if (run) Promise.resolve(run).catch((err) => console.error('Task list action failed:', err));
  }

  function onTasksSidebarKeydown(event) {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    const entry = event.target.classList && event.target.classList.contains('tasks-custom-list-item') ? event.target : null;
    if (!entry) return;
    event.preventDefault();
    chooseTaskScope(entry.getAttribute('data-list-id')).catch((err) => console.error('Choosing the list failed:', err));
  }

  // ---- completed tasks history ----

  async function renderTasksHistoryModal() {
    if (!els.modalTasksHistory || !has('QorStorage', 'getTasksHistory')) return;
    const history = listOrEmpty(await window.QorStorage.getTasksHistory()).filter((e) => e && typeof e === 'object');
    const [lists, notesMap] = await Promise.all([
      callModuleReported('QorStorage', 'getTaskLists'),
      callModuleReported('QorStorage', 'getNoteTitlesMap'),
    ]);
    if (els.tasksHistorySubtitle) {
      els.tasksHistorySubtitle.textContent = history.length + ' completed task' + (history.length === 1 ? '' : 's');
    }
    const list = els.tasksHistoryList;
    if (list) list.textContent = '';
    if (els.tasksHistoryEmpty) els.tasksHistoryEmpty.classList.toggle('hidden', history.length > 0);
    if (els.btnClearTasksHistoryAll) els.btnClearTasksHistoryAll.disabled = history.length === 0;
    if (!history.length || !list || !has('QorTaskCardRenderer', 'createHistoryCardElement')) return;
    const options = taskCardOptions(listOrEmpty(lists), notesMap || {});
    const fragment = document.createDocumentFragment();
    for (const entry of history) fragment.appendChild(window.QorTaskCardRenderer.createHistoryCardElement(entry, options));
    list.appendChild(fragment);
  }

  async function openTasksHistoryModal() {
    if (!els.modalTasksHistory) return;
    await renderTasksHistoryModal();
    window.QorDialogs.open(els.modalTasksHistory, { dismiss: closeTasksHistoryModal });
  }

  function closeTasksHistoryModal() {
    window.QorDialogs.close(els.modalTasksHistory);
  }

  // A restore answers the task, a delete the history left: either tells
  // whether the entry was found; the toast says what happened.
  async function onTasksHistoryClick(event) {
    const b = event.target.closest && event.target.closest('.btn-history-restore, .btn-history-delete');
    if (!b || b.disabled) return;
    b.disabled = true;
    const id = b.getAttribute('data-id');
    const restoring = b.classList.contains('btn-history-restore');
    let done;
    try {
      if (restoring) {
        done = Boolean(await window.QorStorage.restoreTaskFromHistory(id));
      } else {
        const remaining = await window.QorStorage.deleteTaskFromHistory(id);
        done = Array.isArray(remaining) && !remaining.some((e) => e && sameId(e.id, id));
      }
    } catch (err) {
      b.disabled = false;
      console.error('Tasks history action failed:', err);
      showToast((restoring ? 'The task could not be restored: ' : 'The task could not be deleted: ') + ((err && err.message) || 'Unknown error'));
      return;
    }
    await renderTasksHistoryModal();
    if (restoring) await renderTasks();
    if (!done) {
      showToast(restoring ? 'The task could not be restored: it is no longer in the history'
        : 'The task could not be deleted: it is still in the history');
    } else {
      showToast(restoring ? 'Task restored to To-Do list' : 'Task permanently deleted');
    }
  }

  async function clearTasksHistory() {
    const history = listOrEmpty(await callModuleReported('QorStorage', 'getTasksHistory'));
    if (!history.length || !has('QorModalsController', 'openConfirmModal')) return;
    window.QorModalsController.openConfirmModal({
      title: 'Clear Tasks History',
      text: 'Are you sure you want to permanently delete all completed tasks history?',
      subtext: 'This action cannot be undone.',
      confirmText: 'Clear All',
      isDanger: true,
      onConfirm: async () => {
        await window.QorStorage.clearAllTasksHistory();
        await renderTasksHistoryModal();
        showToast('All tasks history deleted');
      },
    });
  }

  // ---- footer: clear completed, tasks to a note, checklists from the note ----

  async function clearCompletedTasks() {
    if (!has('QorStorage', 'clearCompletedTasks')) return;
    await window.QorStorage.clearCompletedTasks();
    await renderTasks();
    showToast('Completed tasks moved to History 📜');
  }

  async function saveTasksAsNote() {
    if (!has('QorTasksController', 'convertTasksToMarkdownNote') || !has('QorStorage', 'getTasks')) return;
    await flushPendingEdits();
    const tasks = listOrEmpty(await window.QorStorage.getTasks());
    const date = new Date().toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
    await window.QorTasksController.convertTasksToMarkdownNote(tasks, {
      title: 'Tasks - ' + date, folderId: 'general', markdown: window.QorMarkdown,
    }, window.QorStorage, {
      showToast,
      onNoteCreated: async (note) => {
        await callModuleReported('QorStorage', 'setActiveNoteId', note.id, VIEW_CONTEXT);
        switchView('notes', true);
        await loadActiveNote(note);
      },
    });
  }

  function reportTaskAction(what) {
    return (event) => {
      Promise.resolve(what(event)).catch((err) => console.error('Tasks action failed:', err));
    };
  }

  function setupTasksDrawer() {
    Object.assign(els, {
      tasksSidebar: byId('tasks-sidebar'),
      tasksSidebarBackdrop: byId('tasks-sidebar-backdrop'),
      btnToggleTasksSidebar: byId('btn-toggle-tasks-sidebar'),
      btnCloseTasksSidebar: byId('btn-close-tasks-sidebar'),
      tasksActiveScopeBadge: byId('tasks-active-scope-badge'),
      tasksCustomLists: byId('tasks-custom-lists'),
      tasksFromNotesList: byId('tasks-from-notes-list'),
      countScopeFromNotesTotal: byId('count-scope-from-notes-total'),
      modalTasksHistory: byId('modal-tasks-history'),
      tasksHistorySubtitle: byId('tasks-history-modal-subtitle'),
      tasksHistoryList: byId('tasks-history-list'),
      tasksHistoryEmpty: byId('tasks-history-empty-state'),
      btnClearTasksHistoryAll: byId('btn-clear-tasks-history-all'),
    });
    const on = (el, type, fn) => { if (el) el.addEventListener(type, fn); };
    on(els.btnToggleTasksSidebar, 'click', reportTaskAction(() => (isTasksSidebarOpen() ? closeTasksSidebar(true) : openTasksSidebar())));
    on(els.btnCloseTasksSidebar, 'click', () => closeTasksSidebar(true));
    on(els.tasksSidebarBackdrop, 'click', () => closeTasksSidebar(false));
    on(els.tasksActiveScopeBadge, 'click', reportTaskAction(openTasksSidebar));
    on(els.tasksSidebar, 'click', onTasksSidebarClick);
    on(els.tasksSidebar, 'keydown', onTasksSidebarKeydown);
    on(byId('btn-tasks-history'), 'click', reportTaskAction(openTasksHistoryModal));
    on(byId('btn-close-tasks-history'), 'click', closeTasksHistoryModal);
    on(els.tasksHistoryList, 'click', reportTaskAction(onTasksHistoryClick));
    on(els.btnClearTasksHistoryAll, 'click', reportTaskAction(clearTasksHistory));
    on(byId('btn-clear-completed'), 'click', reportTaskAction(clearCompletedTasks));
    on(byId('btn-tasks-to-note'), 'click', reportTaskAction(saveTasksAsNote));
    on(byId('btn-sync-note-tasks'), 'click', reportTaskAction(() => callModule('QorEditorUIController', 'syncCurrentNoteChecklists')));
  }

  function emptyTasksText(notesMap) {
    const scope = state.currentTaskScope || 'all';
    if (state.currentTaskFilterChoice !== 'all') return 'No tasks matching current filter';
    if (ownValue(EMPTY_SCOPE_TEXTS, scope)) return EMPTY_SCOPE_TEXTS[scope];
    if (scope.startsWith(NOTE_SCOPE_PREFIX)) {
      const title = ownValue(notesMap, scope.slice(NOTE_SCOPE_PREFIX.length));
      return 'No tasks from "' + (title || 'this note') + '"';
    }
    if (scope !== 'all') return 'No tasks in this list';
    return state.activeTaskFilter === 'all' ? 'No tasks' : 'No ' + state.activeTaskFilter + ' tasks';
  }

  function emptyTasksView(notesMap) {
    const view = document.createElement('div');
    view.className = 'empty-notes-view';
    const icon = document.createElement('div');
    icon.className = 'empty-notes-icon task-empty-icon';
    view.appendChild(icon);
    const p = document.createElement('p');
    p.textContent = emptyTasksText(notesMap);
    view.appendChild(p);
    return view;
  }

  function taskCardOptions(lists, notesMap) {
    return {
      taskLists: lists,
      taskListsMap: new Map(lists.filter(Boolean).map((l) => [String(l.id), l])),
      notesMap: new Map(Object.entries(notesMap || {})),
      renderTasks, showToast, loadActiveNote, switchView, updateTaskSortMenuUI, updateTaskFilterMenuUI,
      showFolderDialog: has('QorNotesController', 'showFolderDialog') ? showFolderDialog : undefined,
      setTaskFilterChoice, setTaskSortOrder,
      parseDueDate: parseDueDateMemo,
      currentTaskFilterChoice: state.currentTaskFilterChoice,
      currentTaskSortOrder: state.currentTaskSortOrder,
    };
  }

  function drawTasksView(tasks, lists, notesMap) {
    try {
      drawTasksSidebar(tasks, lists, notesMap);
    } catch (err) {
      console.error('renderTasksSidebar error:', err);
    }
    const scope = state.currentTaskScope || 'all';
    const md = taskMarkdown();
    drawTaskProgress(filterTaskList(tasks, { status: 'all', choice: 'all', scope }, md));
    populateTaskFilterTags(tasks);
    const shown = sortTaskList(filterTaskList(tasks, {
      status: state.activeTaskFilter, choice: state.currentTaskFilterChoice, scope,
    }, md), md);
    const list = els.tasksList;
    if (shown.length === 0 || !has('QorTaskCardRenderer', 'createCardElement')) {
      if (tasksView.rows) tasksView.rows.clear();
      else list.textContent = '';
      if (shown.length === 0) list.appendChild(emptyTasksView(notesMap));
      return;
    }
    const options = taskCardOptions(lists, notesMap);
    tasksView.cardOptions = options;
    if (!has('QorWindowedList', 'create')) {
      list.textContent = '';
      for (const task of shown) list.appendChild(window.QorTaskCardRenderer.createCardElement(task, options));
      return;
    }
    if (!tasksView.rows) tasksView.rows = taskRows(list);
    tasksView.rows.setItems(shown);
  }

  // Only the cards in view (and a margin) are built: thousands of cards
  // took seconds to lay out in WebKitGTK on every redraw.
  function taskRows(list) {
    return window.QorWindowedList.create(list, {
      key: (task) => task.id,
      estimate: 62,
      renderRow: (task) => window.QorTaskCardRenderer.createCardElement(task, tasksView.cardOptions),
      keep: (card) => card.classList.contains('is-editing') || card.classList.contains('dragging'),
    });
  }

  // Redraws the view from storage. A redraw that started earlier never
  // draws over a later one: its reads may hold older tasks.
  async function renderTasks() {
    if (!els.tasksList || !has('QorStorage', 'getTasks')) return;
    const seq = ++tasksView.drawSeq;
    const S = window.QorStorage;
    const [tasks, lists, notesMap] = await Promise.all([
      S.getTasks(),
      has('QorStorage', 'getTaskLists') ? S.getTaskLists() : [],
      has('QorStorage', 'getNoteTitlesMap') ? S.getNoteTitlesMap() : {},
    ]);
    if (seq !== tasksView.drawSeq) return;
    drawTasksView(listOrEmpty(tasks), listOrEmpty(lists), notesMap || {});
  }

  // ---- quick-add ----

  function togglePicker(name, anchor, options, closeOthers) {
    return !!callModule('QorTaskCardRenderer', 'togglePicker', name, anchor, options, closeOthers);
  }

  function showQuickPriority(priority) {
    const btn = els.btnTaskPriority;
    state.pendingPriority = priority || null;
    if (!btn) return;
    btn.classList.remove(...QUICK_PRIORITY_CLASSES);
    if (priority) {
      btn.classList.add('active', 'is-' + priority);
      btn.title = 'Priority: ' + priority.toUpperCase() + ' (Click to change)';
    } else {
      btn.title = TITLE_SET_PRIORITY;
    }
  }

  function onQuickPriorityClick() {
    togglePicker('QorPriorityPicker', els.btnTaskPriority, {
      initialPriority: state.pendingPriority,
      onSelect: (priority) => {
        showQuickPriority(priority);
        showToast(priority ? 'Priority set: ' + priority.toUpperCase() : 'Priority cleared');
      },
    });
  }

  function duePhrase(date, time, alarm) {
    return date + (time ? ' at ' + time : '') + (alarm ? ' 🔔' : '');
  }

  function showQuickDue(date, time, alarm) {
    state.pendingDueDate = date || null;
    state.pendingDueTime = date && time ? time : null;
    state.pendingHasAlarm = !!(date && alarm);
    const btn = els.btnTaskDueDate;
    if (!btn) return;
    btn.classList.toggle('active', !!date);
    btn.title = date ? 'Due: ' + duePhrase(date, time, alarm) + ' (Click to change)' : TITLE_SET_DUE;
  }

  function onQuickDueClick() {
    togglePicker('QorCalendarPicker', els.btnTaskDueDate, {
      selectedDate: state.pendingDueDate,
      selectedTime: state.pendingDueTime,
      hasAlarm: state.pendingHasAlarm,
      onSelect: (date, time, alarm) => {
        showQuickDue(date, time, alarm);
        showToast('Due set: ' + duePhrase(date, time, alarm));
      },
      onClear: () => {
        showQuickDue(null);
        showToast('Due date cleared');
      },
    });
  }

  function showQuickLink(link) {
    state.pendingTabClip = link && link.url ? { url: link.url, title: link.title || null } : null;
    const btn = els.btnTaskClipTab;
    if (!btn) return;
    const clip = state.pendingTabClip;
    btn.classList.toggle('active', !!clip);
    btn.title = clip ? 'Attached Link: ' + (clip.title || clip.url) + ' (Click to change)' : TITLE_INSERT_LINK;
  }

  function onQuickLinkClick() {
    const calendar = window.QorCalendarPicker;
    if (calendar && typeof calendar.close === 'function') calendar.close();
    const clip = state.pendingTabClip;
    togglePicker('QorLinkPicker', els.btnTaskClipTab, {
      initialUrl: clip ? clip.url : null,
      initialTitle: clip ? clip.title : null,
      onSave: (link) => {
        showQuickLink(link);
        const shown = state.pendingTabClip;
        if (shown) showToast('Link attached: ' + (shown.title || shown.url) + ' 🔗');
      },
      onRemove: () => {
        showQuickLink(null);
        showToast('Link removed from new task');
      },
    });
  }

  function resetQuickAdd() {
    showQuickPriority(null);
    showQuickDue(null);
    showQuickLink(null);
    if (els.taskInput) {
      els.taskInput.value = '';
      els.taskInput.placeholder = TASK_INPUT_PLACEHOLDER;
    }
  }

  function quickAddTarget() {
    const scope = state.currentTaskScope || 'all';
    const smart = has('QorTasksController', 'isSmartScope') && window.QorTasksController.isSmartScope(scope);
    if (scope.startsWith(NOTE_SCOPE_PREFIX)) return { listId: 'general', sourceNoteId: scope.slice(NOTE_SCOPE_PREFIX.length) };
    if (smart || scope === 'all') return { listId: 'general', sourceNoteId: null };
    return { listId: scope, sourceNoteId: null };
  }

  async function onQuickAddSubmit(event) {
    event.preventDefault();
    const text = els.taskInput ? els.taskInput.value.trim() : '';
    if (!text || !has('QorStorage', 'addTask')) return;
    const clip = state.pendingTabClip;
    const target = quickAddTarget();
    const added = await window.QorStorage.addTask(text, clip ? clip.url : null, clip ? clip.title : null,
      state.pendingDueDate, state.pendingDueTime, state.pendingHasAlarm, target.sourceNoteId, null,
      state.pendingPriority, target.listId);
    if (!added) return;
    resetQuickAdd();
    await renderTasks();
    showToast('Task added');
  }

  // ---- status tabs ----

  function onTaskTabClick(event) {
    const tab = event.currentTarget;
    for (const t of document.querySelectorAll('.task-filter-btn')) t.classList.toggle('active', t === tab);
    state.activeTaskFilter = tab.getAttribute('data-filter') || 'all';
    renderTasks();
  }

  // ---- manual order ----

  function cardOf(node) {
    const start = node && node.nodeType === 1 ? node : node && node.parentElement;
    return start && typeof start.closest === 'function' ? start.closest('.task-card') : null;
  }

  function clearDropMarks(card) {
    card.classList.remove('drag-over-top', 'drag-over-bottom');
  }

  function isLowerHalf(card, event) {
    const rect = card.getBoundingClientRect();
    return event.clientY >= rect.top + rect.height / 2;
  }

  function onTaskPress(event) {
    const card = cardOf(event.target);
    if (!card) return;
    tasksView.pressBlocked = !!event.target.closest(TASK_INTERACTIVE);
    if (!tasksView.pressBlocked) return;
    card.setAttribute('draggable', 'false');
    tasksView.pressedCard = card;
  }

  function onTaskRelease() {
    const card = tasksView.pressedCard;
    tasksView.pressBlocked = false;
    tasksView.pressedCard = null;
    if (card && !card.classList.contains('is-editing')) card.setAttribute('draggable', 'true');
  }

  function onTaskDragStart(event) {
    const card = cardOf(event.target);
    if (!card) return;
    if (tasksView.pressBlocked || card.classList.contains('is-editing')) {
      event.preventDefault();
      return;
    }
    tasksView.dragId = card.getAttribute('data-task-id');
    if (event.dataTransfer) {
      event.dataTransfer.setData('text/plain', tasksView.dragId);
      event.dataTransfer.effectAllowed = 'move';
    }
    setTimeout(() => card.classList.add('dragging'), 0);
  }

  function onTaskDragOver(event) {
    const card = cardOf(event.target);
    if (!card || tasksView.dragId === null) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
    const lower = isLowerHalf(card, event);
    card.classList.toggle('drag-over-bottom', lower);
    card.classList.toggle('drag-over-top', !lower);
  }

  function onTaskDragLeave(event) {
    const card = cardOf(event.target);
    if (card && !card.contains(event.relatedTarget)) clearDropMarks(card);
  }

  function endTaskDrag() {
    tasksView.dragId = null;
    for (const c of els.tasksList.querySelectorAll('.task-card')) {
      c.classList.remove('dragging');
      clearDropMarks(c);
    }
  }

  async function onTaskDrop(event) {
    const card = cardOf(event.target);
    if (!card) return;
    event.preventDefault();
    const draggedId = (event.dataTransfer && event.dataTransfer.getData('text/plain')) || tasksView.dragId;
    const targetId = card.getAttribute('data-task-id');
    const after = isLowerHalf(card, event);
    clearDropMarks(card);
    endTaskDrag();
    if (!draggedId || draggedId === targetId) return;
    if (state.currentTaskSortOrder !== 'manual') setTaskSortOrder('manual');
    await window.QorStorage.moveTask(draggedId, targetId, after);
    await renderTasks();
  }

  function setupTaskDragging() {
    const list = els.tasksList;
    list.addEventListener('mousedown', onTaskPress);
    document.addEventListener('mouseup', onTaskRelease);
    list.addEventListener('dragstart', onTaskDragStart);
    list.addEventListener('dragover', onTaskDragOver);
    list.addEventListener('dragleave', onTaskDragLeave);
    list.addEventListener('dragend', endTaskDrag);
    list.addEventListener('drop', (e) => { onTaskDrop(e).catch((err) => console.error('Task move failed:', err)); });
  }

  // ---- due status ticker ----

  function shownStatusOf(badge) {
    if (!badge) return null;
    if (badge.classList.contains('is-overdue')) return 'overdue';
    if (badge.classList.contains('is-today')) return 'today';
    if (badge.classList.contains('is-tomorrow')) return 'tomorrow';
    return 'upcoming';
  }


  // Patching keeps an open inline edit (focus and typed text) and a drag in place.
  function patchDueBadges(examined) {
    const R = window.QorTaskCardRenderer;
    for (const { card, task, info } of examined) {
      if (R && typeof R.setCardStatus === 'function') R.setCardStatus(card, info);
      const badge = card.querySelector('.task-due-badge');
      if (badge && R && typeof R.fillDueBadge === 'function') R.fillDueBadge(badge, task, info);
    }
  }

  async function refreshTaskDueBadges() {
    if (tasksView.refreshing || document.hidden || !isTasksViewActive() || !els.tasksList) return;
    const open = Array.from(els.tasksList.querySelectorAll('.task-card:not(.is-done)'));
    if (!open.length || !els.tasksList.querySelector('.task-due-badge')) return;
    tasksView.refreshing = true;
    try {
      const tasks = listOrEmpty(await window.QorStorage.getTasks());
      if (!tasks.length) return;
      const byId = new Map(tasks.map((t) => [String(t.id), t]));
      const examined = [];
      let changed = false;
      for (const card of open) {
        const task = byId.get(card.getAttribute('data-task-id'));
        if (!task || !task.dueDate || task.completed) continue;
        const info = parseDueDateMemo(task.text, task.dueDate, task.dueTime).dueInfo;
        if (!info) continue;
        examined.push({ card, task, info });
        if (shownStatusOf(card.querySelector('.task-due-badge')) !== info.status) changed = true;
      }
      if (!changed) return;
      const busy = document.querySelector('.task-card.is-editing') || tasksView.dragId !== null;
      if (!busy) {
        await renderTasks();
        return;
      }
      patchDueBadges(examined);
      const lists = has('QorStorage', 'getTaskLists') ? listOrEmpty(await window.QorStorage.getTaskLists()) : [];
      renderTasksSidebar(tasks, lists);
    } catch (err) {
      console.error('refreshTaskDueBadges error:', err);
    } finally {
      tasksView.refreshing = false;
    }
  }

  function startDueTicker() {
    if (tasksView.tickTimer) clearInterval(tasksView.tickTimer);
    tasksView.tickTimer = setInterval(refreshTaskDueBadges, DUE_TICK_MS);
    window.addEventListener('focus', () => { refreshTaskDueBadges(); });
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') refreshTaskDueBadges();
    });
  }

  function setupTasksView() {
    lookUpTaskElements();
    if (!els.tasksList) return;
    if (els.taskAddForm) {
      els.taskAddForm.addEventListener('submit', (e) => {
        onQuickAddSubmit(e).catch((err) => console.error('Adding the task failed:', err));
      });
    }
    if (els.btnTaskPriority) els.btnTaskPriority.addEventListener('click', onQuickPriorityClick);
    if (els.btnTaskDueDate) els.btnTaskDueDate.addEventListener('click', onQuickDueClick);
    if (els.btnTaskClipTab) els.btnTaskClipTab.addEventListener('click', onQuickLinkClick);
    for (const tab of document.querySelectorAll('.task-filter-btn')) tab.addEventListener('click', onTaskTabClick);
    if (els.btnFilterTasks) {
      els.btnFilterTasks.addEventListener('click', (e) => {
        e.stopPropagation();
        toggleTaskMenu(els.tasksFilterMenu, els.btnFilterTasks, els.tasksSortMenu, els.btnSortTasks);
      });
    }
    if (els.btnSortTasks) {
      els.btnSortTasks.addEventListener('click', (e) => {
        e.stopPropagation();
        toggleTaskMenu(els.tasksSortMenu, els.btnSortTasks, els.tasksFilterMenu, els.btnFilterTasks);
      });
    }
    if (els.tasksFilterMenu) els.tasksFilterMenu.addEventListener('click', onTaskFilterMenuClick);
    if (els.tasksSortMenu) els.tasksSortMenu.addEventListener('click', onTaskSortMenuClick);
    document.addEventListener('click', onOutsideTaskMenuClick);
    setupTaskDragging();
    setupTasksDrawer();
    startDueTicker();
    window.refreshTaskDueBadges = refreshTaskDueBadges;
  }
  // =====================================================================
  // Alarm engine
  // =====================================================================

  // All of the engine's timing reads Date.now() and runs on the page's timers
  // (later / cancelScheduled), so one fake clock drives all of it in tests.
  const ALARM_KEYS_STORAGE = 'pendyx_notified_alarms';
  const ALARM_KEYS_KEPT = 100;
  const ALARM_WINDOW_MS = 900000;
  const ALARM_FIRST_POLL_MS = 2000;
  const ALARM_POLL_SOON_MS = 15000;
  const ALARM_POLL_SOME_MS = 60000;
  const ALARM_POLL_IDLE_MS = 120000;
  const ALARM_POLL_ERROR_MS = 30000;
  const ALARM_DEFAULT_TIME = '09:00';
  const FLASH_FOCUS_GRACE_MS = 1200;
  const FLASH_PREVIEW_MS = 6000;
  const DEFAULT_FLASH_SECONDS = 15;
  const DEFAULT_SNOOZE_MINUTES = 5;
  const ALARM_BANNER_ID = 'pendyx-alarm-alert-banner';
  const ALARM_NOTIFICATION_TITLE = '⏰ Task Due: Pendyx';
  const ALARM_NOTIFICATION_FALLBACK = 'Scheduled task is due now.';
  const SNOOZE_CHOICES = [[10, '10 minutes'], [15, '15 minutes'], [30, '30 minutes'], [60, '1 hour']];
  const ICON_CHECK = '<svg viewBox="0 0 24 24" width="13" height="13" aria-hidden="true"><path d="M5 12l5 5L20 7"/></svg>';
  const ICON_CLOCK = '<svg viewBox="0 0 24 24" width="13" height="13" aria-hidden="true"><circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/></svg>';

  const alarms = {
    activeAlarmTaskId: null,
    notifiedAlarmKeys: new Set(),
    // The schedule key of the ringing alarm.
    activeAlarmKey: null,
    // Key -> ms the user dismissed it: what the store keeps across restarts,
    // for as long as the key could still ring. An alarm that rang unseen
    // rings again after a restart inside its window.
    dismissedAt: new Map(),
    loadingDismissed: null,
    alarmCheckerTimer: null,
    taskbarFlashTimer: null,
    taskbarPreviewTimer: null,
    isTaskbarFlashPreviewActive: false,
    lastFlashTriggerTime: 0,
    writesHooked: false,
  };

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  function localDateText(d) {
    return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  }

  function localTimeText(d) {
    return pad2(d.getHours()) + ':' + pad2(d.getMinutes());
  }

  // A run from "<" to the next ">" (or to the end when none follows) is markup.
  function stripAlarmMarkup(text) {
    return String(text == null ? '' : text).replace(/<[^>]*>?/g, '');
  }

  function scheduleKey(task) {
    return task.id + '_' + task.dueDate + '_' + (task.dueTime || ALARM_DEFAULT_TIME);
  }

  function atNineOf(timestamp) {
    const d = new Date(timestamp);
    d.setHours(9, 0, 0, 0);
    return d.getTime();
  }

  // The due moment in ms, or null. A time that cannot be read counts as
  // none: the alarm rings at 09:00 of the day rather than at midnight.
  function alarmDueMoment(task, now) {
    if (has('QorMarkdown', 'parseDueDate')) {
      const parsed = window.QorMarkdown.parseDueDate(task.text || '', task.dueDate, task.dueTime, new Date(now));
      const info = parsed && parsed.dueInfo;
      if (info && Number.isFinite(info.targetTimestamp)) return info.time ? info.targetTimestamp : atNineOf(info.targetTimestamp);
    }
    const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(task.dueDate));
    if (!day) return null;
    const time = /^(\d{1,2}):(\d{2})$/.exec(String(task.dueTime || ''));
    return new Date(+day[1], +day[2] - 1, +day[3], time ? +time[1] : 9, time ? +time[2] : 0).getTime();
  }

  function dismissedAlarmsKey() {
    const keys = has('QorStorage', 'storageGet') && window.QorStorage.STORAGE_KEYS;
    return keys && keys.DISMISSED_ALARMS ? keys.DISMISSED_ALARMS : null;
  }

  // The session's keys at once; the store's dismissed ones before the first poll.
  function loadNotifiedAlarms() {
    try {
      const stored = JSON.parse(window.sessionStorage.getItem(ALARM_KEYS_STORAGE));
      if (Array.isArray(stored)) for (const key of stored) if (typeof key === 'string') alarms.notifiedAlarmKeys.add(key);
    } catch (_) { /* the set in memory still prevents double rings */ }
    const storeKey = dismissedAlarmsKey();
    if (!storeKey) return;
    alarms.loadingDismissed = window.QorStorage.storageGet([storeKey]).then((found) => {
      const entries = found ? found[storeKey] : null;
      if (!Array.isArray(entries)) return;
      const now = Date.now();
      for (const entry of entries) {
        if (!Array.isArray(entry) || typeof entry[0] !== 'string' || !Number.isFinite(entry[1])) continue;
        if (now - entry[1] >= ALARM_WINDOW_MS) continue;
        alarms.notifiedAlarmKeys.add(entry[0]);
        alarms.dismissedAt.set(entry[0], entry[1]);
      }
    }).catch((err) => console.error('Reading the dismissed alarms failed:', err));
  }

  function saveNotifiedAlarms() {
    try {
      const keys = [...alarms.notifiedAlarmKeys].slice(-ALARM_KEYS_KEPT);
      window.sessionStorage.setItem(ALARM_KEYS_STORAGE, JSON.stringify(keys));
    } catch (_) { /* the set in memory still prevents double rings */ }
  }

  function saveDismissedAlarms() {
    const storeKey = dismissedAlarmsKey();
    if (!storeKey) return;
    // A key dismissed longer than a window ago can never ring again.
    const now = Date.now();
    const entries = [];
    for (const [key, at] of alarms.dismissedAt) {
      if (now - at >= ALARM_WINDOW_MS) alarms.dismissedAt.delete(key);
      else entries.push([key, at]);
    }
    Promise.resolve(window.QorStorage.storageSet({ [storeKey]: entries }))
      .catch((err) => console.error('Storing the dismissed alarms failed:', err));
  }

  function scheduleNextAlarmCheck(ms) {
    cancelScheduled(alarms.alarmCheckerTimer);
    alarms.alarmCheckerTimer = later(checkDueTaskAlarms, ms);
  }

  async function checkDueTaskAlarms() {
    alarms.alarmCheckerTimer = null;
    let delay = ALARM_POLL_IDLE_MS;
    try {
      if (alarms.loadingDismissed) await alarms.loadingDismissed;
      const tasks = has('QorStorage', 'getTasks') ? await window.QorStorage.getTasks() : null;
      if (Array.isArray(tasks) && tasks.length) {
        const now = Date.now();
        let alarmExists = false;
        let nearest = Infinity;
        for (const task of tasks) {
          if (!task || task.completed || !task.hasAlarm || !task.dueDate) continue;
          alarmExists = true;
          const due = alarmDueMoment(task, now);
          if (due === null) continue;
          if (due > now) nearest = Math.min(nearest, due - now);
          const key = scheduleKey(task);
          if (alarms.notifiedAlarmKeys.has(key)) continue;
          if (now - due >= 0 && now - due < ALARM_WINDOW_MS) await ringTaskAlarm(task, key);
        }
        if (alarmExists) delay = nearest <= ALARM_WINDOW_MS ? ALARM_POLL_SOON_MS : ALARM_POLL_SOME_MS;
        // A period alone rings up to 15 s late; the next due moment is polled on its own.
        if (nearest < delay) delay = nearest;
      }
    } catch (err) {
      console.error('Desktop task alarm checker error:', err);
      delay = ALARM_POLL_ERROR_MS;
    }
    scheduleNextAlarmCheck(delay);
  }

  function playAlarmSound(settings) {
    if (settings.soundPreset === 'mute' || !has('QorAlarmAudio', 'play')) return;
    const failed = (err) => console.error('Alarm audio playback failed:', err);
    try {
      Promise.resolve(window.QorAlarmAudio.play({
        preset: settings.soundPreset || 'chime',
        customDataUrl: settings.customSoundData || null,
        volume: typeof settings.volume === 'number' ? settings.volume : 80,
        playMode: settings.playMode || 'once',
      })).catch(failed);
    } catch (err) {
      failed(err);
    }
  }

  function flashForAlarm(settings) {
    if (settings.blinkEnabled === false || !isHostBridgePresent()) return;
    alarms.lastFlashTriggerTime = Date.now();
    invokeHost('flash_window').catch((err) => console.error('Native taskbar flash failed:', err));
    const seconds = typeof settings.blinkDurationSec === 'number' ? settings.blinkDurationSec : DEFAULT_FLASH_SECONDS;
    cancelScheduled(alarms.taskbarFlashTimer);
    alarms.taskbarFlashTimer = seconds > 0 ? later(clearTaskbarAttention, seconds * 1000) : null;
  }

  function notifyForAlarm(task) {
    if (!isHostBridgePresent()) return;
    const body = stripAlarmMarkup(task.text).trim() || ALARM_NOTIFICATION_FALLBACK;
    invokeHost('show_notification', { title: ALARM_NOTIFICATION_TITLE, body })
      .catch((err) => console.error('Native notification failed:', err));
  }

  function refreshDueBadges() {
    if (typeof refreshTaskDueBadges === 'function') return refreshTaskDueBadges();
    if (typeof window.refreshTaskDueBadges === 'function') return window.refreshTaskDueBadges();
    return undefined;
  }

  async function ringTaskAlarm(task, key) {
    alarms.notifiedAlarmKeys.add(key);
    saveNotifiedAlarms();
    if (alarms.activeAlarmTaskId !== null && !sameId(alarms.activeAlarmTaskId, task.id)) dismissActiveAlarm();
    alarms.activeAlarmKey = key;
    const settings = (has('QorStorage', 'getAlarmSettings') && await window.QorStorage.getAlarmSettings()) || {};
    playAlarmSound(settings);
    flashForAlarm(settings);
    notifyForAlarm(task);
    showAlarmBanner(task);
    Promise.resolve().then(refreshDueBadges).catch((err) => console.error('refreshTaskDueBadges error:', err));
  }

  function clearTaskbarAttention() {
    cancelScheduled(alarms.taskbarFlashTimer);
    cancelScheduled(alarms.taskbarPreviewTimer);
    alarms.taskbarFlashTimer = null;
    alarms.taskbarPreviewTimer = null;
    if (alarms.isTaskbarFlashPreviewActive) {
      alarms.isTaskbarFlashPreviewActive = false;
      showFlashPreviewButton(false);
    }
    if (isHostBridgePresent()) invokeHost('clear_flash_window').catch(reportFailure('clear_flash_window'));
  }

  function dismissActiveAlarm(taskId) {
    const given = taskId !== undefined && taskId !== null;
    if (given && alarms.activeAlarmTaskId !== null && !sameId(taskId, alarms.activeAlarmTaskId)) return;
    alarms.activeAlarmTaskId = null;
    alarms.activeAlarmKey = null;
    clearTaskbarAttention();
    if (has('QorAlarmAudio', 'stop')) window.QorAlarmAudio.stop();
    const banner = byId(ALARM_BANNER_ID);
    if (banner) banner.remove();
  }

  // The user's answer to the ringing alarm (Dismiss, Snooze, Done): that key
  // stays quiet after a restart too.
  function answerActiveAlarm(taskId) {
    const key = alarms.activeAlarmKey;
    if (key !== null && sameId(taskId, alarms.activeAlarmTaskId)) {
      alarms.dismissedAt.set(key, Date.now());
      saveDismissedAlarms();
    }
    dismissActiveAlarm(taskId);
  }

  async function snoozeTask(taskId, minutes = DEFAULT_SNOOZE_MINUTES) {
    answerActiveAlarm(taskId);
    try {
      const tasks = await window.QorStorage.getTasks();
      const task = Array.isArray(tasks) ? tasks.find((t) => t && sameId(t.id, taskId)) : null;
      if (!task) return;
      const target = new Date(Date.now() + minutes * 60000);
      const dueDate = localDateText(target);
      const dueTime = localTimeText(target);
      await window.QorStorage.updateTaskDueDate(task.id, dueDate, dueTime, true);
      // The new minute may have rung earlier in this run; the snooze rings it again.
      const key = scheduleKey({ id: task.id, dueDate, dueTime });
      if (alarms.notifiedAlarmKeys.delete(key)) saveNotifiedAlarms();
      if (alarms.dismissedAt.delete(key)) saveDismissedAlarms();
      await renderTasks();
      showToast('⏰ Snoozed for ' + minutes + 'm (Due at ' + dueTime + ')');
    } catch (err) {
      console.error('Failed to snooze task:', err);
    }
  }

  async function completeFromBanner(taskId, title) {
    answerActiveAlarm(taskId);
    try {
      const done = await window.QorStorage.toggleTask(taskId);
      await renderTasks();
      if (done) showToast('✓ Completed: ' + title.slice(0, 30));
    } catch (err) {
      console.error('Failed to complete task:', err);
    }
  }

  function bannerElement(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function bannerButton(className, title, label, iconMarkup) {
    const btn = bannerElement('button', 'alarm-btn-action ' + className);
    btn.type = 'button';
    btn.title = title;
    if (iconMarkup) btn.insertAdjacentHTML('afterbegin', iconMarkup);
    btn.appendChild(bannerElement('span', '', label));
    return btn;
  }

  function onClick(el, handler) {
    el.addEventListener('click', handler);
    return el;
  }

  function snoozeGroup(taskId) {
    const group = bannerElement('div', 'alarm-snooze-group');
    const menu = bannerElement('div', 'alarm-snooze-menu hidden');
    menu.setAttribute('role', 'menu');
    for (const [minutes, label] of SNOOZE_CHOICES) {
      const item = bannerElement('button', 'alarm-snooze-item', label);
      item.type = 'button';
      item.dataset.snooze = String(minutes);
      menu.appendChild(onClick(item, (event) => {
        event.stopPropagation();
        snoozeTask(taskId, parseInt(item.dataset.snooze, 10) || DEFAULT_SNOOZE_MINUTES);
      }));
    }
    const more = bannerElement('button', 'alarm-btn-action alarm-btn-snooze-more', '▾');
    more.type = 'button';
    more.title = 'More snooze options';
    group.append(
      onClick(bannerButton('alarm-btn-snooze', 'Snooze for 5 minutes', 'Snooze (5m)', ICON_CLOCK), () => snoozeTask(taskId, 5)),
      onClick(more, (event) => {
        event.stopPropagation();
        menu.classList.toggle('hidden');
      }),
      menu);
    return { group, menu };
  }

  function showAlarmBanner(task) {
    const old = byId(ALARM_BANNER_ID);
    if (old) old.remove();
    alarms.activeAlarmTaskId = task.id;
    const title = stripAlarmMarkup(task.text) || 'Scheduled Task';
    const banner = bannerElement('div', 'pendyx-alarm-banner');
    banner.id = ALARM_BANNER_ID;
    banner.setAttribute('role', 'alert');

    const header = bannerElement('div', 'alarm-banner-header');
    const heading = bannerElement('div', 'alarm-banner-heading');
    const titleEl = bannerElement('div', 'alarm-banner-title', title);
    titleEl.title = title;
    heading.append(bannerElement('span', 'alarm-banner-badge', 'Task Due Now'), titleEl);
    const close = bannerElement('button', 'alarm-banner-close', '×');
    close.type = 'button';
    close.title = 'Dismiss';
    header.append(bannerElement('span', 'alarm-banner-icon ui-icon ui-icon-bell'), heading,
      onClick(close, () => answerActiveAlarm(task.id)));

    const actions = bannerElement('div', 'alarm-banner-actions');
    const snooze = snoozeGroup(task.id);
    actions.append(
      onClick(bannerButton('alarm-btn-complete', 'Mark this task as completed', 'Done', ICON_CHECK),
        () => completeFromBanner(task.id, title)),
      snooze.group,
      onClick(bannerButton('alarm-btn-dismiss', 'Stop sound and dismiss', 'Dismiss'), () => answerActiveAlarm(task.id)));

    banner.append(header, actions);
    document.body.appendChild(banner);
    document.addEventListener('click', () => snooze.menu.classList.add('hidden'), { once: true });
  }

  function onWindowFocusForAlarms() {
    if (Date.now() - alarms.lastFlashTriggerTime < FLASH_FOCUS_GRACE_MS) return;
    clearTaskbarAttention();
  }

  // Completing or un-completing a task from anywhere silences its alarm.
  function hookTaskToggle() {
    const S = window.QorStorage;
    if (window.__qorToggleHooked || !S || typeof S.toggleTask !== 'function') return;
    const toggle = S.toggleTask;
    S.toggleTask = function (taskId, ...rest) {
      dismissActiveAlarm(taskId);
      return pollAfter(toggle.call(S, taskId, ...rest));
    };
    window.__qorToggleHooked = true;
  }

  // A task written with an alarm may fall due before the pending poll, which
  // can be two minutes away: poll again once the write is done. The caller
  // still gets the write's own answer or failure.
  function pollAfter(write) {
    Promise.resolve(write).then(() => scheduleNextAlarmCheck(0), () => {});
    return write;
  }

  function hookTaskAlarmWrites() {
    const S = window.QorStorage;
    if (alarms.writesHooked || !S) return;
    for (const name of ['addTask', 'updateTaskDueDate', 'restoreTaskFromHistory']) {
      const write = S[name];
      if (typeof write === 'function') S[name] = (...args) => pollAfter(write.apply(S, args));
    }
    alarms.writesHooked = true;
  }

  function showFlashPreviewButton(running) {
    const btn = byId('btn-preview-taskbar-flash');
    const icon = byId('preview-flash-icon');
    const text = byId('preview-flash-text');
    if (btn) btn.classList.toggle('primary', running);
    if (icon) icon.className = 'ui-icon ' + (running ? 'ui-icon-stop' : 'ui-icon-bolt');
    if (text) text.textContent = running ? 'Stop Flash' : 'Test Flash';
  }

  async function onTaskbarPreviewClick() {
    if (alarms.isTaskbarFlashPreviewActive) {
      clearTaskbarAttention();
      showToast('Taskbar flash preview stopped');
      return;
    }
    if (!isHostBridgePresent()) {
      showToast('Native taskbar flashing is only active in desktop mode');
      return;
    }
    alarms.lastFlashTriggerTime = Date.now();
    alarms.isTaskbarFlashPreviewActive = true;
    showFlashPreviewButton(true);
    try {
      await invokeHost('flash_window');
    } catch (err) {
      console.error('Taskbar flash preview error:', err);
      clearTaskbarAttention();
      showToast('Failed to trigger taskbar flash: ' + ((err && err.message) || 'Unknown error'));
      return;
    }
    if (!alarms.isTaskbarFlashPreviewActive) return;
    showToast('⚡ Taskbar flashing! Switch window or click another app to view highlight.');
    cancelScheduled(alarms.taskbarPreviewTimer);
    alarms.taskbarPreviewTimer = later(clearTaskbarAttention, FLASH_PREVIEW_MS);
  }

  function setupTaskbarPreviewButton() {
    const btn = byId('btn-preview-taskbar-flash');
    if (btn) btn.addEventListener('click', onTaskbarPreviewClick);
  }

  // The audio may refuse to start until a gesture the page has not seen yet;
  // the next gesture tries again.
  function beforeGesture() {}

  function unlockAudioContext() {
    const audio = window.QorAlarmAudio;
    if (!audio) return;
    try {
      if (typeof audio.unlock === 'function') {
        Promise.resolve(audio.unlock()).catch(beforeGesture);
        return;
      }
      const ctx = typeof audio.getAudioContext === 'function' ? audio.getAudioContext() : null;
      if (ctx && ctx.state === 'suspended') Promise.resolve(ctx.resume()).catch(beforeGesture);
    } catch (_) { /* the next gesture tries again */ }
  }

  // The audio context (and the engine's audio pipeline behind it) is made
  // at the first gesture, not at start: it was the start's largest cost.
  function setupAlarms() {
    for (const type of ['click', 'keydown', 'pointerdown']) {
      window.addEventListener(type, unlockAudioContext, { passive: true });
    }
    loadNotifiedAlarms();
    window.addEventListener('focus', onWindowFocusForAlarms);
    hookTaskToggle();
    hookTaskAlarmWrites();
    window.QorDismissActiveAlarm = dismissActiveAlarm;
    scheduleNextAlarmCheck(ALARM_FIRST_POLL_MS);
    setupTaskbarPreviewButton();
    setupAlarmSettingsDialog();
  }

  // =====================================================================
  // Alarm settings dialog
  // =====================================================================

  const MAX_CUSTOM_SOUND_BYTES = 10 * 1024 * 1024;

  const alarmDialog = {
    // A sound file loaded since the dialog opened: { data, name }; stored only by Save.
    pendingSound: null,
    opening: 0,
    previewPlaying: false,
  };

  function selectedValue(id, fallback) {
    const el = byId(id);
    return el && el.value !== '' ? el.value : fallback;
  }

  function showSoundPreviewButton(playing) {
    alarmDialog.previewPlaying = playing;
    const icon = byId('preview-sound-icon');
    const text = byId('preview-sound-text');
    if (icon) icon.className = 'ui-icon ' + (playing ? 'ui-icon-stop' : 'ui-icon-play');
    if (text) text.textContent = playing ? 'Stop' : 'Test Sound';
  }

  function stopSoundPreview() {
    if (alarmDialog.previewPlaying && has('QorAlarmAudio', 'stop')) window.QorAlarmAudio.stop();
    showSoundPreviewButton(false);
  }

  function showCustomUploadRow(preset) {
    const row = byId('row-custom-sound-upload');
    if (row) row.classList.toggle('hidden', preset !== 'custom');
  }

  function showBlinkOptions(on) {
    const box = byId('alarm-blink-options-container');
    if (!box) return;
    box.style.opacity = on ? '1' : '0.45';
    box.style.pointerEvents = on ? 'auto' : 'none';
  }

  function showCustomSoundName(name) {
    const label = byId('label-custom-sound-name');
    if (!label) return;
    label.textContent = name || 'No file selected';
    label.title = name || '';
  }

  function showVolume(volume) {
    const slider = byId('input-alarm-volume');
    const label = byId('label-alarm-volume');
    if (slider) {
      slider.value = String(volume);
      // The part up to the knob is drawn in the accent (sidepanel.css).
      slider.style.setProperty('--volume', slider.value + '%');
    }
    if (label) label.textContent = volume + '%';
  }

  function setValue(id, value) {
    const el = byId(id);
    if (el) el.value = String(value);
  }

  async function openAlarmSettingsModal() {
    const modal = byId('modal-alarm-settings');
    if (!modal) return;
    showSoundPreviewButton(false);
    alarmDialog.pendingSound = null;
    alarmDialog.opening += 1;
    const settings = (has('QorStorage', 'getAlarmSettings') && await window.QorStorage.getAlarmSettings()) || {};
    const preset = settings.soundPreset || 'chime';
    setValue('select-alarm-sound-preset', preset);
    showCustomUploadRow(preset);
    showCustomSoundName(settings.customSoundName);
    showVolume(typeof settings.volume === 'number' ? settings.volume : 80);
    setValue('select-alarm-play-mode', settings.playMode || 'once');
    const blink = byId('toggle-alarm-blink');
    if (blink) blink.checked = settings.blinkEnabled !== false;
    showBlinkOptions(settings.blinkEnabled !== false);
    setValue('select-alarm-blink-duration',
      settings.blinkDurationSec === undefined || settings.blinkDurationSec === null ? DEFAULT_FLASH_SECONDS : settings.blinkDurationSec);
    window.QorDialogs.open(modal, { dismiss: closeAlarmSettingsModal });
  }

  function closeAlarmSettingsModal() {
    stopSoundPreview();
    if (alarms.isTaskbarFlashPreviewActive) clearTaskbarAttention();
    window.QorDialogs.close(byId('modal-alarm-settings'));
  }

  function onCustomSoundChosen(event) {
    const input = event.target;
    const file = input.files && input.files[0];
    if (!file) return;
    if (file.size > MAX_CUSTOM_SOUND_BYTES) {
      showToast('Audio file exceeds 10MB limit');
      input.value = '';
      return;
    }
    const opening = alarmDialog.opening;
    const reader = new FileReader();
    reader.onload = () => {
      if (opening !== alarmDialog.opening) return;
      alarmDialog.pendingSound = { data: String(reader.result), name: file.name };
      showCustomSoundName(file.name);
      showToast('Sound loaded: ' + file.name);
    };
    reader.onerror = () => showToast('Failed to read audio file');
    reader.readAsDataURL(file);
  }

  async function onSoundPreviewClick() {
    if (alarmDialog.previewPlaying) {
      stopSoundPreview();
      return;
    }
    const preset = selectedValue('select-alarm-sound-preset', 'chime');
    if (preset === 'mute') {
      showToast('Sound is set to Mute / Silent');
      return;
    }
    let customDataUrl = null;
    if (preset === 'custom') {
      customDataUrl = alarmDialog.pendingSound ? alarmDialog.pendingSound.data
        : ((has('QorStorage', 'getAlarmSettings') && await window.QorStorage.getAlarmSettings()) || {}).customSoundData;
      if (!customDataUrl) {
        showToast('Please upload a sound file first');
        return;
      }
    }
    if (!has('QorAlarmAudio', 'play')) return;
    showSoundPreviewButton(true);
    try {
      await window.QorAlarmAudio.play({
        preset,
        customDataUrl,
        volume: Number(selectedValue('input-alarm-volume', 80)),
        playMode: selectedValue('select-alarm-play-mode', 'once'),
        onEnd: () => showSoundPreviewButton(false),
      });
    } catch (err) {
      console.error('Alarm sound preview failed:', err);
      showSoundPreviewButton(false);
    }
  }

  function alarmSettingsFromDialog() {
    const volume = Number(selectedValue('input-alarm-volume', 80));
    const duration = Number(selectedValue('select-alarm-blink-duration', DEFAULT_FLASH_SECONDS));
    const blink = byId('toggle-alarm-blink');
    const fields = {
      soundPreset: selectedValue('select-alarm-sound-preset', 'chime'),
      volume: Number.isFinite(volume) ? Math.min(100, Math.max(0, volume)) : 80,
      playMode: selectedValue('select-alarm-play-mode', 'once'),
      blinkEnabled: blink ? blink.checked : true,
      blinkDurationSec: Number.isFinite(duration) ? duration : DEFAULT_FLASH_SECONDS,
    };
    if (alarmDialog.pendingSound) {
      fields.customSoundData = alarmDialog.pendingSound.data;
      fields.customSoundName = alarmDialog.pendingSound.name;
    }
    return fields;
  }

  async function saveAlarmSettingsFromDialog() {
    if (alarms.isTaskbarFlashPreviewActive) clearTaskbarAttention();
    try {
      await window.QorStorage.saveAlarmSettings(alarmSettingsFromDialog());
    } catch (err) {
      console.error('Failed to save alarm settings:', err);
      showToast('Failed to save alarm settings');
      return;
    }
    closeAlarmSettingsModal();
    refreshAlarmSoundLabel();
    showToast('Alarm sound & alert settings saved ✓');
  }

  function wireAlarmDialog(id, type, handler) {
    const el = byId(id);
    if (el) el.addEventListener(type, handler);
  }

  function setupAlarmSettingsDialog() {
    const modal = byId('modal-alarm-settings');
    if (!modal) return;
    wireAlarmDialog('btn-close-alarm-settings', 'click', closeAlarmSettingsModal);
    wireAlarmDialog('btn-cancel-alarm-settings', 'click', closeAlarmSettingsModal);
    wireAlarmDialog('btn-save-alarm-settings', 'click', saveAlarmSettingsFromDialog);
    wireAlarmDialog('select-alarm-sound-preset', 'change', (event) => {
      stopSoundPreview();
      showCustomUploadRow(event.target.value);
    });
    wireAlarmDialog('btn-trigger-upload-sound', 'click', () => {
      const input = byId('input-custom-sound-file');
      if (input) input.click();
    });
    wireAlarmDialog('input-custom-sound-file', 'change', onCustomSoundChosen);
    wireAlarmDialog('input-alarm-volume', 'input', (event) => showVolume(event.target.value));
    wireAlarmDialog('toggle-alarm-blink', 'change', (event) => showBlinkOptions(event.target.checked));
    wireAlarmDialog('btn-preview-alarm-sound', 'click', onSoundPreviewClick);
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

  // =====================================================================
  // Navigation rail, layout modes, header title and note tabs
  // =====================================================================

  const LAYOUT_MODE_NAMES = { default: 'Default', dynamic: 'Dynamic', elegant: 'Elegant' };
  const RAIL_VIEW_BUTTONS = ['btn-rail-notes', 'btn-rail-tasks', 'btn-rail-starred', 'btn-rail-folders'];
  const MAX_TABS = 8;
  const UNTITLED_TAB = 'Untitled Note';

  // closes: counts closed tabs, so an update that read the store before a
  // close cannot bring the closed tab back. closing: tabs being closed; until
  // the switch away from one is done, the store still names it the active note.
  const tabs = { ids: [], full: null, idsOnly: null, closes: 0, closing: new Set() };

  function applyDesktopLayoutMode(mode) {
    const value = has('QorSettingsController', 'applyLayoutMode')
      ? window.QorSettingsController.applyLayoutMode(mode)
      : (Object.prototype.hasOwnProperty.call(LAYOUT_MODE_NAMES, mode) ? mode : 'default');
    document.body.setAttribute('data-desktop-layout', value);
    document.documentElement.setAttribute('data-desktop-layout', value);
    document.querySelectorAll('.layout-mode-card').forEach((card) => {
      card.classList.toggle('active', card.getAttribute('data-layout-mode') === value);
    });
    return value;
  }

  function chooseLayoutMode(mode) {
    const value = applyDesktopLayoutMode(mode);
    saveSettings({ desktopLayoutMode: value });
    showToast('Layout changed to ' + LAYOUT_MODE_NAMES[value]);
  }

  function onLayoutCardEvent(event) {
    const card = event.target && event.target.closest ? event.target.closest('.layout-mode-card') : null;
    if (!card) return;
    if (event.type === 'keydown') {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
    }
    chooseLayoutMode(card.getAttribute('data-layout-mode'));
  }

  function markRail(activeId) {
    RAIL_VIEW_BUTTONS.forEach((id) => markActive(byId(id), id === activeId));
  }

  function ensureSidebarOpenFromRail() {
    if (!isSidebarCollapsed()) return;
    if (els.btnExpandSidebar && !els.btnExpandSidebar.classList.contains('hidden')) els.btnExpandSidebar.click();
    else if (els.btnToggleSidebar) els.btnToggleSidebar.click();
  }

  function showNotesFromRail() {
    clickControl('tab-btn-notes');
    ensureSidebarOpenFromRail();
  }

  function setViewModeFromRail(mode) {
    state.currentViewMode = mode;
    return callModuleReported('QorNotesController', 'applyViewMode', mode, true);
  }

  function setStarredFilter(on) {
    return callModuleReported('QorNotesController', 'setStarredFilterActive', on);
  }

  function isStarredFilterOn() {
    return !!callModule('QorNotesController', 'isStarredFilterActive');
  }

  function syncRailSidebarButton() {
    const btn = byId('btn-rail-toggle-sidebar');
    if (!btn) return;
    const collapsed = isSidebarCollapsed();
    markActive(btn, !collapsed);
    btn.title = collapsed ? 'Open Sidebar (Ctrl+\\)' : 'Close Sidebar (Ctrl+\\)';
  }

  function setupRail() {
    const on = (id, fn) => { const el = byId(id); if (el) el.addEventListener('click', fn); };
    on('btn-rail-notes', () => {
      showNotesFromRail();
      setStarredFilter(false);
      setViewModeFromRail('list');
      callModuleReported('QorNotesController', 'renderTagChips');
      markRail('btn-rail-notes');
    });
    on('btn-rail-tasks', () => {
      clickControl('tab-btn-tasks');
      markRail('btn-rail-tasks');
    });
    on('btn-rail-starred', () => {
      showNotesFromRail();
      const nowOn = !isStarredFilterOn();
      setStarredFilter(nowOn);
      renderNotesList();
      callModuleReported('QorNotesController', 'renderTagChips');
      markRail(nowOn ? 'btn-rail-starred' : 'btn-rail-notes');
    });
    on('btn-rail-folders', () => {
      showNotesFromRail();
      setStarredFilter(false);
      setViewModeFromRail(state.currentViewMode === 'folder' ? 'folder-compact' : 'folder');
      markRail('btn-rail-folders');
    });
    on('btn-rail-settings', () => clickControl('btn-open-settings'));
    on('btn-rail-toggle-sidebar', () => { clickControl('btn-toggle-sidebar'); syncRailSidebarButton(); });
    on('btn-rail-command-palette', () => clickControl('btn-command-palette'));
    on('btn-rail-new-note', () => clickControl('btn-new-note'));
    on('btn-rail-templates', () => clickControl('btn-templates'));
    syncRailSidebarButton();
    if (els.sidebar && typeof MutationObserver === 'function') {
      new MutationObserver(syncRailSidebarButton).observe(els.sidebar, { attributes: true, attributeFilter: ['class'] });
    }
  }

  function showTabStrip(shown) {
    const strip = byId('desktop-note-tabs');
    if (strip) strip.classList.toggle('hidden', !shown);
  }

  function setupViewTabsForRail() {
    if (els.tabBtnNotes) {
      els.tabBtnNotes.addEventListener('click', () => {
        markActive(byId('btn-rail-notes'), true);
        markActive(byId('btn-rail-tasks'), false);
        showTabStrip(true);
      });
    }
    if (els.tabBtnTasks) {
      els.tabBtnTasks.addEventListener('click', () => {
        markRail('btn-rail-tasks');
        showTabStrip(false);
      });
    }
    // The title follows whichever way the view changed.
    const sections = [els.viewNotes, els.viewTasks].filter(Boolean);
    if (sections.length && typeof MutationObserver === 'function') {
      const observer = new MutationObserver(() => setHeaderTitle(isTasksViewActive() ? 'tasks' : 'notes'));
      sections.forEach((s) => observer.observe(s, { attributes: true, attributeFilter: ['class'] }));
    }
    if (els.headerCenterTitle) els.headerCenterTitle.textContent = HEADER_TITLES[isTasksViewActive() ? 'tasks' : 'notes'];
  }

  function loadStoredLayoutMode() {
    const read = has('QorStorage', 'getSettings')
      ? Promise.resolve().then(() => window.QorStorage.getSettings())
      : Promise.resolve({});
    return read.then(
      (s) => applyDesktopLayoutMode(s && s.desktopLayoutMode),
      (err) => {
        console.error('Layout mode could not be read; the default applies:', err);
        return applyDesktopLayoutMode('default');
      },
    );
  }

  // ---- Note tabs ----

  function tabTitleOf(note) {
    return (note && note.title) || UNTITLED_TAB;
  }

  function tabElements(scroller) {
    return Array.from(scroller.querySelectorAll('.desktop-note-tab'));
  }

  function scrollActiveTabIntoView(scroller) {
    nextFrame(() => {
      const active = scroller.querySelector('.desktop-note-tab.active');
      if (active && typeof active.scrollIntoView === 'function') {
        active.scrollIntoView({ behavior: 'smooth', block: 'nearest', inline: 'nearest' });
      }
    });
  }

  function buildTab(note, activeId, closable) {
    const tab = document.createElement('div');
    const active = sameId(note.id, activeId);
    tab.className = 'desktop-note-tab' + (active ? ' active' : '');
    tab.setAttribute('role', 'tab');
    tab.tabIndex = 0;
    tab.setAttribute('aria-selected', active ? 'true' : 'false');
    tab.title = tabTitleOf(note);
    tab.setAttribute('data-note-id', String(note.id));
    const title = document.createElement('span');
    title.className = 'desktop-tab-title';
    title.textContent = tabTitleOf(note);
    tab.appendChild(title);
    if (closable) {
      const close = document.createElement('button');
      close.type = 'button';
      close.className = 'desktop-tab-close-btn';
      close.title = 'Close tab';
      close.setAttribute('aria-label', 'Close tab');
      close.textContent = '×';
      tab.appendChild(close);
    }
    return tab;
  }

  async function updateDesktopTabsNow() {
    const scroller = byId('desktop-tabs-scroll');
    if (!scroller || !has('QorStorage', 'getNotes')) return;
    const closes = tabs.closes;
    const [notes, activeId] = await Promise.all([
      window.QorStorage.getNotes(),
      callModule('QorStorage', 'getActiveNoteId', VIEW_CONTEXT),
    ]);
    if (closes !== tabs.closes) return;
    const list = Array.isArray(notes) ? notes : [];
    if (!list.length) {
      scroller.textContent = '';
      tabs.full = null;
      tabs.idsOnly = null;
      tabs.ids = [];
      return;
    }
    const byIdMap = new Map(list.map((n) => [String(n.id), n]));
    const active = activeId != null && byIdMap.has(String(activeId)) ? String(activeId) : null;
    if (active && !tabs.ids.includes(active) && !tabs.closing.has(active)) {
      tabs.ids.unshift(active);
      if (tabs.ids.length > MAX_TABS) tabs.ids.pop();
    }
    tabs.ids = tabs.ids.filter((id) => byIdMap.has(id));
    if (!tabs.ids.length) tabs.ids = [active || String(list[0].id)];
    const shown = tabs.ids.map((id) => byIdMap.get(id));
    const idsOnly = tabs.ids.join(',');
    const full = idsOnly + '::' + String(activeId) + '::' + shown.map(tabTitleOf).join('|');
    const existing = tabElements(scroller);
    if (full === tabs.full && existing.length === tabs.ids.length) return;
    if (idsOnly === tabs.idsOnly && existing.length === tabs.ids.length) {
      existing.forEach((tab, i) => {
        const note = shown[i];
        const isActive = sameId(note.id, activeId);
        tab.classList.toggle('active', isActive);
        tab.setAttribute('aria-selected', isActive ? 'true' : 'false');
        tab.setAttribute('data-note-id', String(note.id));
        const title = tab.querySelector('.desktop-tab-title');
        const text = tabTitleOf(note);
        if (title && title.textContent !== text) title.textContent = text;
        if (tab.title !== text) tab.title = text;
      });
      tabs.full = full;
      scrollActiveTabIntoView(scroller);
      return;
    }
    tabs.full = full;
    tabs.idsOnly = idsOnly;
    scroller.textContent = '';
    const closable = shown.length > 1;
    shown.forEach((note) => scroller.appendChild(buildTab(note, activeId, closable)));
    scrollActiveTabIntoView(scroller);
  }

  // Never throws: a failed read leaves the strip as it was drawn.
  function updateDesktopTabsSafely() {
    return updateDesktopTabsNow().catch((err) => console.warn('Note tabs not updated:', err));
  }

  // loadActiveNote saves what was typed in the note being left first.
  async function openNoteFromTab(noteId) {
    if (!has('QorStorage', 'setActiveNoteId')) return;
    const notes = has('QorStorage', 'getNotes') ? await window.QorStorage.getNotes() : [];
    const note = (Array.isArray(notes) ? notes : []).find((n) => sameId(n.id, noteId));
    if (!note) return;
    await window.QorStorage.setActiveNoteId(note.id, VIEW_CONTEXT);
    await loadActiveNote(note);
  }

  async function activateTab(tab) {
    if (tab.classList.contains('active')) return;
    await openNoteFromTab(tab.getAttribute('data-note-id'));
    await updateDesktopTabsSafely();
  }

  async function closeTab(tab) {
    const id = tab.getAttribute('data-note-id');
    const wasActive = tab.classList.contains('active');
    tabs.ids = tabs.ids.filter((t) => t !== id);
    tabs.closes += 1;
    tabs.closing.add(id);
    try {
      if (wasActive && tabs.ids.length) await openNoteFromTab(tabs.ids[0]);
    } finally {
      tabs.closing.delete(id);
      // An update that read the closed note as the active one meanwhile (a
      // save landing) is out of date now.
      tabs.closes += 1;
    }
    await updateDesktopTabsSafely();
  }

  function reportTabFailure(what) {
    return (err) => console.error('Note tab ' + what + ' failed:', err);
  }

  function onTabStripClick(event) {
    const target = event.target;
    const tab = target && target.closest ? target.closest('.desktop-note-tab') : null;
    if (!tab) return;
    if (target.closest('.desktop-tab-close-btn')) {
      event.stopPropagation();
      closeTab(tab).catch(reportTabFailure('closing'));
      return;
    }
    activateTab(tab).catch(reportTabFailure('switching'));
  }

  function onTabStripKeydown(event) {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    const tab = event.target && event.target.classList && event.target.classList.contains('desktop-note-tab') ? event.target : null;
    if (!tab) return;
    event.preventDefault();
    activateTab(tab).catch(reportTabFailure('switching'));
  }

  function onTabStripWheel(event) {
    const scroller = event.currentTarget;
    if (scroller.scrollWidth <= scroller.clientWidth) return;
    const amount = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
    if (!amount) return;
    scroller.scrollLeft += amount;
    event.preventDefault();
  }

  function onTitleTyping(event) {
    const scroller = byId('desktop-tabs-scroll');
    const title = scroller && scroller.querySelector('.desktop-note-tab.active .desktop-tab-title');
    if (title) title.textContent = event.target.value || UNTITLED_TAB;
  }

  function setupNoteTabs() {
    const scroller = byId('desktop-tabs-scroll');
    if (scroller) {
      scroller.addEventListener('click', onTabStripClick);
      scroller.addEventListener('keydown', onTabStripKeydown);
      scroller.addEventListener('wheel', onTabStripWheel, { passive: false });
    }
    const plus = byId('btn-desktop-new-tab');
    if (plus) plus.addEventListener('click', () => clickControl('btn-new-note'));
    [els.noteTitleInput, els.previewNoteTitle].forEach((field) => {
      if (field) field.addEventListener('input', onTitleTyping);
    });
    const list = byId('notes-list');
    if (list && typeof MutationObserver === 'function') {
      new MutationObserver(() => { updateDesktopTabsSafely(); })
        .observe(list, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    }
    setTimeout(updateDesktopTabsSafely, 200);
  }

  function setupDesktopWorkspace() {
    setupRail();
    setupViewTabsForRail();
    document.addEventListener('click', onLayoutCardEvent);
    document.addEventListener('keydown', onLayoutCardEvent);
    loadStoredLayoutMode();
    setupNoteTabs();
  }

  window.updateDesktopTabs = updateDesktopTabsSafely;
  window.applyDesktopLayoutMode = applyDesktopLayoutMode;

  // =====================================================================
  // Globals for modules that cannot take them in a record
  // =====================================================================

  window.openCustomLinkModal = openCustomLinkModal;
  // The preferences dialog's alarm row opens the alarm settings from its button.
  window.openAlarmSettingsModal = openAlarmSettingsModal;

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
    step('writing aids', setupWritingAids);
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
    } finally {
      // The host maps its window once the stored theme and the open note are
      // drawn, so the first frame shows them.
      document.documentElement.setAttribute('data-started', '');
      document.dispatchEvent(new Event('workspace-started'));
    }
  }

  document.addEventListener('DOMContentLoaded', startWorkspace);
})();
