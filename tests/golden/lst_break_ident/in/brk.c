/* Long runs of blanks push alpha, beta and zz far to the right. */
first                                                           alpha beta
gamma                                                            zz
delta
