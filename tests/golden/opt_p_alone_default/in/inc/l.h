/* Word l1, shared with the l.h in the folder above. */
l1
