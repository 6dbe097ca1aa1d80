/* Carries l1, so it reads the same as inc/l.h. */
l1
