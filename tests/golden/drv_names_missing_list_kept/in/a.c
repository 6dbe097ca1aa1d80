/* Names x on two successive lines, a declaration and then an assignment. */
int x;
x = 1;
