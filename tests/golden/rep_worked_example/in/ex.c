/* Uses total ten times on nine lines, twice on one, with Total differing only in case. */
src
src max
_exit
Total total
x
total total x
x total
x
x total
x total
x total
x total

total
total
