/* One-word source in a subfolder, which the recursive copy keeps in place. */
x
