/* Repeats y on five lines, with k once at the end. */
y y y y y y y y y y
y y y y y y y y y y
y y y y y y y y y y
y y y y y y y y y y
y y y y k
