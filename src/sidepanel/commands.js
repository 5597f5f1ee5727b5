// Commands: the action registry (each workspace action with its label, its
// keys and what it runs, read by the key handler, the command palette and
// the buttons' titles), and the Escape order of the dialogs and menus.
(function () {
  'use strict';

  const page = window.QorPage;
  const { has, callModule, callModuleReported, byId, sameId, state, els, showToast, openTemplatesModal,
    openCustomLinkModal, THEME_CHOICES } = page;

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
    if (has('QorDialogs', 'isOpen') && window.QorDialogs.isOpen(page.settingsModal?.())) page.closeSettingsModal?.();
    else page.openPreferences?.();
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

  // "Saved" only once the pending Live conversion and the save have run.
  async function saveNow() {
    await page.triggerAutoSave?.(true);
    showToast('Saved');
  }

  function exportChoice(choice) {
    return () => callModuleReported('QorEditorUIController', 'handleExportNote', choice);
  }

  async function runThemeCommand(theme) {
    if (await page.applyThemeChoice?.(theme.name)) showToast(theme.toast);
  }

  // =====================================================================
  // The action registry
  // =====================================================================

  const format = (name) => () => callModule('QorEditorUIController', 'formatAs', name);
  const editorMode = (mode) => () => page.applyEditorMode?.(mode, true, true);
  const goToView = (view) => () => page.switchView?.(view, true);
  const outsideFields = () => !isInEditingField();
  const toggleSidebar = () => page.setSidebarCollapsed?.(!page.isSidebarCollapsed?.(), true);

  function themeAction(t) {
    return {
      id: 'theme-' + t.name, label: t.title, run: () => runThemeCommand(t),
      palette: { desc: t.desc, icon: { swatch: t.swatch, border: t.border } },
    };
  }

  // The workspace's actions, one row each. label: the palette's title;
  // keys: the shortcut as shown; match: the key presses that run it; when:
  // whether a matching key acts here (else the key is left to the field);
  // keepDefault: the key's own action still runs; palette: the row's entry
  // in the command palette (badge: it shows the keys; icon: a mask class or
  // a swatch); buttons: the buttons whose title names the keys, by id or as
  // [id, text] ("{keys}" in the text where they go, else they follow in
  // brackets). The palette lists its rows in this order. Each key row takes
  // chords no other row takes, so the first row that matches is the only
  // one.
  const ACTIONS = [
    { id: 'close-menu', label: 'Close Menu', keys: 'Esc', keepDefault: true,
      match: (e) => e.key === 'Escape' && !!firstOpenMenu(), run: closeFirstOpenMenu },
    { id: 'new-note', label: 'New Note', keys: 'Ctrl+N', run: () => page.createNewNote?.(),
      match: (e) => (onlyAlt(e) || (withCtrl(e) && !e.shiftKey)) && isLetter(e, 'n'),
      palette: { desc: 'Create a blank new note', icon: { mask: 'ui-icon-plus' }, badge: true },
      buttons: ['btn-new-note', 'btn-rail-new-note', 'btn-desktop-new-tab'] },
    { id: 'duplicate-note', label: 'Duplicate Active Note', run: () => callModuleReported('QorEditorUIController', 'duplicateActiveNote'),
      palette: { desc: 'Clone the active note with all content', icon: { mask: 'ui-icon-copy' } } },
    { id: 'starter-templates', label: 'Starter Templates...', keys: 'Ctrl+Shift+S', run: openTemplatesModal,
      match: (e) => withCtrl(e) && e.shiftKey && isLetter(e, 's'),
      palette: { desc: 'Create note from Meeting, Standup, Planner templates', icon: { mask: 'ui-icon-grid' } } },
    { id: 'open-trash', label: 'Trash / Recycle Bin', run: () => callModuleReported('QorModalsController', 'openTrashModal'),
      palette: { desc: 'View, restore, or purge deleted notes', icon: { mask: 'ui-icon-trash' } } },
    { id: 'switch-notes', label: 'Go to Notes', run: goToView('notes'),
      palette: { desc: 'Switch to Markdown notes workspace', icon: { mask: 'ui-icon-note' } } },
    { id: 'switch-tasks', label: 'Go to To-Do List', run: goToView('tasks'),
      palette: { desc: 'Switch to tasks & checklist view', icon: { mask: 'ui-icon-check-circle' } } },
    { id: 'toggle-sidebar', label: 'Toggle Sidebar / Focus Mode', keys: 'Ctrl+\\', run: toggleSidebar,
      match: (e) => withCtrl(e) && isKey(e, '\\', 'Backslash'),
      palette: { desc: 'Collapse or expand notes sidebar', icon: { mask: 'ui-icon-sidebar' }, badge: true },
      buttons: [['btn-collapse-sidebar', 'Close Sidebar'], ['btn-expand-sidebar', 'Open Sidebar'],
        ['btn-rail-toggle-sidebar', 'Close Sidebar']] },
    { id: 'mode-edit', label: 'Editor: Raw Mode', run: editorMode('edit'),
      palette: { desc: 'Pure Markdown writing pane', icon: { mask: 'ui-icon-pencil' } } },
    { id: 'mode-split', label: 'Editor: Split View', run: editorMode('split'),
      palette: { desc: 'Side-by-side Raw Markdown & Live Document', icon: { mask: 'ui-icon-columns' } } },
    { id: 'toggle-typewriter', label: 'Toggle Typewriter Mode', keys: 'Alt+T', run: () => page.toggleTypewriterMode?.(),
      match: (e) => onlyAlt(e) && isLetter(e, 't'),
      palette: { desc: 'Keep active line vertically centered', icon: { mask: 'ui-icon-keyboard' }, badge: true },
      buttons: [['btn-toggle-typewriter', 'Typewriter Mode (Keep line centered) [{keys}]']] },
    { id: 'mode-preview', label: 'Editor: Live Mode', run: editorMode('preview'),
      palette: { desc: 'Interactive formatted typography view', icon: { mask: 'ui-icon-eye' } } },
    { id: 'export-md', label: 'Export: Markdown (.md)', run: exportChoice('md'),
      palette: { desc: 'Download current note as .md file', icon: { mask: 'ui-icon-download' } } },
    { id: 'export-txt', label: 'Export: Plain Text (.txt)', run: exportChoice('txt'),
      palette: { desc: 'Download note as .txt file', icon: { mask: 'ui-icon-download' } } },
    { id: 'export-html', label: 'Copy: Formatted (Rich HTML)', run: exportChoice('clipboard-html'),
      palette: { desc: 'Copy rich formatted card for Gmail, Docs, Word', icon: { mask: 'ui-icon-clipboard' } } },
    { id: 'copy-md', label: 'Copy: Raw Markdown', run: exportChoice('clipboard-md'),
      palette: { desc: 'Copy note text as raw markdown', icon: { mask: 'ui-icon-copy' } } },
    { id: 'sync-checklists', label: 'Sync: Checklists to To-Do',
      run: () => callModuleReported('QorEditorUIController', 'syncCurrentNoteChecklists'),
      palette: { desc: 'Extract all - [ ] checklist items from active note into To-Do tab', icon: { mask: 'ui-icon-checkbox' } } },
    { id: 'import-notes', label: 'Import Notes...', run: () => callModuleReported('QorEditorUIController', 'openImportModal'),
      palette: { desc: 'Import Markdown (.md) or Text (.txt) files into folder', icon: { mask: 'ui-icon-folder-open' } } },
    ...THEME_CHOICES.map(themeAction),
    { id: 'toggle-always-on-top', label: 'Toggle Pin to Top (Always on Top)', run: () => page.togglePin?.(),
      palette: { desc: 'Keep Pendyx window floating above all other windows', icon: { mask: 'ui-icon-pin' },
        keywords: 'pin always on top float stay above topmost' } },
    { id: 'preferences', label: 'Preferences & Backup', keys: 'Ctrl+,', run: togglePreferences,
      match: (e) => withCtrl(e) && isKey(e, ',', 'Comma'),
      palette: { desc: 'Open settings, themes, fonts, and backup tools', icon: { mask: 'ui-icon-gear' } } },
    { id: 'command-palette', label: 'Command Palette', keys: 'Ctrl+K', run: togglePalette,
      match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'k'),
      buttons: [['btn-command-palette', 'Command Palette & Quick Switcher'], 'btn-rail-command-palette'] },
    { id: 'copy-note', label: 'Copy Markdown', keys: 'Ctrl+Shift+C', run: () => callModuleReported('QorEditorUIController', 'copyNoteContent'),
      match: (e) => withCtrl(e) && e.shiftKey && isLetter(e, 'c') },
    { id: 'save', label: 'Save', keys: 'Ctrl+S', run: saveNow, match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 's') },
    { id: 'search', label: 'Search Notes', keys: 'Ctrl+F', run: focusSearch,
      match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'f') },
    { id: 'undo', label: 'Undo', keys: 'Ctrl+Z', when: outsideFields, run: () => page.handleUndo?.(),
      match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'z'), buttons: ['tool-undo'] },
    { id: 'redo', label: 'Redo', keys: 'Ctrl+Y / Ctrl+Shift+Z', when: outsideFields, run: () => page.handleRedo?.(),
      match: (e) => withCtrl(e) && (isLetter(e, 'y') || (e.shiftKey && isLetter(e, 'z'))), buttons: ['tool-redo'] },
    { id: 'bold', label: 'Bold', keys: 'Ctrl+B', when: outsideFields, run: format('bold'),
      match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'b') },
    { id: 'italic', label: 'Italic', keys: 'Ctrl+I', when: outsideFields, run: format('italic'),
      match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'i') },
    { id: 'underline', label: 'Underline', keys: 'Ctrl+U', when: outsideFields, run: format('underline'),
      match: (e) => withCtrl(e) && !e.shiftKey && isLetter(e, 'u') },
    { id: 'strike', label: 'Strikethrough', keys: 'Ctrl+Shift+X', when: outsideFields, run: format('strike'),
      match: (e) => withCtrl(e) && e.shiftKey && isLetter(e, 'x') },
    { id: 'code', label: 'Code', keys: 'Ctrl+E', when: outsideFields, run: format('codeBlock'),
      match: (e) => withCtrl(e) && !e.shiftKey && (isLetter(e, 'e') || isKey(e, '`', 'Backquote')) },
  ];

  const KEY_ACTIONS = ACTIONS.filter((row) => row.match);

  // The palette's commands, in the table's order.
  function paletteCommands() {
    return ACTIONS.filter((row) => row.palette).map((row) => ({
      id: 'cmd-' + row.id, title: row.label, desc: row.palette.desc, keywords: row.palette.keywords,
      badge: row.palette.badge ? row.keys : undefined, icon: row.palette.icon, action: row.run,
    }));
  }

  // The buttons' titles name their keys as the table gives them.
  function writeActionTitles() {
    for (const row of ACTIONS) {
      for (const b of row.buttons || []) {
        const [id, text] = Array.isArray(b) ? b : [b, row.label];
        const el = byId(id);
        if (el) el.title = page.actionTitle(row.id, text);
      }
    }
  }

  // Over an open dialog a shortcut acts on nothing behind it: the palette
  // closes first and the shortcut runs; over another dialog only the key
  // that toggles that dialog acts.
  function passesOpenDialog(row) {
    const dialog = window.QorDialogs && window.QorDialogs.top();
    if (!dialog) return true;
    if (dialog.id === 'modal-command-palette') {
      if (row.id === 'command-palette') return true;
      callModuleReported('QorCommandPalette', 'close');
      return true;
    }
    return row.id === 'preferences' && dialog === page.settingsModal?.();
  }

  function onWorkspaceKeydown(e) {
    // A layer's own handler that took the key (a dialog's Escape) has acted.
    if (e.isComposing || e.defaultPrevented) return;
    for (const row of KEY_ACTIONS) {
      if (!row.match(e)) continue;
      if (row.when && !row.when()) return;
      if (!row.keepDefault) e.preventDefault();
      if (passesOpenDialog(row)) row.run(e);
      return;
    }
  }

  // =====================================================================
  // Command palette
  // =====================================================================

  async function onPaletteNoteChosen(noteId) {
    if (page.isTasksViewActive?.()) page.switchView?.('notes', true);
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
      getSystemCommands: paletteCommands,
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
    writeActionTitles();
    callModule('QorFieldUndo', 'init', { keepsOwnHistory: (el) => NOTE_FIELD_IDS.includes(el.id) });
    if (!has('QorEditorUIController', 'initEditorToolbar')) {
      if (els.toolUndo) els.toolUndo.addEventListener('click', () => page.handleUndo?.());
      if (els.toolRedo) els.toolRedo.addEventListener('click', () => page.handleRedo?.());
    }
  }

  Object.assign(page, { actions: ACTIONS, setupDialogsAndMenus, setupKeys });
})();
