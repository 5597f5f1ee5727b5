// QorLinkPicker: the task link picker (not built yet; the page runs without it).
