/*
 * Includes f.c through the angle-bracket form, then declares a variable.
 */
#include <f.c>
int sys_self;
