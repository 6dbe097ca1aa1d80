/* greet.h: the one function hello.c calls */
#define GREETING "Hello, "

void greet(const char *name)
{
	printf(GREETING "%s\n", name);
}
