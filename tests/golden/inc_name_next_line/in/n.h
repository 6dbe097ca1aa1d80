/* Word n1, included through a name that starts m.c's second line. */
n1
