/* Small valid source with one reserved word and one identifier. */
int ok;
