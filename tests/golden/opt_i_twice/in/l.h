/* Word l1, repeated in the l.h that lies under inc. */
l1
