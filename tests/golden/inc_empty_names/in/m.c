/*
 * Has an empty include name in both quotes and angle brackets, then one identifier.
 */
#include ""
#include <>
ok
