/*
 * Puts an identifier directly behind the include, next to whatever ends inc.h.
 */
#include "inc.h"
after
