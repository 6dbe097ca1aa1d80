/* Word d, in a file whose name starts like a switch. */
d
