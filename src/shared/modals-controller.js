// QorModalsController: the templates, confirm and trash dialogs. UNBUILT: the page runs without it.
