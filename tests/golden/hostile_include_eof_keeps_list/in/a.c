/* Complete declaration, beside b.c, which ends inside an include name. */
int a;
