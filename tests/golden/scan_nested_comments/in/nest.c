p /**/ q
r /*/ s */ t
u /* a ** / b **/ v
w /* /* */ x
y */ z
m // n
k //* j */ i
h /* a *
/ g */ f
