/* Includes a.c back between b1 and b2, which closes the cycle. */
b1
#include "a.c"
b2
