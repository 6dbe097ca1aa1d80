‚line
	second
no end