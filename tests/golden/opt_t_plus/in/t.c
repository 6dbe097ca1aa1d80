	/* One leading tab: its expansion alone sets where x begins. */
	x;
