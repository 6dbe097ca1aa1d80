/* One short declaration, so the source itself adds a single line. */
int ok;
