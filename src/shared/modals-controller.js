// QorModalsController: the templates, confirm and trash dialogs (not built yet; the page runs without it).
