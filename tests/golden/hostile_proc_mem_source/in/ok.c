/* An ordinary readable source with one declaration, that of ok. */
int ok;
