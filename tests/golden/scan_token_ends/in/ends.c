a/b
abc/*c*/def
q"s"r
t\uvw
m'n'o
