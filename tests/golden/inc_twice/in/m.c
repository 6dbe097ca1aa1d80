/*
 * Includes t.h on two lines in a row, then says end.
 */
#include "t.h"
#include "t.h"
end
