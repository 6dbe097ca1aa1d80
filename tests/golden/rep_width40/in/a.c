/* Uses a on three successive lines, and b once beside the first a. */
a b
a
a
