/* Word s1 belongs to this header and not to l.h. */
s1
