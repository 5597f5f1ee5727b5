// QorCommandPalette: the command palette (not built yet; the page runs without it).
