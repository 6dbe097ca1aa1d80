/* Same word as the l.h outside inc, so both read alike. */
l1
