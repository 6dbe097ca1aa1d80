#!/bin/sh
# Builds the Debian package from a finished build and checks it as a
# distribution would: lintian shows no error, warning or info tag, the package
# holds every program with its compressed manual page, the README and the
# examples, and the commands of each manual's EXAMPLES section run from the
# installed documentation folder.
#
#   package_test.sh SOURCE_DIR BUILD_DIR CPACK
#
# Exits 77 (skipped) when lintian or dpkg-deb is missing.
set -u

src=${1:?usage: package_test.sh SOURCE_DIR BUILD_DIR CPACK}
build=${2:?usage: package_test.sh SOURCE_DIR BUILD_DIR CPACK}
cpack=${3:?usage: package_test.sh SOURCE_DIR BUILD_DIR CPACK}

for tool in lintian dpkg-deb man; do
  if ! command -v "$tool" > /dev/null; then
    printf 'SKIP: %s is not installed, so the package is not checked\n' "$tool"
    printf '(apt-get install -y --no-install-recommends lintian man-db)\n'
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qz-package.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

# CPack stages and packs inside the scratch folder, so the build folder and
# a package built there by hand are left alone.
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" \
     > "$work/cpack.log" 2>&1; then
  sed 's/^/    /' "$work/cpack.log"
  fail "cpack could not build the package"
  exit 1
fi
set -- "$work"/pkg/qz_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { fail "cpack made no single qz_*.deb"; exit 1; }
deb=$1
printf 'package: %s\n' "${deb##*/}"

# An error, a warning or an info tag fails the test; a tag that cannot
# apply is overridden in packaging/lintian-overrides, with the reason.
lintian --info --display-info --fail-on error,warning,info "$deb" \
  > "$work/lintian.out" 2> "$work/lintian.err"
status=$?
grep -v '^running with root privileges' "$work/lintian.err" >> "$work/lintian.out"
# lintian reads every run of letters in a program as a word, machine code
# too ("wTH)" from an instruction's bytes, taken for "with"). A word that
# stands nowhere in the sources or the manual pages is such noise and is
# dropped; a misspelling in a message is in the sources, so it stays.
noise=0
: > "$work/lintian.kept"
while IFS= read -r line; do
  case $line in
    [EWI]": qz: spelling-error-in-binary "*)
      word=${line#*spelling-error-in-binary }
      word=${word%% *}
      if ! grep -rqiwF -- "$word" "$src/src" "$src/man"; then
        noise=$((noise + 1))
        printf '    lintian (machine code, ignored): %s\n' "$line"
        continue
      fi
      ;;
  esac
  printf '%s\n' "$line" >> "$work/lintian.kept"
done < "$work/lintian.out"
if [ -s "$work/lintian.kept" ]; then
  sed 's/^/    lintian: /' "$work/lintian.kept"
fi
if grep -q '^[EWI]: ' "$work/lintian.kept"; then
  fail "lintian finds errors, warnings or info tags (status $status)"
elif [ "$status" -ne 0 ] && [ "$noise" -eq 0 ]; then
  fail "lintian failed (status $status)"
fi

root=$work/root
dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb cannot unpack the package"; exit 1; }
doc=$root/usr/share/doc/qz
for f in README.md.gz copyright changelog.gz examples/hello.c examples/greet.h; do
  [ -f "$doc/$f" ] || fail "the package has no /usr/share/doc/qz/$f"
done

# Every manual page of the source tree ships compressed, with its program,
# and renders without warnings. A page whose EXAMPLES say that they run in
# /usr/share/doc/qz (qz's own do) gets them run there: each .EX ... .EE
# block is one shell session, with roff escapes turned back into the
# characters a reader types; the other pages show runs on real projects.
mkdir -p "$work/home"
for page in "$src"/man/*.1; do
  name=${page##*/}
  name=${name%.1}
  man_gz=$root/usr/share/man/man1/$name.1.gz
  [ -x "$root/usr/bin/$name" ] || fail "the package has no program /usr/bin/$name"
  [ -f "$man_gz" ] || { fail "the package has no /usr/share/man/man1/$name.1.gz"; continue; }
  MANWIDTH=80 MANPAGER=cat man --warnings -l "$man_gz" \
    > "$work/man.out" 2> "$work/man.err"
  if [ -s "$work/man.err" ]; then
    fail "the manual page $name.1 renders with warnings:"
    sed 's/^/    /' "$work/man.err"
  fi

  gzip -dc "$man_gz" | awk -v dir="$work" -v name="$name" '
    /^\.SH / { inside = ($0 ~ /^\.SH "?EXAMPLES"?$/); next }
    !inside { next }
    /cd \/usr\/share\/doc\/qz/ { printf "" > (dir "/runs." name) }
    /^\.EX/ { n++; file = dir "/ex." name "." n; printf "" > file; inblock = 1; next }
    /^\.EE/ { inblock = 0; close(file); next }
    inblock {
      gsub(/\\-/, "-"); gsub(/\\\(aq/, "\047"); gsub(/\\e/, "\\"); gsub(/\\&/, "")
      print >> file
    }'
  if [ ! -f "$work/runs.$name" ]; then
    [ "$name" != qz ] ||
      fail "the EXAMPLES of qz.1 no longer say that they run in /usr/share/doc/qz"
    continue
  fi
  set -- "$work"/ex."$name".*
  [ -f "$1" ] || { fail "the EXAMPLES of $name.1 hold no command"; continue; }
  (cd "$doc" && find . | sort) > "$work/doc.before"
  for ex in "$@"; do
    (cd "$doc" && HOME="$work/home" PATH="$root/usr/bin:$PATH" LC_ALL=C \
       sh -e "$ex" < /dev/null) > "$work/ex.out" 2>&1
    status=$?
    if [ "$status" -ne 0 ]; then
      fail "an example of $name.1 exits with status $status:"
      sed 's/^/    $ /' "$ex"
      tail -n 5 "$work/ex.out" | sed 's/^/    /'
    fi
  done
  (cd "$doc" && find . | sort) > "$work/doc.after"
  cmp -s "$work/doc.before" "$work/doc.after" ||
    fail "the EXAMPLES of $name.1 write into the documentation folder"
done

if [ "$failures" -ne 0 ]; then
  printf '%d failure(s) in the package\n' "$failures"
  exit 1
fi
printf 'package clean: lintian, contents, manual pages and their EXAMPLES\n'
