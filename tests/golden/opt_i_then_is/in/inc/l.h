/* Twin of the outer l.h, holding the same word l1. */
l1
