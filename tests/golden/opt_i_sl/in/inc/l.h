/* Word l1 here matches the header of that name outside inc. */
l1
