/* Expected bytes of in.c after the run, identical to the input. */
int in;
