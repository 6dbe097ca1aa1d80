line1
line2line3
after ctrl z
