#include <s.h>
#include "l.h"
