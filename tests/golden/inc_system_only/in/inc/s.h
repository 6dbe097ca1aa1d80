/* Word s1, which m.c asks for with angle brackets. */
s1
