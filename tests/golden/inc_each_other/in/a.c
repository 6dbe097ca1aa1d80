/* Includes b.h between a1 and a2, and b.h includes this file back. */
a1
#include <b.h>
a2
