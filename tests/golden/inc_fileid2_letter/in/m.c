/* An include followed by a bare word, between declarations of a and b. */
int a;
#include MAX
int b;
