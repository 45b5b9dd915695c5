#!/bin/sh
# Fails when a C or C++ source of the tree differs from the layout that its
# .clang-format asks for. The files are the tracked ones (git ls-files), or,
# outside a git checkout, every source under src/, tests/, fuzz/ and bench/.
# Usage: check-format.sh SOURCE_DIR [CLANG_FORMAT]
set -eu
top=$1
tool=${2:-clang-format}
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h' '*.c')
else
  files=$(find src tests fuzz bench -name '*.cpp' -o -name '*.h' -o -name '*.c')
fi
[ -n "$files" ] || { echo "no sources found under $top"; exit 1; }
# --dry-run --Werror prints each place that differs and exits non-zero.
echo "$files" | tr '\n' '\0' | xargs -0 "$tool" --dry-run --Werror
echo "$(echo "$files" | wc -l) files match .clang-format"
