/* Holds l1, the same text as the copy under inc. */
l1
