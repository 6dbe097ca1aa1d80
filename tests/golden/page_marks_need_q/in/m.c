/* Two lines of one word, numbered 1 and 2 when listed. */
one
two
