// QorCalendarPicker: the date picker. UNBUILT: the page runs without it.
