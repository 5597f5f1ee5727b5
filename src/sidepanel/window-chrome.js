// Window chrome: the title bar, the navigation rail, the layout modes, the
// header title and the note tabs.
(function () {
  'use strict';

  const page = window.QorPage;
  const { VIEW_CONTEXT, has, callModule, callModuleReported, isHostBridgePresent, invokeHost, byId, nextFrame, sameId,
    state, els, showToast, saveSettings, renderNotesList, HEADER_TITLES } = page;

  // =====================================================================
  // Title bar and window controls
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
    togglePin();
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
    RAIL_VIEW_BUTTONS.forEach((id) => page.markActive?.(byId(id), id === activeId));
  }

  function showNotesFromRail() {
    page.switchView?.('notes', true);
    if (page.isSidebarCollapsed?.()) page.setSidebarCollapsed?.(false, true);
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
    const collapsed = page.isSidebarCollapsed?.();
    page.markActive?.(btn, !collapsed);
    btn.title = page.actionTitle('toggle-sidebar', collapsed ? 'Open Sidebar' : 'Close Sidebar');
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
      page.switchView?.('tasks', true);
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
    on('btn-rail-settings', () => page.openPreferences?.());
    on('btn-rail-toggle-sidebar', () => { page.toggleSidebarButton?.(); syncRailSidebarButton(); });
    on('btn-rail-new-note', () => page.createNewNote?.());
    on('btn-rail-templates', () => page.openTemplatesModal());
    syncRailSidebarButton();
    if (els.sidebar && typeof MutationObserver === 'function') {
      new MutationObserver(syncRailSidebarButton).observe(els.sidebar, { attributes: true, attributeFilter: ['class'] });
    }
  }

  function showTabStrip(shown) {
    const strip = byId('desktop-note-tabs');
    if (strip) strip.classList.toggle('hidden', !shown);
  }

  let chromeFollowsView = false;

  function markViewInChrome(view) {
    if (!chromeFollowsView) return;
    if (view === 'tasks') markRail('btn-rail-tasks');
    else {
      page.markActive?.(byId('btn-rail-notes'), true);
      page.markActive?.(byId('btn-rail-tasks'), false);
    }
    showTabStrip(view !== 'tasks');
  }

  function setupViewTabsForRail() {
    chromeFollowsView = true;
    // The title follows whichever way the view changed.
    const sections = [els.viewNotes, els.viewTasks].filter(Boolean);
    if (sections.length && typeof MutationObserver === 'function') {
      const observer = new MutationObserver(() => page.setHeaderTitle?.(page.isTasksViewActive?.() ? 'tasks' : 'notes'));
      sections.forEach((s) => observer.observe(s, { attributes: true, attributeFilter: ['class'] }));
    }
    if (els.headerCenterTitle) els.headerCenterTitle.textContent = HEADER_TITLES[page.isTasksViewActive?.() ? 'tasks' : 'notes'];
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

  // Never throws: a failed read leaves the strip as it was drawn.
  async function updateDesktopTabs() {
    try {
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
    } catch (err) {
      console.warn('Note tabs not updated:', err);
    }
  }

  // loadActiveNote saves what was typed in the note being left first.
  async function openNoteFromTab(noteId) {
    if (!has('QorStorage', 'setActiveNoteId')) return;
    const notes = has('QorStorage', 'getNotes') ? await window.QorStorage.getNotes() : [];
    const note = (Array.isArray(notes) ? notes : []).find((n) => sameId(n.id, noteId));
    if (!note) return;
    await window.QorStorage.setActiveNoteId(note.id, VIEW_CONTEXT);
    await page.loadActiveNote?.(note);
  }

  async function activateTab(tab) {
    if (tab.classList.contains('active')) return;
    await openNoteFromTab(tab.getAttribute('data-note-id'));
    await updateDesktopTabs();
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
    await updateDesktopTabs();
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
    if (plus) plus.addEventListener('click', () => page.createNewNote?.());
    [els.noteTitleInput, els.previewNoteTitle].forEach((field) => {
      if (field) field.addEventListener('input', onTitleTyping);
    });
    const list = byId('notes-list');
    if (list && typeof MutationObserver === 'function') {
      new MutationObserver(() => { updateDesktopTabs(); })
        .observe(list, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    }
    setTimeout(updateDesktopTabs, 200);
  }

  function setupDesktopWorkspace() {
    setupRail();
    setupViewTabsForRail();
    document.addEventListener('click', onLayoutCardEvent);
    document.addEventListener('keydown', onLayoutCardEvent);
    loadStoredLayoutMode();
    setupNoteTabs();
  }

  Object.assign(page, { togglePin, markViewInChrome, setupDesktopTitlebar, setupDesktopWorkspace, updateDesktopTabs, applyDesktopLayoutMode });
})();
