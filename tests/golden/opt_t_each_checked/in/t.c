	/* The indent of x is one tab, whose width the listing decides. */
	x;
