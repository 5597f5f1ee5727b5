// QorEditorUIController: the editor interface other modules and the page
// call (formatting, the toolbar and its menus, links, the selection bubble,
// full width, breadcrumbs, note export and import), gathered from the
// concern files that add to QorEditorUI. A name whose file is not loaded is
// absent, so its callers' presence checks see it missing.
(function () {
  'use strict';

  const NAMES = [
    'syncCurrentNoteChecklists', 'HIGHLIGHT_COLOR_HEX', 'FONT_COLOR_HEX', 'FORMATS', 'initEditorToolbar',
    'applyFormatting', 'formatAs', 'applyTextareaFormat', 'applyPreviewFormat', 'applyHeadingLevel',
    'updateFormatToolbarUI', 'scheduleFormatToolbarUI', 'openCustomLinkModal', 'closeCustomLinkModal',
    'showLinkActionPopover', 'hideLinkPopover', 'closeHeadingDropdownMenu', 'closeNoteMoreMenu',
    'closeHighlightColorMenu', 'closeFontColorMenu', 'copyNoteContent', 'duplicateActiveNote',
    'trashActiveNote', 'insertTabLink', 'insertTimestamp', 'initSelectionBubble', 'checkAndPositionBubble',
    'initFullWidthToggle', 'toggleFullWidth', 'updateBreadcrumbs', 'getActiveHighlightColor',
    'getActiveFontColor', 'setActiveHighlightColor', 'setActiveFontColor', 'initExportModal',
    'openExportModal', 'closeExportModal', 'handleExportNote', 'exportNotes', 'exportFileNames',
    'downloadText', 'initImportModal', 'openImportModal', 'closeImportModal', 'processImportFiles',
  ];

  const ui = window.QorEditorUI;
  if (!ui) return;
  const api = {};
  for (const name of NAMES) if (ui[name] !== undefined) api[name] = ui[name];
  window.QorEditorUIController = api;
})();
