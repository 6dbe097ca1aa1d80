/* One declaration of x, a source of a single short line. */
int x;
