/* Word l1, included by m.c with a tab before the quoted name. */
l1
