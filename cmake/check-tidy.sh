#!/bin/sh
# Runs clang-tidy, with the checks of the tree's .clang-tidy, over every
# source under src/ that a configured build compiles, as that build compiles
# it (its compile_commands.json): a native build checks the POSIX half, a
# cross build with mingw-w64 the Win32 half and the shared sources as Windows
# sees them. Any finding fails. The files are checked in parallel.
# Usage: check-tidy.sh SOURCE_DIR BUILD_DIR [CLANG_TIDY]
#   By hand, after `cmake --preset default` (or win64):
#     sh cmake/check-tidy.sh . build
#     sh cmake/check-tidy.sh . build-win64
#   TIDY_JOBS sets how many files are checked at once (default: up to 6).
set -eu
top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
tool=${3:-clang-tidy}
db=$build/compile_commands.json
[ -f "$db" ] || { echo "no $db: configure the build first"; exit 1; }

# The sources of src/ in the database, one a line (CMake writes one
# "file" entry a line).
files=$(sed -n 's|^ *"file": *"\(.*\)",\{0,1\}$|\1|p' "$db" | grep "^$top/src/" | sort -u)
[ -n "$files" ] || { echo "no sources of $top/src in $db"; exit 1; }

# A cross compiler: clang-tidy parses for its target, with its C++ library's
# headers, which clang does not find by itself next to a mingw-w64 gcc.
extra=""
compiler=$(sed -n 's|^ *"command": *"\([^ ]*\) .*|\1|p' "$db" | head -n 1)
case "$compiler" in
  *mingw32*)
    target=$("$compiler" -dumpmachine)
    extra="--extra-arg=--target=$target"
    for dir in $(echo | "$compiler" -E -x c++ - -v 2>&1 |
                 sed -n '/search starts here/,/End of search/p' | grep '/c++'); do
      extra="$extra --extra-arg=-isystem$dir"
    done
    ;;
esac

jobs=${TIDY_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -le 6 ] || jobs=6
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
# shellcheck disable=SC2086 # $extra is a list of arguments
echo "$files" | tr '\n' '\0' |
  xargs -0 -n 2 -P "$jobs" "$tool" -p "$build" --quiet $extra >"$out" 2>&1 || status=$?
# clang's count of the warnings it hid (those of system headers) is noise.
grep -v 'warnings\{0,1\} generated\.$' "$out" || true
count=$(echo "$files" | wc -l)
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems in the $count sources of src/ in $build"
  exit 1
fi
echo "clang-tidy: $count sources of src/ in $build, no findings"
