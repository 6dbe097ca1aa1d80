/* Leaves an angle-bracket include name unclosed at its line end, between two ordinary lines. */
int a;
#include <ab
c
