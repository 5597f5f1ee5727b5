// QorTasksController: the tasks view. UNBUILT: the page runs without it.
