/* Holds l1, the word also found in inc/l.h. */
l1
