#include "c.h" /* open
still comment */ code1
z
