/* Word right appears if inc and stdio.h are joined without a separator. */
right
