# Shared by bench/run and bench/checksum: where things live, the tools that
# are installed when missing, the Release build of qz and the inputs.
#
# Everything made here goes under bench/work/ (ignored by git):
#   linux-source-6.1/   the unpacked Linux 6.1 tree
#   generated/          the generated input (gen_input.py)
#   names/NAME.names    one Names file per input, paths relative to its root
#   out/                list files and peer databases written by the runs
#   results/            hyperfine JSON, /usr/bin/time reports, the tables

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "$BENCH_DIR/.." && pwd)
WORK=${QZ_BENCH_WORK:-$BENCH_DIR/work}
# QZ_SOURCE builds another source tree, e.g. an export of an older commit.
QZ_SOURCE=${QZ_SOURCE:-$REPO_DIR}
QZ_BUILD=${QZ_BUILD:-$REPO_DIR/build-bench}
QZ=$QZ_BUILD/qz
LINUX_TARBALL=/usr/src/linux-source-6.1.tar.xz
LINUX_DIR=$WORK/linux-source-6.1
GEN_DIR=$WORK/generated
NAMES_DIR=$WORK/names
OUT_DIR=$WORK/out
RESULTS_DIR=$WORK/results

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

# Installs the Debian packages that provide the missing commands.
# Arguments are pairs: command package.
APT_UPDATED=
need_commands() {
  local missing=()
  while [ $# -ge 2 ]; do
    command -v "$1" >/dev/null 2>&1 || missing+=("$2")
    shift 2
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  if [ -z "$APT_UPDATED" ]; then
    apt-get update -qq || die "apt-get update failed"
    APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null ||
    die "apt-get install ${missing[*]} failed"
}

need_tarball() {
  [ -f "$LINUX_TARBALL" ] && return 0
  say "installing linux-source-6.1"
  if [ -z "$APT_UPDATED" ]; then
    apt-get update -qq || die "apt-get update failed"
    APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq linux-source-6.1 >/dev/null ||
    die "apt-get install linux-source-6.1 failed"
  [ -f "$LINUX_TARBALL" ] || die "$LINUX_TARBALL not found after install"
}

build_qz() {
  need_commands cmake cmake g++ g++
  say "building qz (Release) from $QZ_SOURCE in $QZ_BUILD"
  # Only qz itself: the tests and their GoogleTest are not needed here.
  cmake -S "$QZ_SOURCE" -B "$QZ_BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null ||
    die "cmake configure failed"
  cmake --build "$QZ_BUILD" --target qz -j"$(nproc)" >/dev/null || die "build of qz failed"
  [ -x "$QZ" ] || die "no qz at $QZ"
}

unpack_linux() {
  [ -f "$LINUX_DIR/.unpacked" ] && return 0
  need_tarball
  need_commands xz xz-utils
  say "unpacking $LINUX_TARBALL into $WORK"
  mkdir -p "$WORK"
  rm -rf "$LINUX_DIR"
  tar -C "$WORK" -xJf "$LINUX_TARBALL" || die "unpacking failed"
  [ -d "$LINUX_DIR" ] || die "the tarball did not hold linux-source-6.1/"
  touch "$LINUX_DIR/.unpacked"
}

# Names files hold one path a line relative to the input's root, sorted
# bytewise so every run and every machine sees the same order.
find_sources() { # dir...
  find "$@" -type f \( -name '*.c' -o -name '*.h' \) | sed 's|^\./||' | LC_ALL=C sort
}

prepare_kernel() {
  unpack_linux
  mkdir -p "$NAMES_DIR"
  [ -s "$NAMES_DIR/kernel.names" ] && return 0
  (cd "$LINUX_DIR" && find_sources kernel) >"$NAMES_DIR/kernel.names.tmp"
  mv "$NAMES_DIR/kernel.names.tmp" "$NAMES_DIR/kernel.names"
}

# qz-names of this repository (not of QZ_SOURCE, which may predate it), in a
# build folder of its own.
QZ_NAMES_BUILD=${QZ_NAMES_BUILD:-$REPO_DIR/build-bench-names}
QZ_NAMES=$QZ_NAMES_BUILD/qz-names
build_qz_names() {
  need_commands cmake cmake g++ g++
  cmake -S "$REPO_DIR" -B "$QZ_NAMES_BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null ||
    die "cmake configure failed"
  cmake --build "$QZ_NAMES_BUILD" --target qz-names -j"$(nproc)" >/dev/null || die "build of qz-names failed"
  [ -x "$QZ_NAMES" ] || die "no qz-names at $QZ_NAMES"
}

prepare_tree() {
  unpack_linux
  mkdir -p "$NAMES_DIR"
  build_qz_names
  if [ ! -s "$NAMES_DIR/tree.names" ] || [ "$NAMES_DIR/tree.names" -ot "$QZ_NAMES" ]; then
    # Files with an #include that ends qz's run (a computed include) are
    # left out for every command; qz-names finds them with qz's scanner and
    # names each, with its line, in tree.excluded.
    (cd "$LINUX_DIR" && "$QZ_NAMES" .) >"$NAMES_DIR/tree.names.tmp" 2>"$NAMES_DIR/tree.excluded" ||
      die "qz-names failed: $(cat "$NAMES_DIR/tree.excluded")"
    mv "$NAMES_DIR/tree.names.tmp" "$NAMES_DIR/tree.names"
    rm -f "$NAMES_DIR/tree2.names"
  fi
  # The linear-cost check: the same tree named twice in one Names file.
  if [ ! -s "$NAMES_DIR/tree2.names" ]; then
    cat "$NAMES_DIR/tree.names" "$NAMES_DIR/tree.names" >"$NAMES_DIR/tree2.names"
  fi
}

prepare_generated() {
  need_commands python3 python3
  mkdir -p "$NAMES_DIR"
  # Made again only when the generator changes.
  local stamp
  stamp=$(sha256sum "$BENCH_DIR/gen_input.py" | cut -c1-16)
  if [ "$(cat "$GEN_DIR/.stamp" 2>/dev/null)" != "$stamp" ]; then
    say "generating 1,000,000 identifiers and 10,000,000 references in $GEN_DIR"
    rm -rf "$GEN_DIR"
    mkdir -p "$GEN_DIR"
    python3 "$BENCH_DIR/gen_input.py" "$GEN_DIR" || die "generator failed"
    echo "$stamp" >"$GEN_DIR/.stamp"
  fi
  (cd "$GEN_DIR" && find_sources .) >"$NAMES_DIR/generated.names"
}

# The folder that the paths of an input's Names file are relative to.
input_root() {
  case $1 in
    kernel | tree | tree2) echo "$LINUX_DIR" ;;
    generated) echo "$GEN_DIR" ;;
    *) die "unknown input $1" ;;
  esac
}

prepare_input() {
  case $1 in
    kernel) prepare_kernel ;;
    tree | tree2) prepare_tree ;;
    generated) prepare_generated ;;
    *) die "unknown input $1" ;;
  esac
}
