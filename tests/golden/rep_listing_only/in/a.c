/* One declaration, which holds a as its single identifier. */
int a;
