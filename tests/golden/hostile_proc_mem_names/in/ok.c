/* Declares ok on its one line, with no include or comment. */
int ok;
