/* Word a tells this file's text from that of b.c and c.c. */
a
