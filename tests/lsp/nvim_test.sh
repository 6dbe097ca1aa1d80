#!/bin/sh
# Neovim's own client, headless, against qz-lsp on a small indexed tree.
#   nvim_test.sh QZ_LSP QZ_INDEX WORK
# Exits 77 (skipped) without nvim; the whole run is bounded in time.
set -eu
lsp=$1 index=$2 work=$3
command -v nvim >/dev/null 2>&1 || { echo "no nvim: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf '#define LIMIT \\\n  (3 + 4)\nint twice(int v);\nstruct pair { int a; int b; };\n' > util.h
printf '#include "util.h"\nint twice(int v) { return 2 * v; }\n' > util.c
printf '#include "util.h"\nint main(void)\n{\n    /* \303\251 */ return twice(LIMIT);\n}\n' > main.c
"$index" util.h util.c main.c
QZ_LSP=$lsp QZ_ROOT=$work HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work \
  timeout 60 nvim --headless --clean -n -c "luafile $here/nvim_test.lua" </dev/null
