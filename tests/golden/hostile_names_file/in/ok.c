/* Declares ok, while two.c declares a different name beside it. */
int ok;
