/* Two lines of text, the second ending the file without a newline. */
first
last without newline
