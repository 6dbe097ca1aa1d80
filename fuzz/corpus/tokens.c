/* Mixes number forms, directive spellings and a dollar sign between letters. */
x = 0x1F + 10L + 1L + 3.14e5f + x1.5;
#define A 1
# include <a.h>
#INCLUDE <b.h>
#includes
a$b L'x'
