// QorStorage: the key-value store and repositories (not built yet; the page runs without it).
