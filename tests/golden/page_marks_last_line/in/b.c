/* One line, so the first line is also the last. */
three
