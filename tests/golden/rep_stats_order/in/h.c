/* Uses main on the first and last lines, with every other name once between. */
main count
abyqr i
ca au bk
main
