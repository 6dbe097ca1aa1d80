/* Outer l.h, whose l1 equals the text of the inner one. */
l1
