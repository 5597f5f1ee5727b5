// QorLinkPicker: the task link picker. UNBUILT: the page runs without it.
