// QorSettingsController: the appearance appliers and backups. UNBUILT: the page runs without it.
