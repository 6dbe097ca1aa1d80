/* Two lines, so its last line number differs from b.c's. */
one
two
