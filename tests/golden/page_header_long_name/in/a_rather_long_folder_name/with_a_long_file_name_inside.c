/* One word, under a path far longer than the text it holds. */
x
