/* Word s1 shows in a listing that s.h was opened. */
s1
