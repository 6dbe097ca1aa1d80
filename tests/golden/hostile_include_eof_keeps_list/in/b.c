int b;
#include "never