/* Word s1 tells an included s.h from an included l.h. */
s1
