// QorTaskCardRenderer: the task cards (not built yet; the page runs without it).
