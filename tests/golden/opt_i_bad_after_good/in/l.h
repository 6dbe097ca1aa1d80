/* Outer l.h, equal in content to the one in inc. */
l1
