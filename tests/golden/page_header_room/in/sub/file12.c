/* One word, in a file whose path includes the folder sub. */
x
