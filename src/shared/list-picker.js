// QorListPicker: the task list picker. UNBUILT: the page runs without it.
