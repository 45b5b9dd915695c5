#!/bin/sh
# Runs fuzz targets for as long as one likes, all at once, each in the
# background with its output in a file.
#
#   fuzz/run.sh [seconds] [target...]
#
# seconds: how long each target runs (default 600); targets: any of cmdline,
# path, readers, unicode (default all). The targets must be built first
# (cmake --preset fuzz && cmake --build --preset fuzz). Each target reads its
# committed seed corpus and grows a scratch corpus in the build tree; logs go
# to build-fuzz/fuzz/logs/<target>.log, crashing inputs to
# build-fuzz/fuzz/artifacts/. The script waits for every target and prints
# the last status line of each. Extra libFuzzer options can be given in
# FUZZ_FLAGS (for example FUZZ_FLAGS="-fork=4").
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${TORNAVEL_FUZZ_BUILD:-$here/../build-fuzz}/fuzz
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-cmdline path readers unicode}

mkdir -p "$build/logs" "$build/artifacts"
pids=""
for t in $targets; do
    exe="$build/fuzz_$t"
    [ -x "$exe" ] || { echo "missing $exe: build the fuzz preset first" >&2; exit 2; }
    mkdir -p "$build/corpus/$t"
    # shellcheck disable=SC2086
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${FUZZ_FLAGS:-} \
        -artifact_prefix="$build/artifacts/$t-" \
        "$build/corpus/$t" "$here/corpus/$t" >"$build/logs/$t.log" 2>&1 &
    pids="$pids $!"
done
status=0
for p in $pids; do wait "$p" || status=1; done
for t in $targets; do
    log="$build/logs/$t.log"
    printf '%-8s %s\n' "$t" "$(grep -E '^#[0-9]+' "$log" | tail -1)"
    grep -E '^stat::number_of_executed_units|==[0-9]+==ERROR|^SUMMARY|check failed' "$log" | head -5
done
exit $status
