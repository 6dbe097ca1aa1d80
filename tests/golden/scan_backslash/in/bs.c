a /\
* hidden */ b
c /\x* d */ e
s = "one\
two" t
u \
v
w \"x y
/* a *\x/ b
