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
# In the scratch folder, qz and its companions on the PATH and build/release
# are the build under test, and HOME is a folder of its own, so nothing outside is touched.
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
# The companions are built next to qz.
for tool in qz-where qz-names qz-pdf qz-tags qz-html qz-index qz-serve; do
  [ -x "$(dirname "$qz")/$tool" ] && ln -s "$(dirname "$qz")/$tool" "$scratch/bin/$tool"
done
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

# qz-serve over an index of examples/hello.c, on a free port of 127.0.0.1:
# the address line it prints and the README's answer for count.
check_serve() {
  [ -x "$scratch/bin/qz-serve" ] || { fail "no qz-serve next to qz"; return; }
  mkdir -p "$work/serve" && cp -R "$src/examples" "$work/serve/examples"
  (cd "$work/serve" && "$scratch/bin/qz-index" examples/hello.c) || { fail "qz-index examples/hello.c failed"; return; }
  python3 - "$scratch/bin/qz-serve" "$work/serve" "$readme" <<'PY' || fail "qz-serve does not answer as the README says"
import re, subprocess, sys, urllib.request
serve, folder, readme = sys.argv[1:]
text = open(readme).read()
sample = re.search(r"the answer\nabove is \(on one line\):\n\n((?:    .*\n)+)", text).group(1)
want = "".join(line.strip() for line in sample.splitlines()) + "\n"
p = subprocess.Popen([serve, "--port=0"], cwd=folder, stdout=subprocess.PIPE, text=True)
try:
    line = p.stdout.readline()
    m = re.fullmatch(r"qz-serve: serving \.qz-index on http://127\.0\.0\.1:(\d+)/\n", line)
    assert m, line
    got = urllib.request.urlopen("http://127.0.0.1:%s/api/ident/count" % m.group(1), timeout=10).read().decode()
    assert got == want, (got, want)
finally:
    p.terminate()
    p.wait(timeout=10)
PY
}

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
    'apt-get install -y --no-install-recommends '*)
      # Reason: it installs for the whole system, as root. Every package that
      # .ci/run installs must be on the line, and each one is installed here.
      set -- ${1#apt-get install -y --no-install-recommends }
      for pkg in $(sed -n 's/.*need+=(\([^)]*\)).*/\1/p' "$src/.ci/run"); do
        case " $* " in
          *" $pkg "*) ;;
          *) fail "the apt-get line lacks $pkg, which .ci/run installs" ;;
        esac
      done
      for pkg in "$@"; do
        dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q ' installed$' ||
          printf 'note: %s, named in the apt-get line, is not installed here\n' "$pkg"
      done
      ;;
    'cmake -S . -B build/plain -DBUILD_TESTING=OFF && cmake --build build/plain')
      # Reason: a second build of the whole program. Its configure step runs,
      # with GoogleTest out of reach, so the build cannot come to need it.
      cmake -S "$src" -B "$work/plain" -DBUILD_TESTING=OFF \
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON < /dev/null > "$work/plain.log" 2>&1 ||
        { fail "configuring with -DBUILD_TESTING=OFF and no GoogleTest fails:"
          sed 's/^/    /' "$work/plain.log"; }
      ;;
    'lintian build/release/qz_*.deb')
      # Reason: it needs the package; the CTest test 'package' builds one in
      # a scratch folder and runs lintian on it.
      [ -f "$src/tests/package/package_test.sh" ] &&
        sh -n "$src/tests/package/package_test.sh" ||
        fail "tests/package/package_test.sh is missing or does not parse"
      # Sanitizer builds are not hardened, so they have no package test.
      grep -Eq '^QZ_(SANITIZE|TSAN):BOOL=ON$' "$build/CMakeCache.txt" ||
        (cd "$build" && ctest -N < /dev/null 2>/dev/null) | grep -q ': package$' ||
        fail "the build folder has no CTest test 'package'"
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
      # Each manual page comes with its program, the page compressed.
      for page in "$src"/man/*.1; do
        name=${page##*/}
        name=${name%.1}
        for f in bin/$name share/man/man1/$name.1.gz; do
          [ -f "$scratch/home/.local/$f" ] || fail "'$1' installs no $f"
        done
      done
      for f in copyright changelog.gz README.md.gz examples/hello.c; do
        [ -f "$scratch/home/.local/share/doc/qz/$f" ] ||
          fail "'$1' installs no share/doc/qz/$f"
      done
      ;;
    'man -l ~/.local/share/man/man1/qz.1.gz')
      # Reason: its text depends on the versions of man and groff and on the
      # terminal width; the page must render without warnings.
      if command -v man > /dev/null; then
        (cd "$scratch" && HOME="$scratch/home" MANWIDTH=80 MANPAGER=cat \
           man --warnings -l "$scratch/home/.local/share/man/man1/qz.1.gz") \
          > "$work/man.out" 2> "$work/man.err"
        [ -s "$work/man.err" ] &&
          { fail "the manual page renders with warnings:"; sed 's/^/    /' "$work/man.err"; }
        grep -q 'EXIT STATUS' "$work/man.out" ||
          fail "the rendered manual page has no EXIT STATUS section"
        # The companions' pages, installed beside it, must render cleanly too.
        for page in qz-where.1.gz qz-names.1.gz qz-pdf.1.gz; do
          (cd "$scratch" && MANWIDTH=80 MANPAGER=cat \
             man --warnings -l "$scratch/home/.local/share/man/man1/$page") \
            > /dev/null 2> "$work/man.err"
          [ -s "$work/man.err" ] &&
            { fail "the manual page $page renders with warnings:"; sed 's/^/    /' "$work/man.err"; }
        done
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
    'qz-serve' | 'curl -s http://127.0.0.1:8080/api/ident/count')
      # Reason: the server runs until stopped, on a port that may be taken.
      # It is started on a free port over an index of examples/hello.c, its
      # address line checked and the README's answer asked of it.
      [ "$1" = qz-serve ] && check_serve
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
