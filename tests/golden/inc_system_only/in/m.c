/*
 * Words after1 and after2 follow the include names on the same lines.
 */
#include <s.h> after1
#include "l.h" after2
x
