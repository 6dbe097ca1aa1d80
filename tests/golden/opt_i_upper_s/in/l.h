/* Word l1, from the header m.c names in double quotes. */
l1
