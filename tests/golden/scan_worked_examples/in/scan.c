printf("/* %d */", n);
a /* b /* c */ d */ e
s = "say \"hi\"";
c = '\'';
x = a / b;
a */ b
/* C:\*/ x
y */ z
