// QorLiveEditorEngine: the Live view key rules (not built yet; the page runs without it).
