		/* Mixes leading tabs, spaces and tab-separated letters, so columns depend on tab width. */
		int	tab;
  a	b	c	d	e	f	g	h	i	j	k	l	m	n	o	p	q	r	s	t	u	v	w
