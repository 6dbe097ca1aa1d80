/* Numbers with suffixes, names with digits, and near misses of include. */
123abc
1L
10L
0x1F
3.14e5f
x1.5
_count
a1_b2
#include <t.h>
#define
#INCLUDE
#includes
# include
a#b
a$b
L'x'
