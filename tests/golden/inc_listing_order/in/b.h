/* Two declarations that m.c includes between its own a and c. */
int b1;
int b2;
