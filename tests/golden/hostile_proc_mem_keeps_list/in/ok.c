/* An ordinary one-line source, declaring ok and including nothing. */
int ok;
