/* Names out of order that differ in case, length or underscores. */
zeta apple Zeta
ab a_ aB
b _exit Beta
Apple am aX
azure alpha a_b
