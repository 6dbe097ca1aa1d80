/* The first #include follows a letter on its line; the second starts its line. */
a#include "f.c"
#include "f.c"
x
