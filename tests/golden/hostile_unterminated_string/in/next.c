/* Complete declaration, beside str.c, whose string is left open. */
int c;
