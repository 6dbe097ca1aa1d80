/* Puts an include between two declarations, so included text would fall between a and c. */
int a;
#include "b.h"
int c;
