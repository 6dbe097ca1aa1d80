/* Word a stands alone and differs from the words beside it. */
a
