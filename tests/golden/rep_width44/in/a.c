/* Three lines refer to a, but just the first to b. */
a b
a
a
