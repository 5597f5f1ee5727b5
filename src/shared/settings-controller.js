// QorSettingsController: the appearance appliers and backups (not built yet; the page runs without it).
