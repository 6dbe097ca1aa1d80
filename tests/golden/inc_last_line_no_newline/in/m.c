/* Word x, then an include on the last line of text. */
x
#include "e.h"
