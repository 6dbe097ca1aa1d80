/* Twin of inc/l.h, so l1 does not tell the folder. */
l1
