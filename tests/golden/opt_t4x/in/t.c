	/* Tab before x: stops of 4 would put four blanks there. */
	x;
