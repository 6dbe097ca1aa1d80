/* Word s1 marks the stdio.h that lies in folder INC. */
s1
