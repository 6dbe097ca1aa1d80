/* Carries s1, a word found in neither copy of l.h. */
s1
