/*
 * Includes a.c in return, closing the cycle before declaring b.
 */
#include "a.c"
int b;
