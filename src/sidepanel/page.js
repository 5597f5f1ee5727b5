// Page basics: the first of the page controller's scripts. It creates
// window.QorPage, the one object the controller's files share: module
// presence and the host bridge, the workspace state, the elements, toasts,
// external links and the thin wrappers around other modules. Each concern
// file after it adds its operations to QorPage; a concern that is absent
// is skipped by the others.
(function () {
  'use strict';

  const page = {};
  window.QorPage = page;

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

  // Same as callModule, always as a promise; a failure is reported and
  // answers undefined (for thin wrappers).
  function callModuleReported(moduleName, op, ...args) {
    return new Promise((resolve) => resolve(callModule(moduleName, op, ...args)))
      .catch(reportFailure(moduleName + '.' + op));
  }

  // A store write whose failure may lose the user's change: the storage
  // warning shows too.
  function storeWrite(op, ...args) {
    return new Promise((resolve) => resolve(callModule('QorStorage', op, ...args)))
      .catch(reportFailure('QorStorage.' + op, true));
  }

  function isHostBridgePresent() {
    const bridge = window.__PENDYX__;
    return !!bridge && typeof bridge.invoke === 'function';
  }

  const isDesktopRuntime = !!(window.__PENDYX__ || window.__PENDYX_INTERNALS__);

  // What the host tells of the data folder (where it is, for messages that
  // send the user there, and what its storage clean-up left), or null.
  function dataFolderState() {
    return invokeHost('get_data_folder_state').then((state) => (state && typeof state === 'object' ? state : null), () => null);
  }

  function dataFolderPath() {
    return dataFolderState().then((state) => (state && typeof state.folder === 'string' && state.folder ? state.folder : null));
  }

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

  // Resolves once the next frame is drawn: work that the user's click need
  // not wait for goes after it. A window that draws no frames (hidden) does
  // not hold the work up for long.
  const PAINT_WAIT_MS = 100;

  function nextPaint() {
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, PAINT_WAIT_MS);
      nextFrame(() => setTimeout(() => { clearTimeout(timer); resolve(); }, 0));
    });
  }

  function afterDelay(fn, ms) {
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
  const TOAST_MS = 2500;
  // These come with the preferences dialog's markup; absent, they are skipped.
  const PREFERENCES_DIALOG = 'modal-settings';
  const PREFERENCE_SWITCHES = { typewriter: 'toggle-setting-typewriter', focusDimming: 'toggle-setting-focus-dimming' };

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

  // A toast shown for Infinity ms stays until its caller removes it (the
  // element is answered).
  function showToast(message, ms) {
    const container = els.toastContainer || byId('toast-container');
    if (!container) return null;
    const item = document.createElement('div');
    item.className = ms === Infinity ? 'toast-item is-lasting' : 'toast-item';
    item.textContent = String(message == null ? '' : message);
    container.appendChild(item);
    if (ms !== Infinity) {
      const stay = ms || TOAST_MS;
      item.style.setProperty('--toast-fade-at', Math.max(0, stay - 300) + 'ms');
      setTimeout(() => item.remove(), stay);
    }
    return item;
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
  // Thin wrappers around other modules
  // =====================================================================

  function getSettingsSafe() {
    return callModuleReported('QorStorage', 'getSettings').then((s) => (s && typeof s === 'object' ? s : {}));
  }

  function saveSettings(fields) {
    return storeWrite('saveSettings', fields);
  }

  function renderNotesList() {
    return callModuleReported('QorNotesController', 'renderNotesList');
  }

  function updateTrashBadge() {
    return callModuleReported('QorModalsController', 'updateTrashBadge');
  }

  function showFolderDialog(options) {
    if (!has('QorNotesController', 'showFolderDialog')) return Promise.resolve(null);
    return Promise.resolve(window.QorNotesController.showFolderDialog(options));
  }

  function openTemplatesModal() {
    return callModuleReported('QorModalsController', 'openTemplatesModal');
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

  // The lock screen shows what the vault engine holds unlocked.
  function updateNoteLockUI(note) {
    if (!window.QorVaultEngine) return Promise.resolve();
    return callModuleReported('QorVaultUI', 'updateNoteLockUI', note, state.currentEditorMode);
  }

  // =====================================================================
  // Tables more than one concern reads
  // =====================================================================

  const HEADER_TITLES = { notes: 'Focus Notes', tasks: 'Smart Tasks' };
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
  // A button's title with the keys of its action in the registry (commands.js);
  // without the registry there are no keys to name.
  function actionTitle(actionId, text) {
    const row = (page.actions || []).find((r) => r.id === actionId);
    if (!row || !row.keys) return text;
    return text.includes('{keys}') ? text.replace('{keys}', row.keys) : text + ' (' + row.keys + ')';
  }

  function listOrEmpty(value) {
    return Array.isArray(value) ? value : [];
  }

  Object.assign(page, { VIEW_CONTEXT, has, callModule, reportFailure, storeWrite, callModuleReported,
    isHostBridgePresent, invokeHost, dataFolderState, dataFolderPath, byId, nextFrame, nextPaint, afterDelay, cancelScheduled, sameId, initialWorkspaceState,
    state, editor, PREFERENCE_SWITCHES, els, lookUpElements, showToast, STORAGE_WARNING_MS, showStorageWarning,
    openExternalUrl, onDocumentLinkClick, getSettingsSafe, saveSettings, renderNotesList, updateTrashBadge,
    showFolderDialog, openTemplatesModal, openCustomLinkModal, updateBreadcrumbs, showBreadcrumbs,
    isLockedNotUnlocked, updateNoteLockUI, HEADER_TITLES, THEME_CHOICES, actionTitle, listOrEmpty });
})();
