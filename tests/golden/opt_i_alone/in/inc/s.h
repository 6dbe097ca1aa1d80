/* Word s1 tells this header's text from that of l.h. */
s1
