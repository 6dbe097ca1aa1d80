/* Word s1 marks text taken from the header in folder inc. */
s1
