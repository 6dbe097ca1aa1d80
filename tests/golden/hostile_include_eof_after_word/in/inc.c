/* Declares a, then ends in blanks where an include name should stand. */
int a;
#include 
	
