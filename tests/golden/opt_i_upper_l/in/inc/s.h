/* Word s1 stands for s.h wherever included text is listed. */
s1
