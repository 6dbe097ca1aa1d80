/* Tabs follow 17 and 22 characters; with stops of 8 both reach 24. */
abcdefghijklmnopq	r
abcdefghijklmnopqrstab	c
x x x x x x x x x x
