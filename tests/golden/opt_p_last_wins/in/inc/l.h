/* Carries l1, so it reads the same as the outer l.h. */
l1
