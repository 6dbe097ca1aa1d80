#include
  "name.h" trailing /* comment
still */ code
#include < s p a c e . h >
#include "tab	name.h"
#include ""
#include <>
