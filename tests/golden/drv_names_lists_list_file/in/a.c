/* One declaration: the reserved word int and the identifier a. */
int a;
