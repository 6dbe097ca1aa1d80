/* Word e1, brought in by the last line of m.c. */
e1
