#!/bin/bash
# Benchmark: tornavel against the floor the operating system sets and against
# what a sysop would use otherwise, on the same generated event files.
#
#     bench/run.sh [--runs N] [--dd-runs N] [--markdown FILE] [--keep]
#                  [--no-hyperfine] [--no-strace] [--no-callgrind]
#
# Sets of 1, 100 and 10,000 event files (copies of samples/event.fd, 320
# bytes each, header 40 80 2A 06 00 00 01) are patched to 22:30 by
#   tornavel       the built program, all files in one run, -q, output to /dev/null
#   C floor        bench/floor.c: open, read 7, seek, write 7, close per file, nothing else
#   Python script  bench/patch.py: the same header check, one process for all files
#   dd loop        bench/ddloop.sh: printf of the two bytes into
#                  dd conv=notrunc seek=3 bs=1 count=2, once per file, in a shell loop
# Every run gets fresh copies of the files. Reported per size: the median wall
# time (hyperfine, or repeated runs timed with date +%s%N when hyperfine is
# missing), its ratio to tornavel's, the peak resident memory (/usr/bin/time
# -v); per file: system calls (strace -c -f) and user-space instructions
# (valgrind --tool=callgrind), each the difference between two sizes divided
# by the difference in files. Then the targets, each met or missed.
#
# The program is built in build/ with the default preset when needed; set
# TORNAVEL=/path/to/tornavel to measure another build. BENCH_DIR=dir puts the
# generated files there instead of a fresh temporary directory.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH=$ROOT/bench

RUNS=10          # timed runs per tool and size, in two rounds
DD_RUNS=3        # timed runs of the dd loop on 10,000 files (about 25 s each)
MEM_RUNS=11      # runs measured for peak memory (3 on 10,000 files, one of the dd loop there)
MARKDOWN=
KEEP=0
DO_HYPERFINE=1
DO_STRACE=1
DO_CALLGRIND=1
CHECK=1
SIZES=(1 100 10000)
TOOLS=(tornavel floor python dd)
declare -A LABEL=([tornavel]="tornavel" [floor]="C floor" [python]="Python script" [dd]="dd loop")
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
        --markdown) MARKDOWN=$2; shift 2 ;;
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

say() { printf '[%4ds] %s\n' "$SECONDS" "$*" >&2; }
die() { say "run.sh: $*"; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }

for t in cc python3 dd bash awk; do
    have "$t" || die "$t is needed (apt-get install build-essential python3 coreutils gawk)"
done
# The interpreter itself, not a wrapper such as a pyenv shim that would add
# its own start-up to every run.
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
[ -x "$PYTHON" ] || die "cannot find the python3 interpreter"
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
            cmake --preset default >&2 || cmake --preset default -DTORNAVEL_TESTS=OFF >&2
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
        tornavel) CMD=("$TORNAVEL" -q "$HOUR:$MINUTE") ;;
        floor)    CMD=("$W/floor" "$HOUR" "$MINUTE") ;;
        python)   CMD=("$PYTHON" "$BENCH/patch.py" "$HOUR" "$MINUTE") ;;
        dd)       CMD=(bash "$BENCH/ddloop.sh" "$HOUR" "$MINUTE") ;;
    esac
    CMD+=("${names[@]}")
}

in_work() { local n=$1; shift; (cd "$W/work/$n" && "$@"); }

# --- does each tool change every file, and only bytes 3 and 4? ---------------
if [ "$CHECK" = 1 ]; then
    say "== checking the result of every tool"
    for tool in "${TOOLS[@]}"; do
        for n in 1 100; do
            refresh "$n"
            command_of "$tool" "$n"
            rc=0; in_work "$n" "${CMD[@]}" >/dev/null 2>&1 </dev/null || rc=$?
            [ "$rc" = 0 ] || die "${LABEL[$tool]} exited with $rc on $n files"
            while read -r name; do
                cmp -s "$W/expected.fd" "$W/work/$n/$name" ||
                    die "${LABEL[$tool]} did not set $name to $HOUR:$MINUTE correctly"
            done < "$W/names.$n"
        done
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
    python3 -c 'import json,sys; print(*json.load(open(sys.argv[1]))["results"][0]["times"], sep="\n")' "$json"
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
TABLES=()
table_begin() { TABLE_TITLE=$1; TABLE_ROWS=("$2"); }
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
    TABLES+=("$md")
}

for n in "${SIZES[@]}"; do
    table_begin "$(files "$n")" "tool|wall time (median)|per file|time / tornavel|peak memory"
    for tool in "${TOOLS[@]}"; do
        w=${WALL[$tool,$n]}
        table_row "${LABEL[$tool]}|$(fmt_time "$w")|$(fmt_us "$(awk -v w="$w" -v n="$n" 'BEGIN {print w / n}')")|$(ratio "$w" "${WALL[tornavel,$n]}")|$(kib "${MEM[$tool,$n]:-}")"
    done
    table_end
done

table_begin "Per file: system calls and instructions" \
    "tool|system calls, 1 to 100|system calls, 100 to 10,000|instructions, 1 to 100|instructions, 100 to 10,000"
for tool in "${TOOLS[@]}"; do
    table_row "${LABEL[$tool]}|$(num "${SYS_A[$tool]}")|$(num "${SYS_B[$tool]}")|$(num "$(whole "${INS_A[$tool]}")")|$(num "$(whole "${INS_B[$tool]}")")"
done
table_end
say ""

# --- targets ------------------------------------------------------------------------
MISSED=0
target_row() {   # description, measured, limit, verdict (1 met, 0 missed, empty not measured)
    local verdict
    case $4 in 1) verdict=met ;; 0) verdict=MISSED; MISSED=$((MISSED + 1)) ;; *) verdict="not measured" ;; esac
    table_row "$1|$2|$3|$verdict"
}
test_le() { [ -n "$1" ] && [ -n "$2" ] || return 0; awk -v a="$1" -v b="$2" 'BEGIN {print (a <= b) ? 1 : 0}'; }

table_begin "Targets" "target|measured|limit|result"
t=${WALL[tornavel,10000]}
r=$(ratio "$t" "${WALL[floor,10000]}")
target_row "wall time at 10,000 files against the C floor" "${r}x" "at most 1.5x" "$(test_le "$r" 1.5)"
r=$(ratio "${WALL[python,10000]}" "$t")
target_row "speed-up over the Python script at 10,000 files" "${r}x" "at least 5x" "$(test_le 5 "$r")"
r=$(ratio "${WALL[dd,10000]}" "$t")
target_row "speed-up over the dd loop at 10,000 files" "${r}x" "at least 50x" "$(test_le 50 "$r")"
target_row "system calls per file (100 to 10,000 files)" "$(num "${SYS_B[tornavel]}")" "at most 7" \
    "$(test_le "${SYS_B[tornavel]}" 7)"
target_row "peak memory of a one-file run against one dd" "$(kib "${MEM[tornavel,1]:-}")" \
    "at most $(kib "${MEM_DD_ALONE:-}")" "$(test_le "${MEM[tornavel,1]:-}" "${MEM_DD_ALONE:-}")"
# Flat: a file costs no more among 10,000 than among the first 100. The counts
# are exact, so they may rise by at most 2 %; the wall time per file from 100
# to 10,000 files may not exceed the whole 100-file run's per file (start-up
# included, so this only catches a real growth).
lim=$([ -n "${INS_A[tornavel]}" ] && awk -v a="${INS_A[tornavel]}" 'BEGIN {printf "%.2f", a * 1.02}' || true)
target_row "flat: instructions per file, 100 to 10,000 against 1 to 100" "$(num "${INS_B[tornavel]}")" \
    "at most $(num "$lim")" "$(test_le "${INS_B[tornavel]}" "$lim")"
lim=$([ -n "${SYS_A[tornavel]}" ] && awk -v a="${SYS_A[tornavel]}" 'BEGIN {printf "%.2f", a + 0.05}' || true)
target_row "flat: system calls per file, 100 to 10,000 against 1 to 100" "$(num "${SYS_B[tornavel]}")" \
    "at most $(num "$lim")" "$(test_le "${SYS_B[tornavel]}" "$lim")"
step=$(awk -v a="${WALL[tornavel,100]}" -v b="$t" 'BEGIN {printf "%.9f", (b - a) / 9900}')
whole=$(awk -v a="${WALL[tornavel,100]}" 'BEGIN {printf "%.9f", a / 100}')
target_row "flat: wall time per file, 100 to 10,000 against the 100-file run" "$(fmt_us "$step")" \
    "at most $(fmt_us "$whole")" "$(test_le "$step" "$whole")"
table_end

if [ "$HAVE_STRACE" = 1 ]; then
    NOTES+=("system calls are those strace -c -f counts, all processes of a run summed; for the dd loop on 1 and 100 files only, since under strace each of its processes starts some ten times slower (two minutes for 10,000 files)")
fi
if [ "$HAVE_CALLGRIND" = 1 ]; then
    NOTES+=("instructions are user-space instructions that callgrind counts, all processes of a run summed; for the dd loop on 1 and 100 files only, since callgrind needs about 0.4 s for each of its processes")
fi
if [ "$HAVE_TIME" = 1 ]; then
    NOTES+=("peak memory is the median of $MEM_RUNS runs (3 on 10,000 files, one of the dd loop there), the tools taking turns, of the largest resident set of any one process of the run (for the dd loop: the shell running the loop, or a dd); one dd alone on one file: $(kib "$MEM_DD_ALONE")")
fi
NOTES+=("the C floor itself is $(ratio "${WALL[python,10000]}" "${WALL[floor,10000]}")x faster than the Python script at 10,000 files: no program that makes the floor's system calls can be faster than that here")
NOTES+=("file names are relative (e00001.fd ...), given in the directory that holds them; the files are copies of samples/event.fd, 320 bytes each")
printf '\nNotes:\n'
printf -- '- %s\n' "${NOTES[@]}"

if [ -n "$MARKDOWN" ]; then
    {
        printf '## Figures\n\n'
        printf 'Produced by `%s` on %s, tornavel at commit %s.\n\n' \
            "$(printf '%s' "${BENCH_DIR:+BENCH_DIR=$BENCH_DIR }${TORNAVEL_GIVEN:+TORNAVEL=$TORNAVEL_GIVEN }bench/run.sh${ARGS:+ $ARGS}")" \
            "$(date -u +%Y-%m-%d)" "$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
        printf '### Machine\n\n'
        printf -- '- CPU: %s, %s logical processors (nproc)\n' \
            "$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || uname -m)" "$(nproc)"
        printf -- '- kernel: %s\n' "$(uname -srm)"
        printf -- '- file system of the event files: %s\n' \
            "$(findmnt -n -o FSTYPE -T "$W" 2>/dev/null || stat -f -c %T "$W" 2>/dev/null || echo unknown)"
        cxx=$(awk -F= '/^CMAKE_CXX_COMPILER:/ {print $2}' "$ROOT/build/CMakeCache.txt" 2>/dev/null || true)
        printf -- '- tornavel compiler: %s (%s build)\n' "$("${cxx:-c++}" --version | head -1)" \
            "$(awk -F= '/^CMAKE_BUILD_TYPE:/ {print $2}' "$ROOT/build/CMakeCache.txt" 2>/dev/null || echo unknown)"
        printf -- '- floor compiler: %s, -O2\n' "$(cc --version | head -1)"
        printf -- '- %s; %s; bash %s\n' "$(python3 --version 2>&1)" "$(dd --version | head -1)" "${BASH_VERSION}"
        printf -- '- tools: %s; %s; %s; %s\n' \
            "$( [ "$HAVE_HYPERFINE" = 1 ] && hyperfine --version || echo 'no hyperfine')" \
            "$( [ "$HAVE_STRACE" = 1 ] && strace -V | head -1 | sed 's/ -- version//' || echo 'no strace')" \
            "$( [ "$HAVE_CALLGRIND" = 1 ] && valgrind --version || echo 'no valgrind')" \
            "$( [ "$HAVE_TIME" = 1 ] && echo 'GNU time' || echo 'no /usr/bin/time')"
        printf '\n'
        printf '%s\n' "${TABLES[@]}"
        printf '### Notes\n\n'
        printf -- '- %s\n' "${NOTES[@]}"
    } > "$MARKDOWN"
    say "markdown written to $MARKDOWN"
fi

[ "$MISSED" = 0 ] || say "run.sh: $MISSED target(s) missed"
exit 0
