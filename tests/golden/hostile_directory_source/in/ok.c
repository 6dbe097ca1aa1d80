/*
 * Gives the current folder, not a file, as its include name, then declares ok.
 */
#include "."
int ok;
