#!/bin/sh
# The layers check passes on src/ and fails on a copy with a fault planted:
# an include up the layers, a program including another, a cycle of three
# modules inside one folder, and a folder with no place in the layers.
#   layers_test.sh SOURCE_DIR SCRATCH_DIR
set -u
src=$1 scratch=$2/layers.$$
check="$src/scripts/layers"
fail() { echo "layers_test: $*"; rm -rf "$scratch"; exit 1; }
python3 "$check" "$src/src" >/dev/null || fail "the tree itself does not pass"

plant() {  # plant NAME FILE LINE EXPECTED: the check must fail naming EXPECTED
  rm -rf "$scratch" && mkdir -p "$scratch" && cp -R "$src/src" "$scratch/src" || fail "cannot copy"
  mkdir -p "$(dirname "$scratch/src/$2")"
  printf '%s\n' "$3" >>"$scratch/src/$2"
  out=$(python3 "$check" "$scratch/src") && fail "$1: passed"
  case $out in *"$4"*) ;; *) fail "$1: no '$4' in: $out" ;; esac
}
plant "up the layers" base/exit.cc '#include "run/run.h"' "base/exit -> run/run: against the layers"
plant "program to program" pdf/pdf.cc '#include "html/html.h"' "one program includes another"
rm -rf "$scratch" && mkdir -p "$scratch" && cp -R "$src/src" "$scratch/src"
printf '#include "xref/symbols.h"\n' >>"$scratch/src/xref/records.h"
out=$(python3 "$check" "$scratch/src") && fail "cycle: passed"
case $out in *"include each other: "*) ;; *) fail "cycle: $out" ;; esac
plant "unplaced folder" extra/extra.cc '#include "base/exit.h"' "the folder extra has no place"
rm -rf "$scratch"
echo "layers_test: 5 checks passed"
