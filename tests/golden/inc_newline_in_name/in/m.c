#include "a
b.h" t
z
