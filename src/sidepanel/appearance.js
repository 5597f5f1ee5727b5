// Layout and appearance: the notes and tasks views, the sidebar and its
// width, fonts, theme and accent.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, callModule, byId, afterDelay, state, PREFERENCE_SWITCHES, els, getSettingsSafe, saveSettings,
    renderNotesList, HEADER_TITLES } = page;

  // =====================================================================
  // Layout and appearance
  // =====================================================================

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

  // The hidden view stays laid out under the shown one, unseen. It turns
  // inert (no focus, no clicks) once the switch is drawn, or within 100 ms
  // when no frame comes (the window hidden): that restyles all it holds,
  // which the switch need not wait for. Its focus is given up at once.
  const INERT_LATEST_MS = 100;
  const inertLater = { frame: 0, timer: 0 };

  function showView(shown, hidden) {
    if (!shown || !hidden) return;
    if (hidden.contains(document.activeElement)) document.activeElement.blur();
    shown.classList.add('is-rendered');
    shown.inert = false;
    cancelAnimationFrame(inertLater.frame);
    clearTimeout(inertLater.timer);
    const settle = () => {
      cancelAnimationFrame(inertLater.frame);
      clearTimeout(inertLater.timer);
      if (!hidden.classList.contains('active')) hidden.inert = true;
    };
    inertLater.frame = requestAnimationFrame(() => { clearTimeout(inertLater.timer); inertLater.timer = setTimeout(settle, 0); });
    inertLater.timer = setTimeout(settle, INERT_LATEST_MS);
  }

  function switchView(view, save) {
    const toTasks = view === 'tasks';
    if (toTasks && !isTasksViewActive()) state.lastNoteMode = state.currentEditorMode;
    // The editor being hidden gives up the focus and its selection, which
    // WebKitGTK would otherwise edit; what the Live view holds is converted
    // while it is still shown.
    if (toTasks && els.viewNotes && els.viewNotes.contains(document.activeElement)) document.activeElement.blur();
    if (toTasks && page.isLiveViewDirty?.() && page.liveViewShowsCurrentNote?.()) page.syncPreviewToMarkdown?.(true);
    markActive(els.tabBtnTasks, toTasks, 'aria-selected');
    markActive(els.tabBtnNotes, !toTasks, 'aria-selected');
    markActive(els.viewTasks, toTasks);
    markActive(els.viewNotes, !toTasks);
    showView(toTasks ? els.viewTasks : els.viewNotes, toTasks ? els.viewNotes : els.viewTasks);
    if (toTasks) {
      page.releaseHiddenLiveSelection?.();
      page.renderShownTasks?.();
    } else if (state.isNotesListDirty && !isSidebarCollapsed()) {
      state.isNotesListDirty = false;
      renderNotesList();
    }
    if (save) saveSettings({ activeView: toTasks ? 'tasks' : 'notes' });
    // The window's edge takes the colours of the view now shown, and the
    // title bar's rail and note tabs follow it, whatever changed the view.
    window.QorSettingsController?.tellHostTheEdge?.();
    page.markViewInChrome?.(toTasks ? 'tasks' : 'notes');
  }

  function setSidebarCollapsed(collapsed, save) {
    const title = page.actionTitle('toggle-sidebar', collapsed ? 'Open Sidebar' : 'Close Sidebar');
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

  // The header's sidebar button: over the tasks view it brings the notes
  // back with their sidebar open.
  function toggleSidebarButton() {
    if (isTasksViewActive()) {
      switchView('notes', true);
      setSidebarCollapsed(false, true);
    } else {
      setSidebarCollapsed(!isSidebarCollapsed(), true);
    }
  }

  function setupLayout() {
    if (els.tabBtnNotes) els.tabBtnNotes.addEventListener('click', () => switchView('notes', true));
    if (els.tabBtnTasks) els.tabBtnTasks.addEventListener('click', () => switchView('tasks', true));
    if (els.btnToggleSidebar) els.btnToggleSidebar.addEventListener('click', toggleSidebarButton);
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
    page.clearTypewriterMetrics?.();
  }

  function applyFontSize(size, save) {
    page.clearTypewriterMetrics?.();
    const px = has('QorSettingsController', 'applyFontSize') ? window.QorSettingsController.applyFontSize(size) : 14;
    if (save) saveSettings({ fontSize: px });
    return px;
  }

  function applyTypewriterClasses() {
    const on = state.isTypewriterActive;
    if (els.btnToggleTypewriter) els.btnToggleTypewriter.classList.toggle('active', on);
    if (els.noteTextarea) els.noteTextarea.classList.toggle('typewriter-mode', on);
    if (els.previewContent) els.previewContent.classList.toggle('typewriter-mode', on);
    page.sizeTypewriterRoom?.();
    const typewriterSwitch = byId(PREFERENCE_SWITCHES.typewriter);
    if (typewriterSwitch) typewriterSwitch.checked = on;
  }

  // The preferences dialog shows the choices in force.
  function markAppearanceControls(theme, font, size, accent) {
    page.markChoice?.('.theme-option-card', 'data-theme', theme);
    page.markChoice?.('.font-option-btn', 'data-font', font);
    page.markChoice?.('.font-size-btn', 'data-size', size);
    page.markAccentChoice?.(accent);
  }

  async function loadAppearance({ listDrawnAfter = false } = {}) {
    const s = await getSettingsSafe();
    const theme = has('QorSettingsController', 'applyTheme')
      ? window.QorSettingsController.applyTheme(s.theme)
      : (document.body.setAttribute('data-theme', 'paper'), 'paper');
    applyFont(s.fontFamily || 'sans');
    const size = applyFontSize(s.fontSize || 14, false);
    callModule('QorSettingsController', 'applyAccentColor', s.accentColor || 'default');
    markAppearanceControls(theme, s.fontFamily || 'sans', size, s.accentColor || 'default');
    page.applyEditorMode?.(s.editorMode || 'edit', false);
    state.currentViewMode = s.noteViewMode === 'folder' || s.noteViewMode === 'folder-compact' ? s.noteViewMode : 'list';
    state.collapsedFolderIds = new Set(Array.isArray(s.collapsedFolderIds) ? s.collapsedFolderIds : []);
    state.currentSortOrder = s.noteSortOrder || 'date-desc';
    state.currentTaskSortOrder = s.taskSortOrder || 'manual';
    state.currentTaskFilterChoice = page.filterChoiceKey?.(s.taskFilterChoice);
    state.currentTaskScope = s.taskScope || 'all';
    page.updateTaskFilterMenuUI?.(state.currentTaskFilterChoice);
    page.updateTaskSortMenuUI?.(state.currentTaskSortOrder);
    state.currentTagDisplayMode = s.tagDisplayMode || 'wrap';
    callModule('QorNotesController', 'applyViewMode', state.currentViewMode, false, !listDrawnAfter);
    callModule('QorNotesController', 'applyTagDisplayMode', state.currentTagDisplayMode, false);
    callModule('QorNotesController', 'updateSortMenuUI', state.currentSortOrder);
    setSidebarCollapsed(!!s.sidebarCollapsed, false);
    if (s.sidebarWidth !== undefined && els.sidebar) els.sidebar.style.width = clampSidebarWidth(s.sidebarWidth) + 'px';
    state.isTypewriterActive = !!s.typewriterMode;
    state.isFocusDimmingActive = !!s.focusDimming;
    applyTypewriterClasses();
    const dimmingSwitch = byId(PREFERENCE_SWITCHES.focusDimming);
    if (dimmingSwitch) dimmingSwitch.checked = state.isFocusDimmingActive;
    if (state.isTypewriterActive) afterDelay(page.updateTypewriterScroll, 50);
    switchView(s.activeView === 'tasks' ? 'tasks' : 'notes', false);
  }

  // The icons are data images in the style sheet, which the engine loads
  // only once a frame uses them: the first frame drew them blank. Those the
  // page shows are decoded before the window shows, so that frame is whole
  // (the wait is capped); the rest once it has drawn, so the start does not
  // wait for the icons of closed menus and dialogs. All stay decoded: the
  // engine forgets an icon no element uses, and would draw an element made
  // again (a chip, a card, a menu opened anew) blank while it loads it.
  const ICON_DECODE_MS = 300;
  const ICON_URL = /url\("((?:[^"\\]|\\.)*)"\)/g;
  const decodedIcons = new Map();

  function iconUrls(value) {
    return [...String(value || '').matchAll(ICON_URL)].map((m) => m[1].replace(/\\(.)/g, '$1'));
  }

  function iconsShown() {
    const urls = new Set();
    // A subtree that is not drawn (a closed dialog, a closed menu) is passed
    // over whole: most of the page's elements are in one. A hidden view may
    // keep its layout; reading it would lay out a view the start does not draw.
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT, {
      acceptNode: (el) => (el.matches('.view-section:not(.active)') || !el.getClientRects().length
        ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
    });
    for (let el = walker.nextNode(); el; el = walker.nextNode()) {
      for (const style of [getComputedStyle(el), getComputedStyle(el, '::before')]) {
        iconUrls(style.maskImage || style.webkitMaskImage).forEach((url) => urls.add(url));
      }
    }
    return urls;
  }

  function iconsDeclared() {
    const urls = [];
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        if (rule.selectorText !== ':root' || !rule.style) continue;
        for (const name of rule.style) {
          if (name.startsWith('--icon-')) urls.push(...iconUrls(rule.style.getPropertyValue(name)));
        }
      }
    }
    return urls;
  }

  function decodeIcon(src) {
    if (decodedIcons.has(src)) return decodedIcons.get(src).done;
    const img = new Image();
    img.src = src;
    const done = img.decode().catch((err) => console.warn('An icon could not be decoded:', err));
    decodedIcons.set(src, { img, done });
    return done;
  }

  function decodeIcons() {
    const shown = Promise.all([...iconsShown()].map(decodeIcon));
    document.addEventListener('workspace-started', () => {
      requestAnimationFrame(() => requestAnimationFrame(() => iconsDeclared().forEach(decodeIcon)));
    }, { once: true });
    return Promise.race([shown, new Promise((done) => setTimeout(done, ICON_DECODE_MS))]);
  }

  Object.assign(page, { decodeIcons, isSidebarCollapsed, isTasksViewActive, setHeaderTitle, markActive, switchView,
    toggleSidebarButton, setSidebarCollapsed, setupLayout, applyFont, applyFontSize, applyTypewriterClasses, loadAppearance });
})();
