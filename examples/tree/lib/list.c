/*
 * Counts the nodes by recursion, one stack frame per node; a null list gives 0.
 */
#include "list.h"

int list_length(const struct node *n)
{
	return n ? 1 + list_length(n->next) : 0;
}
