/* hello.c: a small program to show what qz lists */
#include <stdio.h>
#include "examples/greet.h"	/* qz opens it from where it runs */

static int count = 0;

int main(int argc, char *argv[])
{
	int i;

	for (i = 1; i < argc; i++) {
		greet(argv[i]);		/* one greeting a name */
		count++;
	}
	printf("%d names\n", count);
	return 0;
}
