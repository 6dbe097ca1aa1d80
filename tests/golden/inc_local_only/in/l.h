/* Word l1 marks text taken from the run's own folder. */
l1
