// QorSlashCommands: the slash menu. UNBUILT: the page runs without it.
