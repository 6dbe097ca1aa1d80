/* Holds g alone, under a file name of 68 characters with its extension. */
g
