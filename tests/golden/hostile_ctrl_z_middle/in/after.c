/* Plain declaration of d, apart from a, b and c in ctrlz.c. */
int d;
