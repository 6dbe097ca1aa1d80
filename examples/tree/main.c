/*
 * Exits with the length of an empty list, which is 0.
 */
#include "lib/list.h"

int main(void)
{
	return list_length(0);
}
