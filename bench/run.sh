#!/bin/bash
# Benchmark: tornavel against a C program that does per file exactly what it
# does, against the floor the operating system sets, and against what a
# sysop would use otherwise, on the same generated event files.
#
#     bench/run.sh [--runs N] [--dd-runs N] [--pairs N] [--pairs-10000 N]
#                  [--markdown FILE] [--chart FILE] [--keep] [--no-hyperfine]
#                  [--no-strace] [--no-callgrind]
#
# Sets of 1, 100 and 10,000 event files (copies of samples/event.fd, 320
# bytes each, header 40 80 2A 06 00 00 01) are patched to 22:30 by
#   tornavel       the built program, all files in one run; it prints its line per file
#   same-lock C    bench/samelock.c: per file the same system calls as tornavel
#                  (open, fstat as root, the held fcntl lock, flock, read 7, the header
#                  check, seek, one line written to standard output, write 7,
#                  close), nothing else
#   C floor        bench/floor.c: open, read 7, seek, write 7, close per file, nothing else
#   dd loop        bench/ddloop.sh: printf of the two bytes into
#                  dd conv=notrunc seek=3 bs=1 count=2, once per file, in a shell loop
# Standard output goes to /dev/null for every tool. Every run gets fresh
# copies of the files. Reported per size: the median wall time (hyperfine,
# or repeated runs timed with date +%s%N when hyperfine is missing), its
# ratio to tornavel's, the peak resident memory (/usr/bin/time -v); per
# file: system calls (strace -c -f) and user-space instructions (valgrind
# --tool=callgrind), each the difference between two sizes divided by the
# difference in files. The wall-time targets compare tornavel with the
# same-lock program in pairs of runs made turn about (bench/pairs.c), on one
# file and on 10,000: the median of the pairs' ratios, which a change of the
# machine's load during the benchmark moves far less than a ratio of
# medians. Then the targets, each met or missed, and the figures shown for
# information (the floor, the dd loop, peak memory).
#
# --markdown FILE writes the whole performance page (docs/performance.md),
# every figure in it from this run, and two charts beside it: FILE with .svg
# for .md (or --chart FILE), the wall time of each tool at 1, 100 and 10,000
# files on a logarithmic scale; and the same name with -ratio before .svg,
# the wall time of tornavel, the same-lock program and the floor relative to
# the same-lock program's, on a linear scale with the target's limit drawn
# in, where the differences the targets are about can be seen.
#
# The program is built in build/ with the default preset when needed; set
# TORNAVEL=/path/to/tornavel to measure another build. BENCH_DIR=dir puts the
# generated files there instead of a fresh temporary directory.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH=$ROOT/bench

RUNS=10          # timed runs per tool and size, in two rounds
DD_RUNS=3        # timed runs of the dd loop on 10,000 files (about 35 s each)
MEM_RUNS=11      # runs measured for peak memory (3 on 10,000 files, one of the dd loop there)
PAIRS_1=201      # pairs of runs turn about, tornavel and the same-lock program, on one file
PAIRS_10000=15   # the same on 10,000 files
MARKDOWN=
CHART=
KEEP=0
DO_HYPERFINE=1
DO_STRACE=1
DO_CALLGRIND=1
CHECK=1
SIZES=(1 100 10000)
TOOLS=(tornavel samelock floor dd)
declare -A LABEL=([tornavel]="tornavel" [samelock]="same-lock C" [floor]="C floor" [dd]="dd loop")
HOUR=22
MINUTE=30

usage() {
    sed -n '2,/^$/{s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
    exit "${1:-0}"
}

ARGS="$*"
while [ $# -gt 0 ]; do
    case $1 in
        --runs) RUNS=$2; shift 2 ;;
        --dd-runs) DD_RUNS=$2; shift 2 ;;
        --pairs) PAIRS_1=$2; shift 2 ;;
        --pairs-10000) PAIRS_10000=$2; shift 2 ;;
        --markdown) MARKDOWN=$2; shift 2 ;;
        --chart) CHART=$2; shift 2 ;;
        --keep) KEEP=1; shift ;;
        --no-hyperfine) DO_HYPERFINE=0; shift ;;
        --no-strace) DO_STRACE=0; shift ;;
        --no-callgrind) DO_CALLGRIND=0; shift ;;
        --no-check) CHECK=0; shift ;;   # for trying the script itself on a program that does nothing
        -h|--help) usage 0 ;;
        *) echo "run.sh: unknown argument: $1" >&2; usage 2 >&2 ;;
    esac
done
case $MARKDOWN in ''|/*) ;; *) MARKDOWN=$PWD/$MARKDOWN ;; esac
if [ -n "$MARKDOWN" ] && [ -z "$CHART" ]; then CHART=${MARKDOWN%.md}.svg; fi
case $CHART in ''|/*) ;; *) CHART=$PWD/$CHART ;; esac
if [ -n "$CHART" ] && [ "$CHART" = "$MARKDOWN" ]; then
    echo "run.sh: the chart would overwrite the page; give --chart FILE" >&2; exit 2
fi

say() { printf '[%4ds] %s\n' "$SECONDS" "$*" >&2; }
die() { say "run.sh: $*"; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }

for t in cc dd bash awk; do
    have "$t" || die "$t is needed (apt-get install build-essential coreutils gawk)"
done
HAVE_HYPERFINE=0; [ "$DO_HYPERFINE" = 1 ] && have hyperfine && HAVE_HYPERFINE=1
TIME_V=/usr/bin/time
HAVE_TIME=0; [ -x "$TIME_V" ] && "$TIME_V" -v true >/dev/null 2>&1 && HAVE_TIME=1
HAVE_STRACE=0
if [ "$DO_STRACE" = 1 ] && have strace && strace -f -o /dev/null true >/dev/null 2>&1; then HAVE_STRACE=1; fi
HAVE_CALLGRIND=0
if [ "$DO_CALLGRIND" = 1 ] && have valgrind &&
   valgrind --tool=callgrind --callgrind-out-file=/dev/null true >/dev/null 2>&1; then HAVE_CALLGRIND=1; fi
NOTES=()
[ "$HAVE_HYPERFINE" = 1 ] || NOTES+=("without hyperfine (apt-get install hyperfine), wall times are medians of runs timed with date +%s%N, fork and exec of the timing shell included")
[ "$HAVE_TIME" = 1 ] || NOTES+=("/usr/bin/time not found (apt-get install time): no peak memory")
[ "$DO_STRACE" = 0 ] || [ "$HAVE_STRACE" = 1 ] || NOTES+=("strace missing or ptrace not permitted: no system-call counts")
[ "$DO_CALLGRIND" = 0 ] || [ "$HAVE_CALLGRIND" = 1 ] || NOTES+=("valgrind missing: no instruction counts")

# --- the program ------------------------------------------------------------
TORNAVEL_GIVEN=${TORNAVEL:-}
if [ -z "${TORNAVEL:-}" ]; then
    TORNAVEL=$ROOT/build/tornavel
    say "== building tornavel (cmake --preset default && cmake --build --preset default --target tornavel)"
    (
        cd "$ROOT"
        if [ ! -f build/CMakeCache.txt ]; then
            # Without GoogleTest the program still builds; the tests are not needed here.
            cmake --preset default >&2 || cmake --preset default -DBUILD_TESTING=OFF >&2
        fi
        cmake --build --preset default --target tornavel >&2
    ) || die "the build failed"
fi
[ -x "$TORNAVEL" ] || die "no program at $TORNAVEL"
case $TORNAVEL in /*) ;; *) TORNAVEL=$PWD/$TORNAVEL ;; esac

# --- the files --------------------------------------------------------------
if [ -n "${BENCH_DIR:-}" ]; then
    W=$BENCH_DIR; mkdir -p "$W"; KEEP=1
else
    W=$(mktemp -d "${TMPDIR:-/tmp}/tornavel-bench.XXXXXX")
fi
cleanup() { if [ "$KEEP" = 0 ]; then rm -rf "$W"; else say "files kept in $W"; fi; }
trap cleanup EXIT
say "== files in $W"

cc -O2 -o "$W/floor" "$BENCH/floor.c" || die "cannot compile bench/floor.c"
cc -O2 -o "$W/samelock" "$BENCH/samelock.c" || die "cannot compile bench/samelock.c"
cc -O2 -o "$W/pairs" "$BENCH/pairs.c" || die "cannot compile bench/pairs.c"

# One event file as a printf format of octal escapes, so that the copies are
# written by the shell itself, without a process per file.
octal_format() { od -An -v -to1 "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//; s/ /\\/g; s/^/\\/'; }
SAMPLE=$ROOT/samples/event.fd
[ -f "$SAMPLE" ] || die "missing $SAMPLE"
FORMAT=$(octal_format "$SAMPLE")
case $FORMAT in '\100\200\052\006\000\000\001'*) ;; *) die "$SAMPLE does not have the event file header" ;; esac
# The same file after the patch: bytes 3 and 4 hold the new time.
printf '%s' "${FORMAT:0:12}" > "$W/expected.fmt"
printf '\\%03o\\%03o' "$HOUR" "$MINUTE" >> "$W/expected.fmt"
printf '%s' "${FORMAT:20}" >> "$W/expected.fmt"
printf "$(cat "$W/expected.fmt")" > "$W/expected.fd"

for n in "${SIZES[@]}"; do
    mkdir -p "$W/master/$n" "$W/work/$n"
    : > "$W/names.$n"
    for ((i = 1; i <= n; i++)); do
        printf -v name 'e%05d.fd' "$i"
        printf "$FORMAT" > "$W/master/$n/$name"
        printf '%s\n' "$name" >> "$W/names.$n"
    done
done
cat > "$W/refresh.sh" <<'EOF'
#!/bin/bash
# refresh.sh WORK MASTER: WORK holds fresh copies of the files of MASTER, and nothing else.
find "$1" -mindepth 1 -delete && cp -p "$2"/* "$1"/
EOF
refresh() { bash "$W/refresh.sh" "$W/work/$1" "$W/master/$1"; }

# CMD: the command line of one tool on the files of one size, run in its work directory.
command_of() {
    local tool=$1 n=$2
    local -a names
    mapfile -t names < "$W/names.$n"
    case $tool in
        tornavel) CMD=("$TORNAVEL" "$HOUR:$MINUTE") ;;
        samelock) CMD=("$W/samelock" "$HOUR" "$MINUTE") ;;
        floor)    CMD=("$W/floor" "$HOUR" "$MINUTE") ;;
        dd)       CMD=(bash "$BENCH/ddloop.sh" "$HOUR" "$MINUTE") ;;
    esac
    CMD+=("${names[@]}")
}

in_work() { local n=$1; shift; (cd "$W/work/$n" && "$@"); }

# --- does each tool change every file, and only bytes 3 and 4? ---------------
# tornavel and the same-lock program must also print the same lines.
if [ "$CHECK" = 1 ]; then
    say "== checking the result of every tool"
    for tool in "${TOOLS[@]}"; do
        for n in 1 100; do
            refresh "$n"
            command_of "$tool" "$n"
            rc=0; in_work "$n" "${CMD[@]}" >"$W/out.$tool.$n" 2>/dev/null </dev/null || rc=$?
            [ "$rc" = 0 ] || die "${LABEL[$tool]} exited with $rc on $n files"
            while read -r name; do
                cmp -s "$W/expected.fd" "$W/work/$n/$name" ||
                    die "${LABEL[$tool]} did not set $name to $HOUR:$MINUTE correctly"
            done < "$W/names.$n"
        done
    done
    for n in 1 100; do
        cmp -s "$W/out.tornavel.$n" "$W/out.samelock.$n" ||
            die "tornavel and the same-lock program print different lines on $n files (see $W/out.*)"
    done
fi

# --- wall time ----------------------------------------------------------------
declare -A WALL MEM SYS INS
median() { sort -g | awk '{v[NR]=$1} END {if (NR == 0) exit 1; print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# Each prints the time of every timed run, in seconds, one a line.
time_hyperfine() {   # tool n runs warmup
    local tool=$1 n=$2 runs=$3 warmup=$4 json=$W/hf.$1.$2.json
    local line prepare
    command_of "$tool" "$n"
    # hyperfine -N splits its command lines as a shell would, without a shell.
    printf -v line '%q ' "${CMD[@]}"
    printf -v prepare '%q ' bash "$W/refresh.sh" "$W/work/$n" "$W/master/$n"
    in_work "$n" hyperfine -N --runs "$runs" --warmup "$warmup" --output=null --prepare "$prepare" \
        --command-name "$tool-$n" --export-json "$json" "$line" >> "$W/hyperfine.log" 2>&1 ||
        die "hyperfine failed for ${LABEL[$tool]} on $n files (see $W/hyperfine.log)"
    # The "times" array of the one result, one number a line in hyperfine's JSON.
    awk '/"times": *\[/ {inside = 1; next} inside && /\]/ {inside = 0} inside {gsub(/[ ,]/, ""); if ($0 != "") print}' "$json" |
        grep . || die "no times in $json"
}

time_loop() {        # tool n runs warmup
    local tool=$1 n=$2 runs=$3 warmup=$4 r t0 t1
    command_of "$tool" "$n"
    for ((r = 0; r < warmup + runs; r++)); do
        refresh "$n"
        t0=$(date +%s%N)
        in_work "$n" "${CMD[@]}" >/dev/null 2>&1 </dev/null
        t1=$(date +%s%N)
        [ "$r" -lt "$warmup" ] || echo $(( t1 - t0 ))
    done | awk '{printf "%.9f\n", $1 / 1e9}'
}

# The runs of each tool are split into two rounds, the tools taking turns, so
# that a change in the machine's load during the benchmark falls on all of
# them alike. The dd loop on 10,000 files runs in the first round only.
ROUNDS=2
for n in "${SIZES[@]}"; do
    rm -f "$W"/times.*
    for ((round = 1; round <= ROUNDS; round++)); do
        for tool in "${TOOLS[@]}"; do
            runs=$(( (RUNS + ROUNDS - 1) / ROUNDS )); warmup=1
            if [ "$tool" = dd ] && [ "$n" -ge 10000 ]; then
                [ "$round" = 1 ] || continue
                runs=$DD_RUNS; warmup=0
            fi
            say "== wall time: ${LABEL[$tool]}, $n files, round $round, $runs runs"
            if [ "$HAVE_HYPERFINE" = 1 ]; then
                time_hyperfine "$tool" "$n" "$runs" "$warmup" >> "$W/times.$tool"
            else
                time_loop "$tool" "$n" "$runs" "$warmup" >> "$W/times.$tool"
            fi
        done
    done
    for tool in "${TOOLS[@]}"; do WALL[$tool,$n]=$(median < "$W/times.$tool"); done
done

# --- tornavel and the same-lock program turn about ------------------------------
# Pairs of runs, one of each tool a moment apart, the order turned about from
# pair to pair (bench/pairs.c, fork and exec as hyperfine -N does, fresh
# copies before every run). Each pair gives the ratio of its two times; the
# median of these ratios is the figure of the wall-time targets, with the
# middle half of them (from the lower to the upper quartile) shown beside it.
declare -A PAIR_RATIO PAIR_LOW PAIR_HIGH PAIR_COUNT
quantile() {   # quantile Q: the Q-quantile (0 to 1) of the numbers on standard input
    sort -g | awk -v q="$1" '{v[NR]=$1} END {if (NR == 0) exit 1; i = q * (NR - 1) + 1; lo = int(i); f = i - lo
                                            print (lo >= NR) ? v[NR] : v[lo] + f * (v[lo + 1] - v[lo])}'
}
for n in 1 10000; do
    pairs=$PAIRS_1; [ "$n" = 1 ] || pairs=$PAIRS_10000
    say "== turn about: tornavel and the same-lock C, $n files, $pairs pairs"
    command_of tornavel "$n"; A=("${CMD[@]}")
    command_of samelock "$n"; B=("${CMD[@]}")
    prepare=$(printf '%q ' bash "$W/refresh.sh" "$W/work/$n" "$W/master/$n")
    "$W/pairs" "$pairs" 2 "$W/work/$n" "$prepare" -- "${A[@]}" -- "${B[@]}" > "$W/pairs.$n" ||
        die "a run of the pairs on $n files failed"
    awk '$2 > 0 {printf "%.6f\n", $1 / $2}' "$W/pairs.$n" > "$W/ratios.$n"
    PAIR_COUNT[$n]=$(wc -l < "$W/ratios.$n")
    [ "${PAIR_COUNT[$n]}" -gt 0 ] || die "no pairs on $n files"
    PAIR_RATIO[$n]=$(quantile 0.5 < "$W/ratios.$n" | awk '{printf "%.3f", $1}')
    PAIR_LOW[$n]=$(quantile 0.25 < "$W/ratios.$n" | awk '{printf "%.3f", $1}')
    PAIR_HIGH[$n]=$(quantile 0.75 < "$W/ratios.$n" | awk '{printf "%.3f", $1}')
done
# How loaded the machine was while the pairs ran: the load averages after.
LOAD=$(awk '{print $1 ", " $2 ", " $3}' /proc/loadavg 2>/dev/null || echo unknown)

# --- peak memory ----------------------------------------------------------------
# The resident set of so small a program moves by some 200 KiB from run to run:
# the kernel maps the C library's pages around each one touched, as far as it
# finds them in the page cache, and that varies. So each figure is the median
# of several runs, and the runs of the tools alternate, so that every tool
# meets the same state of the cache. On one file, one dd process alone is
# measured with them: the comparison for tornavel's one-file run.
max_rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
if [ "$HAVE_TIME" = 1 ]; then
    printf "$(printf '\\%03o\\%03o' "$HOUR" "$MINUTE")" > "$W/twobytes"
    for n in "${SIZES[@]}"; do
        runs=$MEM_RUNS; [ "$n" -lt 10000 ] || runs=3
        say "== peak memory: $n files, $runs runs of each tool (one of the dd loop on 10,000)"
        tools=("${TOOLS[@]}"); [ "$n" != 1 ] || tools+=(ddone)
        rm -f "$W"/mem.*
        for ((r = 0; r < runs; r++)); do
            for tool in "${tools[@]}"; do
                if [ "$tool" = dd ] && [ "$n" -ge 10000 ] && [ "$r" -gt 0 ]; then continue; fi
                refresh "$n"
                if [ "$tool" = ddone ]; then
                    CMD=(dd if="$W/twobytes" of=e00001.fd conv=notrunc seek=3 bs=1 count=2 status=none)
                else
                    command_of "$tool" "$n"
                fi
                in_work "$n" "$TIME_V" -v -o "$W/time.out" "${CMD[@]}" >/dev/null 2>&1 </dev/null
                max_rss "$W/time.out" >> "$W/mem.$tool"
            done
        done
        for tool in "${tools[@]}"; do MEM[$tool,$n]=$(median < "$W/mem.$tool"); done
        if [ "$n" = 1 ]; then
            MEM_LOW=$(sort -n "$W/mem.tornavel" | head -1)
            MEM_HIGH=$(sort -n "$W/mem.tornavel" | tail -1)
            MEM_DD_LOW=$(sort -n "$W/mem.ddone" | head -1)
            MEM_DD_HIGH=$(sort -n "$W/mem.ddone" | tail -1)
        fi
    done
    MEM_DD_ALONE=${MEM[ddone,1]}
fi

small_sizes_for() { if [ "$1" = dd ]; then echo 1 100; else echo "${SIZES[@]}"; fi; }

# --- system calls ---------------------------------------------------------------
strace_calls() {     # the "total" line of strace -c: % time, seconds, usecs/call, calls, [errors], total
    awk '$NF == "total" {print $4}' "$1"
}
# Like callgrind, strace slows the dd loop's process start-ups a lot (some two
# minutes for 10,000 files), so that loop is counted on 1 and 100 files only.
TRACE=
if [ "$HAVE_STRACE" = 1 ]; then
    for tool in "${TOOLS[@]}"; do
        for n in $(small_sizes_for "$tool"); do
            say "== system calls: ${LABEL[$tool]}, $n files"
            refresh "$n"
            command_of "$tool" "$n"
            in_work "$n" strace -f -c -o "$W/strace.out" "${CMD[@]}" >/dev/null 2>&1 </dev/null
            SYS[$tool,$n]=$(strace_calls "$W/strace.out")
        done
    done
    # The calls tornavel makes for one file: from the open of the first file
    # to the close of its handle.
    refresh 100
    command_of tornavel 100
    in_work 100 strace -o "$W/trace.out" "${CMD[@]:0:4}" >/dev/null 2>&1 </dev/null || true
    TRACE=$(awk -v dir="$W/work/100/" '
        !on && /^open(at)?\(/ && index($0, "e00001.fd") {
            on = 1; fd = $NF }
        on { line = $0; while ((i = index(line, dir)) > 0) line = substr(line, 1, i - 1) "…/" substr(line, i + length(dir))
             print line
             if ($0 ~ ("^close\\(" fd "\\)")) exit }' "$W/trace.out")
fi

# --- instructions ---------------------------------------------------------------
# Callgrind runs the dd loop's processes some fifty times slower, about 0.4 s
# for each dd, so that loop is counted on 1 and 100 files only.
if [ "$HAVE_CALLGRIND" = 1 ]; then
    for tool in "${TOOLS[@]}"; do
        for n in $(small_sizes_for "$tool"); do
            say "== instructions: ${LABEL[$tool]}, $n files"
            refresh "$n"
            command_of "$tool" "$n"
            rm -rf "$W/cg"; mkdir "$W/cg"
            in_work "$n" valgrind --tool=callgrind --trace-children=yes \
                --callgrind-out-file="$W/cg/cg.%p" "${CMD[@]}" >/dev/null 2>"$W/callgrind.log" </dev/null
            INS[$tool,$n]=$(cat "$W"/cg/cg.* | awk '/^(summary|totals):/ {if ($1 == "totals:") t += $2; else s += $2}
                                                  END {print (t > 0) ? t : s}')
        done
    done
fi

# --- figures ----------------------------------------------------------------------
# per_file a b na nb: (b - a) / (nb - na), or empty when a figure is missing
per_file() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" -v na="$3" -v nb="$4" 'BEGIN {printf "%.2f", (b - a) / (nb - na)}'; }
whole() { [ -n "$1" ] && awk -v a="$1" 'BEGIN {printf "%.0f", a}'; }
files() { awk -v n="$1" 'BEGIN {s = sprintf("%d", n); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); print s (n == 1 ? " file" : " files")}'; }
fmt_time() { awk -v s="$1" 'BEGIN {
    if (s >= 1) printf "%.2f s", s; else if (s >= 1e-3) printf "%.2f ms", s * 1e3; else printf "%.0f us", s * 1e6 }'; }
fmt_us() { awk -v s="$1" 'BEGIN {if (s >= 1e-3) printf "%.2f ms", s * 1e3; else printf "%.2f us", s * 1e6}'; }
# Two significant digits, for the prose: "0.91 ms", "0.12 s", "12 µs".
about() { awk -v s="$1" 'BEGIN {
    if (s >= 0.1) printf "%.2g s", s; else if (s >= 1e-4) printf "%.2g ms", s * 1e3; else printf "%.2g µs", s * 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
kib() { [ -n "$1" ] && printf '%s KiB' "$1" || printf -- '-'; }
num() { [ -n "$1" ] && printf '%s' "$1" || printf -- '-'; }

# The per-file step of each count: from 1 to 100 files and from 100 to 10,000.
declare -A SYS_A SYS_B INS_A INS_B
for tool in "${TOOLS[@]}"; do
    SYS_A[$tool]=$(per_file "${SYS[$tool,1]:-}" "${SYS[$tool,100]:-}" 1 100 || true)
    SYS_B[$tool]=$(per_file "${SYS[$tool,100]:-}" "${SYS[$tool,10000]:-}" 100 10000 || true)
    INS_A[$tool]=$(per_file "${INS[$tool,1]:-}" "${INS[$tool,100]:-}" 1 100 || true)
    INS_B[$tool]=$(per_file "${INS[$tool,100]:-}" "${INS[$tool,10000]:-}" 100 10000 || true)
done

# Tables are built as rows of |-separated cells, printed aligned to stdout
# and as they are to the markdown file.
declare -A TABLE_MD
table_begin() { TABLE_KEY=$1; TABLE_TITLE=$2; TABLE_ROWS=("$3"); }
table_row() { TABLE_ROWS+=("$1"); }
table_end() {
    printf '\n%s\n\n' "$TABLE_TITLE"
    printf '%s\n' "${TABLE_ROWS[@]}" | awk -F'|' '
        { for (i = 1; i <= NF; i++) { c[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } if (NF > nf) nf = NF }
        END { for (r = 1; r <= NR; r++) { line = ""
                  for (i = 1; i <= nf; i++) line = line sprintf(i == 1 ? "%-*s" : "  %*s", w[i], c[r, i])
                  print line
                  if (r == 1) { line = ""; for (i = 1; i <= nf; i++) { s = sprintf("%*s", w[i], ""); gsub(/ /, "-", s); line = line (i == 1 ? "" : "  ") s } print line } } }'
    local md="### $TABLE_TITLE"$'\n\n' r first=1
    for r in "${TABLE_ROWS[@]}"; do
        md+="| ${r//|/ | } |"$'\n'
        if [ "$first" = 1 ]; then md+="|$(printf '%s' "$r" | awk -F'|' '{for (i = 1; i <= NF; i++) printf (i == 1 ? " :--- |" : " ---: |")}')"$'\n'; first=0; fi
    done
    TABLE_MD[$TABLE_KEY]=$md
}

for n in "${SIZES[@]}"; do
    table_begin "size$n" "$(files "$n")" "tool|wall time (median)|per file|time / tornavel|peak memory"
    for tool in "${TOOLS[@]}"; do
        w=${WALL[$tool,$n]}
        table_row "${LABEL[$tool]}|$(fmt_time "$w")|$(fmt_us "$(awk -v w="$w" -v n="$n" 'BEGIN {print w / n}')")|$(ratio "$w" "${WALL[tornavel,$n]}")|$(kib "${MEM[$tool,$n]:-}")"
    done
    table_end
done

table_begin perfile "Per file: system calls and instructions" \
    "tool|system calls, 1 to 100|system calls, 100 to 10,000|instructions, 1 to 100|instructions, 100 to 10,000"
for tool in "${TOOLS[@]}"; do
    table_row "${LABEL[$tool]}|$(num "${SYS_A[$tool]}")|$(num "${SYS_B[$tool]}")|$(num "$(whole "${INS_A[$tool]}")")|$(num "$(whole "${INS_B[$tool]}")")"
done
table_end
say ""

# --- targets ------------------------------------------------------------------------
MISSED=0
TARGETS=0
MISSED_NAMES=()
target_row() {   # description, measured, limit, verdict (1 met, 0 missed, empty not measured)
    local verdict
    case $4 in
        1) verdict=met; TARGETS=$((TARGETS + 1)) ;;
        0) verdict=MISSED; TARGETS=$((TARGETS + 1)); MISSED=$((MISSED + 1)); MISSED_NAMES+=("$1") ;;
        *) verdict="not measured" ;;
    esac
    table_row "$1|$2|$3|$verdict"
}
test_le() { [ -n "$1" ] && [ -n "$2" ] || return 0; awk -v a="$1" -v b="$2" 'BEGIN {print (a <= b) ? 1 : 0}'; }

# The targets. Wall time against the same-lock program is the median of the
# pairs' ratios, on 10,000 files and on one; instructions per file are the
# difference from 100 to 10,000 files, exact. The floor, the dd loop, peak
# memory and the flatness of the cost per file are shown for information.
t=${WALL[tornavel,10000]}
R_SAMELOCK=${PAIR_RATIO[10000]}
R_ONE=${PAIR_RATIO[1]}
R_FLOOR=$(ratio "$t" "${WALL[floor,10000]}")
R_DD=$(ratio "${WALL[dd,10000]}" "$t")
R_INS=$([ -n "${INS_B[tornavel]}" ] && [ -n "${INS_B[samelock]}" ] &&
        awk -v a="${INS_B[tornavel]}" -v b="${INS_B[samelock]}" 'BEGIN {printf "%.3f", a / b}' || true)
# Per file: open, the test for other programs' record locks, the sharing
# lock, read, seek, write, close; as root the test for a read-only file; and
# the change message.
if [ "$(id -u)" = 0 ]; then SYS_LIMIT=9; SYS_WHY="7, one more as root, one for the message"
else SYS_LIMIT=8; SYS_WHY="7, one for the message"; fi
pairs_of() { printf 'median of %s pairs; middle half %s to %s' "${PAIR_COUNT[$1]}" "${PAIR_LOW[$1]}" "${PAIR_HIGH[$1]}"; }
table_begin targets "Targets" "target|measured|limit|result"
target_row "system calls per event file (100 to 10,000 files)" "$(num "${SYS_B[tornavel]}")" \
    "at most $SYS_LIMIT ($SYS_WHY)" "$(test_le "${SYS_B[tornavel]}" "$SYS_LIMIT")"
target_row "wall time at 10,000 files against the same-lock program" \
    "${R_SAMELOCK} times ($(pairs_of 10000))" "at most 1.05 times" "$(test_le "$R_SAMELOCK" 1.05)"
target_row "wall time of a one-file run against the same-lock program" \
    "${R_ONE} times ($(pairs_of 1))" "at most 1.07 times" "$(test_le "$R_ONE" 1.07)"
target_row "user-space instructions per file (100 to 10,000 files) against the same-lock program" \
    "$(num "$R_INS") times ($(num "$(whole "${INS_B[tornavel]}")") against $(num "$(whole "${INS_B[samelock]}")"))" \
    "at most 1.4 times" "$(test_le "$R_INS" 1.4)"
table_end

table_begin info "For information" "figure|measured|compared with"
table_row "wall time at 10,000 files against the C floor|${R_FLOOR} times|the least the system lets any program do"
table_row "wall time at 10,000 files against the dd loop|${R_DD} times faster|a dd per file in a shell loop"
table_row "peak memory of a one-file run|$(kib "${MEM[tornavel,1]:-}")|one dd on the same machine: $(kib "${MEM_DD_ALONE:-}")"
# Flat: a file costs no more among 10,000 than among the first 100.
table_row "instructions per file, 1 to 100 and 100 to 10,000 files|$(num "$(whole "${INS_A[tornavel]}")"), $(num "$(whole "${INS_B[tornavel]}")")|flat when the two are alike"
table_row "system calls per file, 1 to 100 and 100 to 10,000 files|$(num "${SYS_A[tornavel]}"), $(num "${SYS_B[tornavel]}")|flat when the two are alike"
STEP=$(awk -v a="${WALL[tornavel,100]}" -v b="$t" 'BEGIN {printf "%.9f", (b - a) / 9900}')
whole=$(awk -v a="${WALL[tornavel,100]}" 'BEGIN {printf "%.9f", a / 100}')
table_row "wall time per file, 100 to 10,000 files|$(fmt_us "$STEP")|the 100-file run's per file, start-up included: $(fmt_us "$whole")"
table_end

if [ "$HAVE_STRACE" = 1 ]; then
    NOTES+=("system calls are those strace -c -f counts, all processes of a run summed; for the dd loop on 1 and 100 files only, since strace slows the start of each of its processes many times over")
fi
if [ "$HAVE_CALLGRIND" = 1 ]; then
    NOTES+=("instructions are user-space instructions that callgrind counts, all processes of a run summed; for the dd loop on 1 and 100 files only, since callgrind slows each of its processes even more")
fi
if [ "$HAVE_TIME" = 1 ]; then
    NOTES+=("peak memory is the median of $MEM_RUNS runs (3 on 10,000 files, one of the dd loop there), the tools taking turns, of the largest resident set of any one process of the run (for the dd loop: the shell running the loop, or a dd); one dd alone on one file: $(kib "$MEM_DD_ALONE")")
fi
NOTES+=("file names are relative (e00001.fd ...), given in the directory that holds them; the files are copies of samples/event.fd, 320 bytes each; tornavel and the same-lock program print the same line per file (with the absolute path), to /dev/null")
if [ "$(id -u)" = 0 ]; then
    NOTES+=("run as root: the same-lock program makes its fstat per file (the read-only test that root needs)")
else
    NOTES+=("run as an ordinary user: the same-lock program makes no fstat (the read-only test is root's only)")
fi
printf '\nNotes:\n'
printf -- '- %s\n' "${NOTES[@]}"

# --- the chart --------------------------------------------------------------------
# An SVG bar chart of the median wall times: one group of bars per size, one
# bar per tool, on a logarithmic scale of whole decades.
write_chart() {
    local n tool
    for n in "${SIZES[@]}"; do
        for tool in "${TOOLS[@]}"; do
            printf '%s\t%s\t%s\n' "$(files "$n")" "${LABEL[$tool]}" "${WALL[$tool,$n]}"
        done
    done | awk -F'\t' '
        function log10(x) { return log(x) / log(10) }
        function floor_(x) { return (x == int(x) || x > 0) ? int(x) : int(x) - 1 }
        function ceil_(x) { return (x == int(x) || x < 0) ? int(x) : int(x) + 1 }
        function decade(e) {
            if (e < -3) return (10 ^ (e + 6)) " µs"
            if (e < 0) return (10 ^ (e + 3)) " ms"
            return (10 ^ e) " s" }
        function fmt(s) {
            if (s >= 1) return sprintf("%.3g s", s)
            if (s >= 1e-3) return sprintf("%.3g ms", s * 1e3)
            return sprintf("%.3g µs", s * 1e6) }
        function y(v) { return top + ph * (hi - log10(v)) / (hi - lo) }
        {
            if (!($1 in gi)) { gi[$1] = ++ng; gname[ng] = $1 }
            if (!($2 in ti)) { ti[$2] = ++nt; tname[nt] = $2 }
            val[gi[$1], ti[$2]] = $3
            if (min == "" || $3 < min) min = $3
            if ($3 > max) max = $3
        }
        END {
            split("#1f77b4 #ff7f0e #2ca02c #d62728 #9467bd #8c564b", colour, " ")
            W = 760; H = 440; left = 76; right = 16; top = 70; bottom = 46
            pw = W - left - right; ph = H - top - bottom
            lo = floor_(log10(min) + 1e-9); hi = ceil_(log10(max) - 1e-9); if (hi <= lo) hi = lo + 1
            printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n", W, H, W, H
            printf "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", W, H
            printf "<text x=\"%d\" y=\"22\" font-size=\"15\" font-weight=\"bold\">Wall time per run (median), logarithmic scale</text>\n", left
            for (k = 1; k <= nt; k++) {
                lx = left + (k - 1) * 150
                printf "<rect x=\"%d\" y=\"36\" width=\"12\" height=\"12\" fill=\"%s\"/>", lx, colour[k]
                printf "<text x=\"%d\" y=\"46\">%s</text>\n", lx + 17, tname[k]
            }
            for (e = lo; e <= hi; e++) {
                gy = y(10 ^ e)
                printf "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ccc\"/>", left, W - right, gy, gy
                printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", left - 6, gy + 4, decade(e)
            }
            gw = pw / ng; bw = gw * 0.8 / nt
            for (g = 1; g <= ng; g++) {
                x0 = left + (g - 1) * gw + gw * 0.1
                for (k = 1; k <= nt; k++) {
                    if (!((g, k) in val)) continue
                    v = val[g, k]; by = y(v); bx = x0 + (k - 1) * bw
                    printf "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%s, %s: %s</title></rect>", bx + 1, by, bw - 2, top + ph - by, colour[k], tname[k], gname[g], fmt(v)
                    printf "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\">%s</text>\n", bx + bw / 2, by - 4, fmt(v)
                }
                printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", left + (g - 0.5) * gw, top + ph + 20, gname[g]
            }
            printf "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", left, W - right, top + ph, top + ph
            printf "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", left, left, top, top + ph
            printf "</svg>\n"
        }' > "$1"
}
# An SVG bar chart of each tool's median wall time divided by the same-lock
# program's at the same size, on a linear scale, with the limit of the
# target at 10,000 files (1.05) as a dashed line. The dd loop, tens to
# hundreds of times slower, would flatten every other bar; its ratios are
# given in a line of text instead.
write_ratio_chart() {
    local n tool
    for n in "${SIZES[@]}"; do
        for tool in "${TOOLS[@]}"; do
            printf '%s\t%s\t%s\n' "$(files "$n")" "${LABEL[$tool]}" \
                "$(awk -v a="${WALL[$tool,$n]}" -v b="${WALL[samelock,$n]}" 'BEGIN {printf "%.4f", a / b}')"
        done
    done | awk -F'\t' -v dd="${LABEL[dd]}" -v limit=1.05 '
        function y(v) { return top + ph * (hi - v) / hi }
        {
            if ($2 == dd) { ddtext = ddtext (ddtext == "" ? "" : ", ") sprintf("%.0f", $3) " at " $1; next }
            if (!($1 in gi)) { gi[$1] = ++ng; gname[ng] = $1 }
            if (!($2 in ti)) { ti[$2] = ++nt; tname[nt] = $2 }
            val[gi[$1], ti[$2]] = $3
            if ($3 > max) max = $3
        }
        END {
            split("#1f77b4 #ff7f0e #2ca02c #d62728 #9467bd #8c564b", colour, " ")
            W = 760; H = 460; left = 56; right = 16; top = 70; bottom = 66
            pw = W - left - right; ph = H - top - bottom
            if (max < limit) max = limit
            hi = int(max * 1.08 * 4 + 0.999) / 4
            printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n", W, H, W, H
            printf "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", W, H
            printf "<text x=\"%d\" y=\"22\" font-size=\"15\" font-weight=\"bold\">Wall time relative to the same-lock program (median), linear scale</text>\n", left
            for (k = 1; k <= nt; k++) {
                lx = left + (k - 1) * 150
                printf "<rect x=\"%d\" y=\"36\" width=\"12\" height=\"12\" fill=\"%s\"/>", lx, colour[k]
                printf "<text x=\"%d\" y=\"46\">%s</text>\n", lx + 17, tname[k]
            }
            for (v = 0; v <= hi + 1e-9; v += 0.25) {
                gy = y(v)
                printf "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ccc\"/>", left, W - right, gy, gy
                printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.2f</text>\n", left - 6, gy + 4, v
            }
            gw = pw / ng; bw = gw * 0.8 / nt
            for (g = 1; g <= ng; g++) {
                x0 = left + (g - 1) * gw + gw * 0.1
                for (k = 1; k <= nt; k++) {
                    if (!((g, k) in val)) continue
                    v = val[g, k]; by = y(v); bx = x0 + (k - 1) * bw
                    printf "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%s, %s: %.2f</title></rect>", bx + 1, by, bw - 2, top + ph - by, colour[k], tname[k], gname[g], v
                    printf "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\">%.2f</text>\n", bx + bw / 2, by - 4, v
                }
                printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", left + (g - 0.5) * gw, top + ph + 20, gname[g]
            }
            ly = y(limit)
            printf "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#d62728\" stroke-dasharray=\"6 4\"/>", left, W - right, ly, ly
            printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\" fill=\"#d62728\">limit for tornavel at 10,000 files: %.2f</text>\n", W - right - 4, ly - 5, limit
            printf "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", left, W - right, top + ph, top + ph
            printf "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", left, left, top, top + ph
            if (ddtext != "") printf "<text x=\"%d\" y=\"%d\">%s, off the scale: %s</text>\n", left, H - 12, dd, ddtext
            printf "</svg>\n"
        }' > "$1"
}
RATIO_CHART=
if [ -n "$CHART" ]; then
    mkdir -p "$(dirname "$CHART")"
    write_chart "$CHART"
    say "chart written to $CHART"
    RATIO_CHART=${CHART%.svg}-ratio.svg
    write_ratio_chart "$RATIO_CHART"
    say "chart written to $RATIO_CHART"
fi

# --- the page -----------------------------------------------------------------------
write_page() {
    local machine cxx build_type commit date command
    commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
    date=$(date -u +%Y-%m-%d)
    command="${BENCH_DIR:+BENCH_DIR=$BENCH_DIR }${TORNAVEL_GIVEN:+TORNAVEL=$TORNAVEL_GIVEN }bench/run.sh${ARGS:+ $ARGS}"
    cxx=$(awk -F= '/^CMAKE_CXX_COMPILER:/ {print $2}' "$ROOT/build/CMakeCache.txt" 2>/dev/null || true)
    build_type=$(awk -F= '/^CMAKE_BUILD_TYPE:/ {print $2}' "$ROOT/build/CMakeCache.txt" 2>/dev/null || echo unknown)
    local one=${WALL[tornavel,1]} many=${WALL[tornavel,10000]}
    printf '# Performance\n\n'
    printf 'A run of tornavel on one event file takes about %s, start and end of the\n' "$(about "$one")"
    printf 'program included; a run on 10,000 files about %s, some %s per file.\n\n' \
        "$(about "$many")" "$(about "$(awk -v w="$many" 'BEGIN {print w / 10000}')")"
    printf 'Every figure on this page, in the text as in the tables, comes from one run\n'
    printf 'of `%s` (%s, tornavel at commit %s); the same command\n' "$command" "$date" "$commit"
    printf 'writes the page and its charts anew.\n\n'

    printf '## How it is measured\n\n'
    printf '`bench/run.sh` measures tornavel side by side with programs that do the\n'
    printf 'same job, on the same generated event files: 1, 100 and 10,000 copies of\n'
    printf '`samples/event.fd` (320 bytes, header `40 80 2A 06 00 00 01`), fresh copies\n'
    printf 'for every run, all set to 22:30:\n\n'
    printf -- '- **tornavel**: the release build, all files in one run; it prints its line\n'
    printf '  per file, as a sysop runs it;\n'
    printf -- '- **same-lock C**: `bench/samelock.c`, which makes per file exactly the system\n'
    printf '  calls that tornavel makes on Linux (the open, as root the read-only test,\n'
    printf '  the held `fcntl` lock on the whole file, the `flock`, the read, the header check,\n'
    printf '  the seek, the one line written to standard output, the write and the\n'
    printf '  close) and nothing of its run-time layer: the fair comparison;\n'
    printf -- '- **C floor**: `bench/floor.c`, which only opens, reads 7 bytes, seeks,\n'
    printf '  writes 7 bytes and closes per file, without checks, lock or messages: the\n'
    printf '  least the operating system lets any program do;\n'
    printf -- '- **dd loop**: `bench/ddloop.sh`, `printf` of the two bytes into\n'
    printf '  `dd conv=notrunc seek=3 bs=1 count=2` once per file, the usual shell answer.\n\n'
    printf 'Standard output goes to `/dev/null` for every tool. Wall times are medians of\n'
    printf '%s runs%s, in two rounds with the tools taking turns (%s runs for the dd\n' "$RUNS" \
        "$([ "$HAVE_HYPERFINE" = 1 ] && printf ' timed by hyperfine' || printf ' timed with date +%%s%%N')" "$DD_RUNS"
    printf 'loop on 10,000 files), each run on fresh copies. Peak memory is\n'
    printf '`/usr/bin/time -v`'"'"'s maximum resident set size, the median of %s runs with\n' "$MEM_RUNS"
    printf 'the tools taking turns (3 on 10,000 files). System calls (`strace -c -f`)\n'
    printf 'and user-space instructions (`valgrind --tool=callgrind`) per file are the\n'
    printf 'difference between two sizes divided by the difference in files, so that\n'
    printf 'start-up drops out; "1 to 100" and "100 to 10,000" side by side show whether\n'
    printf 'the cost per file stays flat.\n\n'
    printf 'The wall-time targets compare tornavel with the same-lock program in pairs\n'
    printf 'of runs made turn about (`bench/pairs.c`: fork and exec, fresh copies before\n'
    printf 'every run, the order of the two turned about from one pair to the next):\n'
    printf '%s pairs on one file and %s on 10,000. Each pair gives the ratio of its two\n' \
        "${PAIR_COUNT[1]}" "${PAIR_COUNT[10000]}"
    printf 'times, and the figure is the median of these ratios, which a change of the\n'
    printf 'load of a shared machine during the benchmark moves far less than it moves\n'
    printf 'a ratio of two medians taken at other moments. The load averages after the\n'
    printf 'pairs: %s.\n\n' "$LOAD"

    printf '## Figures\n\n'
    if [ -n "$CHART" ]; then
        printf '![Wall time per run of each tool at 1, 100 and 10,000 files, logarithmic scale](%s)\n\n' \
            "$(basename "$CHART")"
        printf 'On the logarithmic scale the dd loop sets the range, and the three\n'
        printf 'programs that do the work in one process look alike. The same times\n'
        printf 'relative to the same-lock program'"'"'s, on a linear scale, show the\n'
        printf 'differences the targets are about (the dashed line is the limit for\n'
        printf 'tornavel at 10,000 files):\n\n'
        printf '![Wall time of tornavel, the same-lock program and the floor relative to the same-lock program at 1, 100 and 10,000 files, linear scale](%s)\n\n' \
            "$(basename "$RATIO_CHART")"
    fi
    printf '%s\n' "${TABLE_MD[size1]}" "${TABLE_MD[size100]}" "${TABLE_MD[size10000]}" "${TABLE_MD[perfile]}"

    printf '## Targets\n\n'
    if [ "$MISSED" = 0 ]; then
        printf 'All %s targets that were measured are met.\n\n' "$TARGETS"
    else
        printf '%s of the %s targets that were measured are met; missed: %s.\n\n' \
            "$((TARGETS - MISSED))" "$TARGETS" "$(IFS=';'; printf '%s' "${MISSED_NAMES[*]}" | sed 's/;/; /g')"
    fi
    printf 'At 10,000 files tornavel takes %s times the time of the same-lock program,\n' "$R_SAMELOCK"
    printf 'on one file %s times, by the pairs of runs turn about; its own user-space\n' "$R_ONE"
    printf 'work per file is %s times the same-lock program'"'"'s. It takes %s times the time\n' \
        "$(num "$R_INS")" "$R_FLOOR"
    printf 'of the floor at 10,000 files and is %s times faster than the dd loop.\n\n' "$R_DD"
    printf 'The targets compare tornavel with the program that makes the same system\n'
    printf 'calls per file, the fair comparison; the floor, the dd loop, peak memory and\n'
    printf 'the flatness of the cost per file are shown for information.\n\n'
    printf '%s\n' "${TABLE_MD[targets]}"
    printf '%s\n' "${TABLE_MD[info]}"
    printf 'A wall-time ratio still moves by a per cent or two from one run of the\n'
    printf 'benchmark to the next on a machine that other work shares; the middle half\n'
    printf 'of the pairs'"'"' ratios shows how far they spread in this one. The counts of\n'
    printf 'system calls and instructions are exact and do not vary.\n\n'

    if [ -n "${SYS_B[tornavel]}" ]; then
        printf '## Where a file'"'"'s time goes\n\n'
        printf 'tornavel makes %s system calls per file, the same-lock program %s, the\n' \
            "${SYS_B[tornavel]}" "$(num "${SYS_B[samelock]}")"
        printf 'floor %s. These are the calls of one file of the 100-file run (strace; the\n' "$(num "${SYS_B[floor]}")"
        printf 'work directory shortened to …):\n\n'
        printf '%s\n' "$TRACE" | sed 's/^/    /'
        printf '\n'
        if [ -n "${INS_B[tornavel]}" ]; then
            printf 'Its own user-space work is about %s instructions per file (callgrind),\n' "$(whole "${INS_B[tornavel]}")"
            printf 'against %s for the same-lock program and %s for the floor: the file object\n' \
                "$(whole "${INS_B[samelock]}")" "$(whole "${INS_B[floor]}")"
            printf 'with its path texts and its buffer, the full-path resolution and the\n'
            printf 'formatting of the line. Everything else is the kernel'"'"'s.\n\n'
        fi
    fi

    if [ "$HAVE_TIME" = 1 ]; then
        printf '## Peak memory\n\n'
        printf 'A one-file run resides in %s, one `dd` alone in %s on the same\n' "$(kib "${MEM[tornavel,1]}")" "$(kib "$MEM_DD_ALONE")"
        printf 'machine (the medians of the runs taking turns); at 10,000 files tornavel\n'
        printf 'needs %s. The floor, which is little more than the C library and the\n' "$(kib "${MEM[tornavel,10000]}")"
        printf 'dynamic loader, resides in %s; the rest of\n' "$(kib "${MEM[floor,1]}")"
        printf 'tornavel'"'"'s figure is its own code and data, with the C++ run-time linked in.\n'
        printf 'The figure of so small a program moves from run to run (the kernel maps the\n'
        printf 'C library'"'"'s pages around each one touched, as far as it finds them in the\n'
        printf 'page cache): the %s one-file runs of tornavel here took from %s to %s,\n' "$MEM_RUNS" "$(kib "$MEM_LOW")" "$(kib "$MEM_HIGH")"
        printf 'those of one dd from %s to %s, hence the medians.\n\n' "$(kib "$MEM_DD_LOW")" "$(kib "$MEM_DD_HIGH")"
    fi

    printf '## Machine\n\n'
    printf -- '- CPU: %s, %s logical processors (nproc)\n' \
        "$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || uname -m)" "$(nproc)"
    printf -- '- kernel: %s\n' "$(uname -srm)"
    printf -- '- file system of the event files: %s\n' \
        "$(findmnt -n -o FSTYPE -T "$W" 2>/dev/null || stat -f -c %T "$W" 2>/dev/null || echo unknown)"
    printf -- '- tornavel compiler: %s (%s build)\n' "$("${cxx:-c++}" --version | head -1)" "$build_type"
    printf -- '- same-lock and floor compiler: %s, -O2\n' "$(cc --version | head -1)"
    printf -- '- %s; bash %s\n' "$(dd --version | head -1)" "${BASH_VERSION}"
    printf -- '- tools: %s; %s; %s; %s\n\n' \
        "$( [ "$HAVE_HYPERFINE" = 1 ] && hyperfine --version || echo 'no hyperfine')" \
        "$( [ "$HAVE_STRACE" = 1 ] && strace -V | head -1 | sed 's/ -- version//' || echo 'no strace')" \
        "$( [ "$HAVE_CALLGRIND" = 1 ] && valgrind --version || echo 'no valgrind')" \
        "$( [ "$HAVE_TIME" = 1 ] && echo 'GNU time' || echo 'no /usr/bin/time')"

    printf '## Notes\n\n'
    printf -- '- %s\n' "${NOTES[@]}"
}
if [ -n "$MARKDOWN" ]; then
    mkdir -p "$(dirname "$MARKDOWN")"
    write_page > "$MARKDOWN"
    say "markdown written to $MARKDOWN"
fi

[ "$MISSED" = 0 ] || say "run.sh: $MISSED target(s) missed"
exit 0
