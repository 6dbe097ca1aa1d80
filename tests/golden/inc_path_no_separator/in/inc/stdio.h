/* Word wrong appears if stdio.h is read from inside folder inc. */
wrong
