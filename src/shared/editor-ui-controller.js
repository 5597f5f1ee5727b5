// QorEditorUIController: the toolbar, bubble and export/import dialogs. UNBUILT: the page runs without it.
