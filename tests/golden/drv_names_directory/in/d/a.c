/* Holds y, a word that differs from the file's own name. */
y
