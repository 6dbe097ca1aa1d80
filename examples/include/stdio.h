/* stdio.h: a stand-in system header for the -is example */
int printf(const char *format, ...);
