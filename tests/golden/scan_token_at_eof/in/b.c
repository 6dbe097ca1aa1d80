/* One word makes up the text, right before the file ends. */
baz
