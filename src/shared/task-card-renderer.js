// QorTaskCardRenderer: the task cards. UNBUILT: the page runs without it.
