	/* A leading tab makes the column of x depend on the tab width. */
	x;
