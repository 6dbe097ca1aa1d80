/* Word c1 marks where the include in m.c brings text in. */
c1
