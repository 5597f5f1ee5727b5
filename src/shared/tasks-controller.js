// QorTasksController: the tasks view (not built yet; the page runs without it).
