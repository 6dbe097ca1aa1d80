/* Plain word, beside three files that end inside a comment or quotes. */
four
