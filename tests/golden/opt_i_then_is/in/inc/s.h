/* Word s1 marks s.h, while both l.h copies hold l1. */
s1
