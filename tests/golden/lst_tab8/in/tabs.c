	/* Tabs follow 0, 3 and 8 characters: stops of 8 give 8, 8, 16. */
	x
abc	x
abcdefgh	x
a	b	c
