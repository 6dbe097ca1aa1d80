	/* Starting with a tab, x moves right as tab stops widen. */
	x;
