// QorCalendarPicker: the date picker (not built yet; the page runs without it).
