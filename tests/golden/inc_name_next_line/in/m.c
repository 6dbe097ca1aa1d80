#include
"n.h" tail
z
