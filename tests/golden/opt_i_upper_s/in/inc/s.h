/* Word s1, from the header m.c names in angle brackets. */
s1
