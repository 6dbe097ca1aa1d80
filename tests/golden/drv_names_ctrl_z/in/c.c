/* Word c stands alone, distinct from the words in a.c and b.c. */
c
