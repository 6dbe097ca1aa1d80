/* Word s1 sets this header apart from the two l.h files. */
s1
