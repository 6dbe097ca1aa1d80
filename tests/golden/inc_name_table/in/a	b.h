/* Word t1, in a file whose name has a tab inside. */
t1
