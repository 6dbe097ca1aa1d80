/* Two short lines, enough to tell a first from a last. */
one
two
