/*
 * Includes x.lst by a quoted name, then declares the variable a.
 */
#include "x.lst"
int a;
