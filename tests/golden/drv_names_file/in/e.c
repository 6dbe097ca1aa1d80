/* Word e stands alone, distinct from a, b, d and g. */
e
