/* Uses v three times on each of two lines, and w once. */
v v v
v v v
w
