/*
 * Prints one fixed greeting line and exits with status 0.
 */
#include <stdio.h>
int main(void)
{
	printf("hello, %s\n", "world");
	return 0;
}
