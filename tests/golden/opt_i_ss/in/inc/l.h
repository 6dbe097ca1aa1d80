/* Holds l1, as does the l.h one folder up. */
l1
