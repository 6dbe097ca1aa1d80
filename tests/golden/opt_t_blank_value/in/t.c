	/* One tab and x, so tab expansion shows directly in the indent. */
	x;
