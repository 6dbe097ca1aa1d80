#include "self.c"
