// QorListPicker: the task list picker (not built yet; the page runs without it).
