/*
 * Includes itself with no guard, so unlimited nesting would never reach s.
 */
#include "self.c"
s
