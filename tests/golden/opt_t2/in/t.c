	/* Tab before x: stops of 2 would put two blanks there. */
	x;
