/*
 * Read as f.c in a fuzz run, this text includes itself.
 */
#include "f.c"
int self;
