// Commands: the workspace's keyboard shortcuts, the Escape order of the
// dialogs and menus, and the command palette's commands.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, callModule, callModuleReported, byId, sameId, state, els, showToast, openTemplatesModal,
    openCustomLinkModal, THEME_CHOICES, clickControl } = page;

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
    ['tasks-sidebar', () => page.closeTasksSidebar?.(true)],
  ];

  function firstOpenMenu() {
    for (const row of MENU_ESCAPE_ORDER) {
      const el = byId(row[0]);
      if (!el) continue;
      const shown = row[0] === 'tasks-sidebar' ? page.isTasksSidebarOpen?.() : isShownMenu(el);
      if (shown) return [el, row];
    }
    return null;
  }

  // The owner closes its menu when it is there; else the menu is hidden.
  function closeMenu(el, [, owner, buttonId]) {
    if (typeof owner === 'function') owner();
    else if (owner && has(owner[0], owner[1])) window[owner[0]][owner[1]]();
    else page.setMenuShown?.(el, buttonId ? byId(buttonId) : null, false);
  }

  function closeFirstOpenMenu() {
    const open = firstOpenMenu();
    if (open) closeMenu(...open);
  }

  function togglePreferences() {
    if (window.QorDialogs.isOpen(page.settingsModal?.())) page.closeSettingsModal?.();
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
    { id: 'undo', keys: 'Ctrl+Z', note: true, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'z'), run: () => page.handleUndo?.() },
    { id: 'redo', keys: 'Ctrl+Y', note: true, match: (e) => withCtrl(e) && (isLetter(e, 'y') || (e.shiftKey && isLetter(e, 'z'))), run: () => page.handleRedo?.() },
    { id: 'bold', keys: 'Ctrl+B', note: true, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'b'), run: clickById('tool-bold') },
    { id: 'italic', keys: 'Ctrl+I', note: true, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'i'), run: clickById('tool-italic') },
    { id: 'underline', keys: 'Ctrl+U', note: true, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'u'), run: formatUnderline },
    { id: 'strike', keys: 'Ctrl+Shift+X', note: true, match: (e) => withCtrl(e) && e.shiftKey && isLetter(e, 'x'), run: clickById('tool-strike') },
    { id: 'code', keys: 'Ctrl+E', note: true,
      match: (e) => withCtrl(e) && !e.shiftKey && (isLetter(e, 'e') || isKey(e, '`', 'Backquote')), run: clickById('tool-code') },
    { id: 'sidebar', keys: 'Ctrl+\\', match: (e) => withCtrl(e) && isKey(e, '\\', 'Backslash'), run: () => page.setSidebarCollapsed?.(!page.isSidebarCollapsed?.(), true) },
  ];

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
    return row.id === 'preferences' && dialog === page.settingsModal?.();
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
    await page.triggerAutoSave?.(true);
    showToast('Saved');
  }

  // =====================================================================
  // Command palette
  // =====================================================================

  function exportChoice(choice) {
    return () => callModuleReported('QorEditorUIController', 'handleExportNote', choice);
  }

  async function runThemeCommand(theme) {
    if (await page.applyThemeChoice?.(theme.name)) showToast(theme.toast);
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
      { id: 'cmd-toggle-sidebar', title: 'Toggle Sidebar / Focus Mode', desc: 'Collapse or expand notes sidebar', badge: 'Ctrl+\\', icon: '📚', action: () => page.setSidebarCollapsed?.(!page.isSidebarCollapsed?.(), true) },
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
    if (page.isTasksViewActive?.()) clickControl('tab-btn-notes');
    await callModuleReported('QorStorage', 'setActiveNoteId', noteId);
    const notes = (await callModuleReported('QorStorage', 'getNotes')) || [];
    const note = notes.find((n) => sameId(n.id, noteId));
    if (note) await page.loadActiveNote?.(note);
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
      callbacks: { loadActiveNote: page.loadActiveNote, onSelectNote: onPaletteNoteChosen },
    });
    const rail = byId('btn-rail-command-palette');
    if (rail) rail.addEventListener('click', () => callModuleReported('QorCommandPalette', 'open'));
  }

  function setupDialogsAndMenus() {
    callModule('QorModalsController', 'initConfirmModal', {});
    callModule('QorModalsController', 'initTrashModal', {}, { onRestoreNote: page.onRestoreNote, showToast });
    setupCommandPalette();
    callModule('QorSlashCommands', 'init', {
      slashCommandMenu: byId('slash-command-menu'),
      slashCommandList: byId('slash-command-list'),
      noteTextarea: els.noteTextarea,
      previewContent: els.previewContent,
      editPane: els.editPane,
      editorBodyContainer: els.editorBodyContainer,
      callbacks: {
        pushHistorySnapshot: page.pushHistorySnapshot, updateStats: page.updateStats,
        triggerAutoSave: page.triggerAutoSave, syncScroll: page.syncScroll,
        bindPreviewCheckboxes: page.bindPreviewCheckboxes, openCustomLinkModal,
        openTemplatesModal, renderPreview: page.renderPreview, handleEditorInput: page.handleEditorInput,
        updateTypewriterScroll: page.updateTypewriterScroll,
        ensureCaretVisiblePreview: page.ensureCaretVisiblePreview,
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
      if (els.toolUndo) els.toolUndo.addEventListener('click', () => page.handleUndo?.());
      if (els.toolRedo) els.toolRedo.addEventListener('click', () => page.handleRedo?.());
    }
  }

  Object.assign(page, { setupDialogsAndMenus, setupKeys });
})();
