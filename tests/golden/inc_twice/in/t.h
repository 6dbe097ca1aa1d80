/* Word tw, asked for twice by successive lines of m.c. */
tw
