#include <stdio.h>
#include<stdio.h>
#include	"local.h" /* c */
#include < std io.h >
#include "a	b.h"
