/* Has a declaration on either side of an angle-bracket include of mem. */
int a;
#include <mem>
int b;
