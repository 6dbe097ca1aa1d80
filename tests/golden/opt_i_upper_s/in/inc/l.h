/* Holds l1, like the outer l.h that m.c's quoted name matches. */
l1
