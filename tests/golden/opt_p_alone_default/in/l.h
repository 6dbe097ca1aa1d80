/* Word l1, shared with the l.h in folder inc. */
l1
