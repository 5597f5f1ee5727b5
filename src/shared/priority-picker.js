// QorPriorityPicker: the priority picker. UNBUILT: the page runs without it.
