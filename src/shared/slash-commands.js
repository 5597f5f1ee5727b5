// QorSlashCommands: the slash menu (not built yet; the page runs without it).
