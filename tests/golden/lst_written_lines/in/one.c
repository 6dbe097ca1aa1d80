/* Nine lines: one declaration, then filler around an empty fifth line. */
int x;
filler
filler
filler

filler
filler
filler
filler
