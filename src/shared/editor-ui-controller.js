// QorEditorUIController: the toolbar, bubble and export/import dialogs (not built yet; the page runs without it).
