/* One-word file inside folder d, brought along by the recursive copy. */
f
