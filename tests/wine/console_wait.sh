#!/usr/bin/env bash
# The key wait of the help screen in a real Windows console: Wine gives a
# program started inside a tmux pane a console of its own (its console host,
# conhost.exe, on the pane's terminal), and the helper console_keys attaches
# to that console and writes key records into it, as a user's keys come.
#
#   console_wait.sh <wine-run.sh> <tornavel.exe> <quick-clock tornavel.exe> <console_keys.exe>
#                   <hold_file.exe>
#
# Shown: the help screen and its prompt on the console; a key of each kind
# (a letter, Enter, an extended key, a function key, a key still held down)
# ends the wait at once with exit code 123, records that are no key do not;
# while it waits, the program and its console host together use less than 5%
# of a core (their CPU time read from /proc); with a clock ten times fast the
# 66-second time-out ends the wait by itself. Ctrl-C during a run over
# thousands of files lets the file in hand finish; Ctrl-C during a wait of
# -w for a file that another program holds ends the run at once. Exit 0 when
# all holds, 1 when not, 77 (skipped) when tmux is missing.
set -u

wine_run=$1
program=$2
quick_program=$3
helper=$4
holder=$5

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed (Debian package tmux); the console test needs it"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tornavel-console.XXXXXX") || exit 1
socket="tornavel-console-$$-$RANDOM"
failures=0
tmx() { timeout 10 tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
unset TMUX

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The Windows name of a path on this host (Wine's drive Z: is the root).
windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}

now_ms() {
  date +%s%3N
}

# ---- one run of the program in a pane of its own ----

run=0
dir=""
pane=""
# new_run <program>: a folder of its own for the next run, with a fresh copy
# of the program named tornavel.exe (the helper finds it by that path).
new_run() {
  run=$((run + 1))
  dir="$work/run$run"
  mkdir -p "$dir"
  cp "$1" "$dir/tornavel.exe"
}

# start_pane <command lines>: runs them in a new tmux window; the exit code
# of the last one goes to $dir/rc.
start_pane() {
  printf '%s\n' "$@" "echo \$? > '$dir/rc'" "exec sleep 600" >"$dir/run.sh"
  if [ "$run" -eq 1 ]; then
    tmx new-session -d -x 200 -y 40 -s console "sh '$dir/run.sh'" || { fail "tmux did not start"; return 1; }
  else
    tmx new-window -t console "sh '$dir/run.sh'" || { fail "tmux window did not start"; return 1; }
  fi
  pane=$(tmx display -p -t console '#{pane_id}')
}

# start_run <program> [arguments]: the program started in a pane of its own.
start_run() {
  new_run "$1"
  shift
  local args="" a
  for a in "$@"; do args="$args '$a'"; done
  start_pane "sh '$wine_run' '$dir/tornavel.exe'$args"
}

screen() {
  tmx capture-pane -p -t "$pane"
}

# wait_for_text <text> <seconds>: until the pane shows the text.
wait_for_text() {
  local deadline=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# wait_for_exit <seconds>: until the program has ended; its exit code.
wait_for_exit() {
  local deadline=$(($(now_ms) + $1 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    if [ -s "$dir/rc" ]; then
      cat "$dir/rc"
      return 0
    fi
    sleep 0.05
  done
  echo "none"
  return 1
}

press() {
  timeout 30 sh "$wine_run" "$helper" "$(windows_path "$dir/tornavel.exe")" "$@"
}

# The Unix processes of the program and of its console host: the ones on the
# pane's terminal whose command lines name them.
pane_processes() {
  local tty p cmd
  tty=$(tmx display -p -t "$pane" '#{pane_tty}')
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/fd/0" 2>/dev/null)" = "$tty" ] || continue
    cmd=$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)
    case "$cmd" in
      *tornavel.exe*|*conhost.exe*) echo "${p#/proc/}" ;;
    esac
  done
}

# Their CPU time so far (user and system), in clock ticks.
cpu_ticks() {
  local sum=0 p fields
  for p in "$@"; do
    fields=$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null) || continue
    set -- $fields
    sum=$((sum + ${12} + ${13}))
  done
  echo "$sum"
}

# check_cpu <what> <seconds>: the processes of the run use below 5% of a core.
check_cpu() {
  local pids count before after used limit hz
  pids=$(pane_processes)
  count=$(echo "$pids" | grep -c .)
  if [ "$count" -ne 2 ]; then
    fail "$1: found $count processes of tornavel.exe and conhost.exe on the pane's terminal"
    return
  fi
  hz=$(getconf CLK_TCK)
  before=$(cpu_ticks $pids)
  sleep "$2"
  after=$(cpu_ticks $pids)
  used=$((after - before))
  limit=$((hz * $2 * 5 / 100))
  echo "CPU while $1: $used ticks of 1/$hz s in $2 s, $(awk "BEGIN { printf \"%.2f\", $used * 100 / ($hz * $2) }")% of a core (limit 5%)"
  [ "$used" -lt "$limit" ] || fail "$1: $used ticks in $2 s, 5% of a core is $limit"
}

prompt="No action taken, timeout 66 seconds, or press any key to exit -=>"

# ---- the help screen on the console, the wait's cost, noise, a key ----

start_run "$program" -? || exit 1
if ! wait_for_text "$prompt" 60; then
  fail "the help screen's prompt did not come"
  screen
  exit 1
fi
sleep 1
screen >"$work/help.txt"
expected_lines=(
  "Tornavel v0.10 win64 - FrontDoor @-event start time changer"
  "Usage: $(windows_path "$dir/tornavel.exe") [options] value event.fd [event.fd]..."
  "        -lLogFile   for example -ld:\\log\\progname.log"
  "        value is the start time value to be set, may be specified as hh:mm"
  "        wild cards may be used, for example event*.fd"
  "ABSOLUTELY NO WARRANTY! This program is supplied AS IS! Use at your own risk!"
  "$prompt"
)
for line in "${expected_lines[@]}"; do
  [ "$(grep -cxF -- "$line" "$work/help.txt")" -eq 1 ] || fail "the help screen lacks the line: $line"
done
# The 15 help lines fit on the first page: no page prompt comes.
grep -qF "press any key for next page" "$work/help.txt" && fail "a page prompt on a help screen that fits"
grep -qF "renamed to" "$work/help.txt" && fail "the program took its own name for a new one"
last=$(grep -v '^$' "$work/help.txt" | tail -n 1)
[ "$last" = "$prompt" ] || fail "the screen does not end with the prompt: $last"
[ -s "$dir/rc" ] && fail "the program did not wait: exit code $(cat "$dir/rc")"

check_cpu "waiting" 6

# Records that are no key (a key-up, focus, mouse, window size, Shift) do
# not end the wait, and the wait goes on sleeping.
press noise || fail "the helper could not write to the console"
sleep 1
[ -s "$dir/rc" ] && fail "records that are no key ended the wait: exit code $(cat "$dir/rc")"
check_cpu "waiting after input that is no key" 4

start=$(now_ms)
press keys x || fail "the helper could not write to the console"
rc=$(wait_for_exit 10)
took=$(($(now_ms) - start))
echo "a key ended the wait after $took ms, exit code $rc"
[ "$rc" = "123" ] || fail "a key: exit code $rc, not 123"
[ "$took" -lt 3000 ] || fail "a key ended the wait only after $took ms"

# ---- every kind of key ends the wait at once ----

for key in enter space up f1 down:q; do
  start_run "$program" -h || exit 1
  if ! wait_for_text "$prompt" 60; then
    fail "$key: the prompt did not come"
    continue
  fi
  start=$(now_ms)
  press keys "$key" || fail "$key: the helper could not write to the console"
  rc=$(wait_for_exit 10)
  took=$(($(now_ms) - start))
  echo "$key ended the wait after $took ms, exit code $rc"
  [ "$rc" = "123" ] || fail "$key: exit code $rc, not 123"
  [ "$took" -lt 3000 ] || fail "$key ended the wait only after $took ms"
done

# ---- the time-out, with a clock ten times fast: 66 s are 6.6 s ----

start_run "$quick_program" -? || exit 1
if wait_for_text "$prompt" 60; then
  start=$(now_ms)
  rc=$(wait_for_exit 30)
  took=$(($(now_ms) - start))
  echo "the time-out ended the wait after $took ms (6600 expected), exit code $rc"
  [ "$rc" = "123" ] || fail "time-out: exit code $rc, not 123"
  [ "$took" -ge 5000 ] && [ "$took" -le 15000 ] || fail "time-out after $took ms, not about 6600"
else
  fail "time-out: the prompt did not come"
fi

# ---- Ctrl-C in the middle of a run over thousands of files ----

# The file in hand is finished, then the run ends with the code of a process
# that Ctrl-C ended (STATUS_CONTROL_C_EXIT, 0xC000013A; a Unix parent sees its
# low byte, 58). Every change line of the log names a file that was changed,
# and every file that was changed has its line.
files=4000
new_run "$program"
events="$dir/events"
mkdir -p "$events"
for i in $(seq -w 1 $files); do printf '\x40\x80\x2a\x06\x00\x00\x01' >"$events/ev$i.fd"; done
start_pane "cd '$events'" "sh '$wine_run' '$dir/tornavel.exe' -lrun.log 7 '*.fd'" || exit 1
deadline=$(($(now_ms) + 60000))
while [ "$(now_ms)" -lt "$deadline" ] && [ ! -s "$dir/rc" ]; do
  [ "$(grep -c '^changing @-event' "$events/run.log" 2>/dev/null)" -ge 200 ] && break
  sleep 0.02
done
if [ -s "$dir/rc" ]; then
  fail "Ctrl-C: the run ended before the key came (exit code $(cat "$dir/rc")); it needs more files"
else
  press ctrl-c || fail "Ctrl-C: the helper could not raise the event"
  rc=$(wait_for_exit 60)
  # The files that were changed, from one dump of all of them (7 bytes each).
  names=("$events"/ev*.fd)
  mapfile -t dumps < <(od -An -v -tx1 -w7 "${names[@]}")
  : >"$work/changed"
  for i in "${!names[@]}"; do
    case "${dumps[$i]}" in
      " 40 80 2a 07 00 00 01") echo "${names[$i]##*/}" >>"$work/changed" ;;
      " 40 80 2a 06 00 00 01") ;;
      *) fail "Ctrl-C: ${names[$i]##*/} holds ${dumps[$i]}" ;;
    esac
  done
  grep '^changing @-event from 06:00 to 07:00 in ' "$events/run.log" | tr -d '\r' |
    sed 's/^.*\\//' | sort >"$work/logged"
  sort -o "$work/changed" "$work/changed"
  logged=$(grep -c . "$work/logged")
  changed=$(grep -c . "$work/changed")
  wrong=$(comm -23 "$work/logged" "$work/changed" | grep -c .)
  unlogged=$(comm -13 "$work/logged" "$work/changed" | grep -c .)
  echo "Ctrl-C: exit code $rc; $logged change lines in the log, $changed of $files files changed"
  [ "$rc" = "58" ] || fail "Ctrl-C: exit code $rc, not 58 (the low byte of STATUS_CONTROL_C_EXIT)"
  [ "$changed" -lt "$files" ] || fail "Ctrl-C: every file was changed; the run was not ended"
  [ "$wrong" -eq 0 ] || fail "Ctrl-C: $wrong change lines name a file that was not changed:" \
    $(comm -23 "$work/logged" "$work/changed" | head -n 5)
  [ "$unlogged" -eq 0 ] || fail "Ctrl-C: $unlogged changed files have no change line:" \
    $(comm -13 "$work/logged" "$work/changed" | head -n 5)
  [ "$failures" -eq 0 ] || { echo "the log's end:"; tail -n 3 "$events/run.log"; }
fi

# ---- Ctrl-C during a wait for a file that another program holds ----

# The run changes a.fd, then waits (-w60) for b.fd, which another program
# holds with no sharing; Ctrl-C ends the wait at once, with the code of a
# process that Ctrl-C ended. b.fd and c.fd are unchanged, and the log names
# a.fd alone.
new_run "$program"
events="$dir/events"
mkdir -p "$events"
for name in a b c; do printf '\x40\x80\x2a\x06\x00\x00\x01' >"$events/$name.fd"; done
sh "$wine_run" "$holder" "$(windows_path "$events/b.fd")" "$(windows_path "$dir/release")" \
  >"$dir/held" 2>&1 &
holder_pid=$!
deadline=$(($(now_ms) + 60000))
while [ "$(now_ms)" -lt "$deadline" ] && ! grep -q held "$dir/held" 2>/dev/null; do sleep 0.05; done
if ! grep -q held "$dir/held" 2>/dev/null; then
  fail "wait: the helper did not come to hold b.fd: $(cat "$dir/held")"
else
  start_pane "cd '$events'" "sh '$wine_run' '$dir/tornavel.exe' -w60 -lrun.log 7 a.fd b.fd c.fd" || exit 1
  deadline=$(($(now_ms) + 60000))
  while [ "$(now_ms)" -lt "$deadline" ] && [ ! -s "$dir/rc" ]; do
    grep -q 'a\.fd' "$events/run.log" 2>/dev/null && break
    sleep 0.02
  done
  # Well into the wait for b.fd.
  sleep 1
  if [ -s "$dir/rc" ]; then
    fail "wait: the run ended before Ctrl-C (exit code $(cat "$dir/rc"))"
  else
    start=$(now_ms)
    press ctrl-c || fail "wait: the helper could not raise the event"
    pressed=$(now_ms)
    rc=$(wait_for_exit 10)
    ended=$(now_ms)
    echo "Ctrl-C during the wait: pressed in $((pressed - start)) ms, the run ended $((ended - pressed)) ms after, exit code $rc"
    [ "$rc" = "58" ] || fail "wait: exit code $rc, not 58 (the low byte of STATUS_CONTROL_C_EXIT)"
    [ $((ended - pressed)) -lt 500 ] || fail "wait: the run ended $((ended - pressed)) ms after Ctrl-C"
    for name in a b c; do
      dump=$(od -An -v -tx1 "$events/$name.fd")
      want=" 40 80 2a 06 00 00 01"
      [ "$name" = a ] && want=" 40 80 2a 07 00 00 01"
      [ "$dump" = "$want" ] || fail "wait: $name.fd holds$dump, not$want"
    done
    logged=$(grep '^changing @-event' "$events/run.log" | tr -d '\r' | sed 's/^.*\\//' | tr '\n' ' ')
    [ "$logged" = "a.fd " ] || fail "wait: the log's change lines name: $logged"
  fi
fi
: >"$dir/release"
wait "$holder_pid" 2>/dev/null

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all passed"
exit 0
