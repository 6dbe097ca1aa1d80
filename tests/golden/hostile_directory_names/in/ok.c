/* Plain one-line source, giving the run the single identifier ok. */
int ok;
