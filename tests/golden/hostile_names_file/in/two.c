/* Declares two, so its text differs from that of ok.c. */
int two;
