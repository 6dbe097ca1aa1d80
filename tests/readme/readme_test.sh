#!/bin/sh
# Runs the commands of README.md so that the README cannot go stale.
#
#   readme_test.sh SOURCE_DIR BUILD_DIR QZ_BINARY
#
# Every fenced code block of the README must follow a mark line:
#   <!-- readme-test: run -->     a session: each "$ " line is a command, run
#                                 with sh in a scratch copy of examples/, and
#                                 the lines below it up to the next command are
#                                 exactly what it prints (standard output and
#                                 standard error; "^L" stands for a form feed);
#                                 it must exit with status 0.
#   <!-- readme-test: static -->  commands that take long or change the system;
#                                 each must be one this script knows (see
#                                 check_static), which says why it is not run
#                                 as it stands and checks what can be checked.
# In the scratch folder, qz on the PATH and build/release are the build under
# test, and HOME is a folder of its own, so nothing outside is touched.
set -u

src=${1:?usage: readme_test.sh SOURCE_DIR BUILD_DIR QZ_BINARY}
build=${2:?usage: readme_test.sh SOURCE_DIR BUILD_DIR QZ_BINARY}
qz=${3:?usage: readme_test.sh SOURCE_DIR BUILD_DIR QZ_BINARY}
readme=$src/README.md

work=$(mktemp -d "${TMPDIR:-/tmp}/qz-readme.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
scratch=$work/scratch
blocks=$work/blocks
mkdir -p "$scratch/bin" "$scratch/build" "$scratch/home" "$blocks"
cp -R "$src/examples" "$scratch/examples"
ln -s "$qz" "$scratch/bin/qz"
ln -s "$build" "$scratch/build/release"

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

# Cuts the README into blocks/run.N (a command), blocks/exp.N (its output)
# and blocks/static (one command a line), in README order; blocks/sessions
# lists "N LINE" for each command. Errors in the marks go to blocks/errors.
awk -v dir="$blocks" '
  function err(msg) { printf "README line %d: %s\n", NR, msg >> (dir "/errors") }
  /^<!-- readme-test: run -->$/    { mark = "run"; markline = NR; next }
  /^<!-- readme-test: static -->$/ { mark = "static"; markline = NR; next }
  /^<!-- readme-test/              { err("unknown mark: " $0); next }
  /^[ \t]*```/ {
    if (!inblock) {
      if (mark == "" || markline != NR - 1)
        err("a code block without a readme-test mark on the line before it")
      inblock = 1; kind = mark; mark = ""; cur = ""
    } else {
      inblock = 0
      if (cur != "") close(cur)
      if (kind == "run" && !seen) err("a run block without a command")
      seen = 0
    }
    next
  }
  !inblock { next }
  kind == "run" && substr($0, 1, 2) == "$ " {
    if (cur != "") close(cur)
    n++; seen = 1
    cmd = dir "/run." n
    print substr($0, 3) > cmd; close(cmd)
    cur = dir "/exp." n
    printf "" > cur
    print n, NR >> (dir "/sessions")
    next
  }
  kind == "run" {
    if (cur == "") { err("output before the first command of a block"); next }
    print > cur
    next
  }
  kind == "static" { print >> (dir "/static"); next }
  END { if (inblock) err("a code block that is never closed") }
' "$readme"

if [ -s "$blocks/errors" ]; then
  while IFS= read -r line; do fail "$line"; done < "$blocks/errors"
fi
[ -s "$blocks/sessions" ] || fail "README has no run block"
[ -s "$blocks/static" ] || fail "README has no static block"

ff=$(printf '\f')
run_in_scratch() {
  (cd "$scratch" && HOME="$scratch/home" PATH="$scratch/bin:$PATH" LC_ALL=C \
     sh -c "$1" < /dev/null)
}

# Sessions, in README order: later commands see the files earlier ones made.
if [ -s "$blocks/sessions" ]; then
  while read -r n line; do
    cmd=$(cat "$blocks/run.$n")
    run_in_scratch "$cmd" > "$work/raw" 2>&1
    status=$?
    sed "s/$ff/^L/g" "$work/raw" > "$work/act"
    if [ "$status" -ne 0 ]; then
      fail "README line $line: '$cmd' exited with status $status"
    fi
    if ! cmp -s "$work/act" "$blocks/exp.$n"; then
      fail "README line $line: '$cmd' prints something else (- README, + qz):"
      diff "$blocks/exp.$n" "$work/act" | sed 's/^/    /'
    fi
  done < "$blocks/sessions"
fi

# One entry for each command of a static block. The reason says why the
# command is not run as written; the checks say what is tested instead.
check_static() {
  case $1 in
    'cmake --workflow --preset release && build/release/qz -il examples/hello.c')
      # Reason: it builds and tests the whole project, this test included.
      (cd "$src" && cmake --workflow --list-presets < /dev/null 2>/dev/null) |
        grep -q '"release"' || fail "no workflow preset 'release'"
      # The qz half runs here: the bundled example must list cleanly.
      run_in_scratch 'build/release/qz -il examples/hello.c' > "$work/setup" 2>&1 ||
        fail "'build/release/qz -il examples/hello.c' exited with status $?"
      ! grep -q 'ERROR' "$work/setup" ||
        fail "'build/release/qz -il examples/hello.c' shows an error: $(grep ERROR "$work/setup")"
      ;;
    'scripts/check')
      # Reason: it builds four trees and runs every test, this one included.
      [ -x "$src/scripts/check" ] && sh -n "$src/scripts/check" ||
        fail "scripts/check is missing, not executable or does not parse"
      ;;
    'cmake --install build/release --prefix ~/.local')
      # Reason: none; it runs as written, into the scratch HOME.
      run_in_scratch "$1" > "$work/install" 2>&1 ||
        { fail "'$1' failed:"; sed 's/^/    /' "$work/install"; }
      for f in bin/qz share/man/man1/qz.1; do
        [ -f "$scratch/home/.local/$f" ] || fail "'$1' installs no $f"
      done
      ;;
    'man -l ~/.local/share/man/man1/qz.1')
      # Reason: its text depends on the versions of man and groff and on the
      # terminal width; the page must render without warnings.
      if command -v man > /dev/null; then
        (cd "$scratch" && HOME="$scratch/home" MANWIDTH=80 MANPAGER=cat \
           man --warnings -l "$scratch/home/.local/share/man/man1/qz.1") \
          > "$work/man.out" 2> "$work/man.err"
        [ -s "$work/man.err" ] &&
          { fail "the manual page renders with warnings:"; sed 's/^/    /' "$work/man.err"; }
        grep -q 'EXIT STATUS' "$work/man.out" ||
          fail "the rendered manual page has no EXIT STATUS section"
      else
        printf 'note: man is not installed; the manual page was not rendered\n'
      fi
      ;;
    '(cd build/release && cpack -G DEB)')
      # Reason: packaging takes a while and writes into the build folder.
      grep -q 'set(CPACK_GENERATOR "DEB")' "$build/CPackConfig.cmake" 2>/dev/null ||
        fail "the build folder has no CPack configuration for DEB"
      ;;
    'dpkg -i build/release/qz_*.deb')
      # Reason: it installs for the whole system, as root.
      grep -q 'set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")' "$build/CPackConfig.cmake" 2>/dev/null ||
        fail "the package is not named qz_VERSION_ARCH.deb"
      ;;
    'fuzz/run 600 4')
      # Reason: it builds with clang and fuzzes for ten minutes.
      [ -x "$src/fuzz/run" ] && bash -n "$src/fuzz/run" ||
        fail "fuzz/run is missing, not executable or does not parse"
      ;;
    'bench/run' | 'bench/run kernel')
      # Reason: it installs the tools it lacks and runs for many minutes.
      [ -x "$src/bench/run" ] && bash -n "$src/bench/run" ||
        fail "bench/run is missing, not executable or does not parse"
      ;;
    *)
      fail "the static command '$1' has no check in tests/readme/readme_test.sh"
      ;;
  esac
}

if [ -s "$blocks/static" ]; then
  while IFS= read -r cmd; do
    [ -n "$cmd" ] && check_static "$cmd"
  done < "$blocks/static"
fi

if [ "$failures" -ne 0 ]; then
  printf '%d failure(s) in README.md\n' "$failures"
  exit 1
fi
printf 'README.md: %s commands run, static commands checked\n' \
  "$(wc -l < "$blocks/sessions")"
