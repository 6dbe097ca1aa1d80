/*
 * Includes of both bracket forms stand around a; b comes last.
 */
#include <stdio.h>
int a;
#include "none.h"
b
