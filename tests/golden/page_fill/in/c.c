/* One word on one line is the whole text of this source. */
only
