/* Word l1, repeated in the l.h that lies outside inc. */
l1
