// QorNotesController: the notes list and folder tree (not built yet; the page runs without it).
