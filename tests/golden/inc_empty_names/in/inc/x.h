/* Holds x1, though no include in m.c spells the name x.h. */
x1
