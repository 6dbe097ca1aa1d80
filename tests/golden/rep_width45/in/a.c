/* Gives a three line numbers and b one, for entries of unequal length. */
a b
a
a
