/*
 * Includes b.c, which includes this file again, before declaring a.
 */
#include "b.c"
int a;
