/* Word s1 differs from l1, so an inclusion can be told apart. */
s1
