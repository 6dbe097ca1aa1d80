/* Declares a, then ends with an include that has no name. */
int a;
#include
