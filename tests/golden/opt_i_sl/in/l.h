/* Word l1 shows that l.h was opened, from either folder. */
l1
