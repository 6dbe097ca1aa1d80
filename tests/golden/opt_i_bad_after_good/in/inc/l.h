/* Copy of the outer l.h, with l1 as its text. */
l1
