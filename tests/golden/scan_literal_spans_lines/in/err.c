#error don't do this
x = 1; 'y
z
