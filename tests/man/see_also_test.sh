#!/bin/sh
# Every program that is installed has its manual page, and the SEE ALSO of
# each page names every other program of the package, so a reader of one
# page finds the rest; the README's Install section names them all too.
#   see_also_test.sh SOURCE_DIR PROGRAM...
set -u
src=$1
shift
faults=0
fault() { echo "see_also_test: $*"; faults=$((faults + 1)); }
for page in "$@"; do
  file=$src/man/$page.1
  [ -f "$file" ] || { fault "no manual page man/$page.1"; continue; }
  see=$(sed -n '/^\.SH SEE ALSO/,/^\.SH /p' "$file" | sed 's/\\-/-/g')
  for other in "$@"; do
    [ "$other" = "$page" ] && continue
    printf '%s\n' "$see" | grep -q "^\.BR $other (1)" || fault "man/$page.1: SEE ALSO does not name $other"
  done
  sed -n '/^## Install/,/^## Package/p' "$src/README.md" | grep -q "\`$page\`" ||
    fault "README's Install section does not name $page"
done
[ "$faults" -eq 0 ] || exit 1
echo "see_also_test: $# pages name each other"
