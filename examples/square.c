/* square.c: the smallest example */
int square(int n)
{
	return n * n;
}
