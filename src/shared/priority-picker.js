// QorPriorityPicker: the priority picker (not built yet; the page runs without it).
