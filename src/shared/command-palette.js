// QorCommandPalette: the command palette. UNBUILT: the page runs without it.
