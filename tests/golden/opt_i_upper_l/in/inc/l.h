/* Inner l.h, whose l1 equals the text of the outer one. */
l1
