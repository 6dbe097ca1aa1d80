/* Packs many C keywords into a struct and a countdown function. */
struct S { int a; long b; };
static unsigned short f(register int i) { while (i--) if (i) break; return (short)i; }
