/* Word l1, which m.c asks for with double quotes. */
l1
