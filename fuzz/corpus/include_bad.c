#include MAX
