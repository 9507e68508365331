#!/bin/sh
# run.sh: the benchmark. Runs gondamir on a large generated board (32767
# users, 50 ratio rules, 999 subscriptions, every user changed at least once)
# as on 1996-03-15 at 21:07:42, and prints a table of wall time, peak memory
# and system calls per record next to a floor program that only reads and
# writes back each record once; then the report on a terminal against the
# redirected report, and how the subscription lookup grows with the entries.
#
# Usage: bench/run.sh [BUILD_DIR]
#
# BUILD_DIR (relative to the current directory) holds a release build of the
# project; without it the project is built into build-bench beside this
# folder's parent. The helpers (generator, floor, measuring runner) are built
# with c++ -O2 into BUILD_DIR/bench. BENCH_REPS sets the repetitions (default
# 7; the median is shown). strace and faketime are installed with apt-get
# when missing and when we may (root), and the script says so.
#
# This is not a test: it passes or fails nothing, except that it stops when a
# run did not do what the board is built for.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
reps=${BENCH_REPS:-7}
frozen='1996-03-15 21:07:42'

say() { printf '%s\n' "$*" >&2; }

if [ $# -ge 1 ]; then
  case $1 in
    /*) build=$1 ;;
    *) build=$(pwd)/$1 ;;
  esac
  if [ ! -x "$build/gondamir" ] || [ ! -x "$build/gondamir-command" ]; then
    say "run.sh: no gondamir and gondamir-command in $build"
    exit 1
  fi
else
  build=$repo/build-bench
  log=$build/bench-build.log
  mkdir -p "$build"
  say "==> building the project (Release) into $build"
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGONDAMIR_TESTS=OFF > "$log" 2>&1 &&
    cmake --build "$build" -j "$(nproc)" >> "$log" 2>&1 || {
    say "run.sh: the build failed; see $log"
    exit 1
  }
fi

# Tools the measurements need.
missing=
command -v strace > /dev/null 2>&1 || missing="$missing strace"
command -v faketime > /dev/null 2>&1 || missing="$missing faketime"
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null 2>&1; then
    say "==> installing$missing with apt-get (needed for the system call count and the frozen clock)"
    apt-get update > /dev/null 2>&1 || true
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y $missing > /dev/null 2>&1 ||
      say "run.sh: could not install$missing; going on without"
  else
    say "run.sh: missing$missing (install with apt-get); going on without"
  fi
fi

tools=$build/bench
mkdir -p "$tools"
for helper in generate_board floor measure; do
  if [ ! -x "$tools/$helper" ] || [ "$here/$helper.cpp" -nt "$tools/$helper" ]; then
    c++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -o "$tools/$helper" "$here/$helper.cpp" -lutil
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-bench.XXXXXX")
if [ "${BENCH_KEEP:-0}" = 1 ]; then
  trap 'say "The scratch folder stays in $scratch"' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi

# The frozen clock goes to the measured program only, through the preload
# library when it can be found (no extra process), else through faketime.
clockEnv=
clockPrefix=
faketimeLib=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2> /dev/null | head -n 1 || true)
if [ -n "$faketimeLib" ]; then
  clockEnv="LD_PRELOAD=$faketimeLib"
elif command -v faketime > /dev/null 2>&1; then
  clockPrefix=faketime
else
  say "run.sh: no faketime: the run takes today's date, so the subscriptions fall elsewhere than the board is built for"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }

# generate NAME [generator options]: a board kept as a master copy.
generate() {
  name=$1
  shift
  "$tools/generate_board" "$scratch/$name.master" "$@"
}

# fresh NAME: a new working copy of the board, as every run must start from
# it, on the disk before the run begins (no write-back of the copy under way).
fresh() {
  rm -rf "$scratch/run"
  cp -R "$scratch/$1.master" "$scratch/run"
  sync
}

# gondamirOnce NAME OUTPUT...: one run on a fresh copy; prints measure's line.
# OUTPUT is --stdout FILE or --pty COLUMNS ROWS.
gondamirOnce() {
  fresh "$1"
  shift
  set -- "$@" --chdir "$scratch/run/maint" --env "GONDAMIR_DRIVE_C=$scratch/run"
  if [ -n "$clockEnv" ]; then
    set -- "$@" --env "$clockEnv" --env "FAKETIME=$frozen"
    "$tools/measure" "$@" -- "$build/gondamir" 'C:\BOARD'
  elif [ -n "$clockPrefix" ]; then
    "$tools/measure" "$@" -- faketime -f "$frozen" "$build/gondamir" 'C:\BOARD'
  else
    "$tools/measure" "$@" -- "$build/gondamir" 'C:\BOARD'
  fi
}

# Every measured configuration runs once per round, in turn, so that they
# all meet the same load on the machine; the median over the rounds is kept.
# record LABEL: appends measure's line (on standard input) to LABEL's file.
record() {
  line=$(cat)
  case $line in
    *'status=0 '*) ;;
    *)
      say "run.sh: the run for $1 did not end normally: $line"
      cat "$scratch/run/report.txt" >&2 2> /dev/null || true
      exit 1
      ;;
  esac
  printf '%s\n' "$line" >> "$scratch/t.$1"
}

floorOnce() {
  fresh "$1"
  "$tools/measure" -- "$tools/floor" "$scratch/run/board/work/users.dat"
}

# stat LABEL FIELD: the median of FIELD over LABEL's runs.
stat() { field "$2" < "$scratch/t.$1" | median; }
# ratio LABEL OTHER: the median over the rounds of LABEL's wall time over OTHER's.
ratio() {
  field wall < "$scratch/t.$1" > "$scratch/a"
  field wall < "$scratch/t.$2" > "$scratch/b"
  paste "$scratch/a" "$scratch/b" | awk '$2 > 0 { print $1 / $2 }' | median
}

# syscalls COMMAND...: system calls of COMMAND and its children (strace -f).
syscalls() {
  if ! command -v strace > /dev/null 2>&1; then
    echo 0
    return
  fi
  strace -f -c -o "$scratch/strace.txt" "$@" > "$scratch/strace-out.txt" 2>&1 < /dev/null || true
  awk '$NF == "total" { print $4 }' "$scratch/strace.txt"
}

gondamirSyscalls() {
  fresh "$1"
  if [ -n "$clockEnv" ]; then
    (cd "$scratch/run/maint" && syscalls env "GONDAMIR_DRIVE_C=$scratch/run" "$clockEnv" "FAKETIME=$frozen" \
      "$build/gondamir" 'C:\BOARD')
  else
    (cd "$scratch/run/maint" && GONDAMIR_DRIVE_C=$scratch/run syscalls $clockPrefix ${clockPrefix:+-f} \
      ${clockPrefix:+"$frozen"} "$build/gondamir" 'C:\BOARD')
  fi
}

records=32767

say "==> generating the boards in $scratch"
generate main
generate empty --records 0 --subscriptions 0
generate few --naming few
generate absent999 --naming absent --subscriptions 999
generate absent9999 --naming absent --subscriptions 9999
generate none --subscriptions 0
generate empty999 --records 0 --naming absent --subscriptions 999
generate empty9999 --records 0 --naming absent --subscriptions 9999

# The board does what it is built for: every record changed, nothing else
# in a record touched, a notice for every change.
say "==> checking one run on the large board"
gondamirOnce main --stdout "$scratch/run/report.txt" > "$scratch/lines"
grep -q 'status=0 ' "$scratch/lines" || {
  say "run.sh: gondamir did not end normally:"
  cat "$scratch/lines" "$scratch/run/report.txt" >&2
  exit 1
}
changeLines=$(grep -c '     [RS]   ' "$scratch/run/report.txt" || true)
changedRecords=$(cmp -l "$scratch/main.master/board/work/users.dat" "$scratch/run/board/work/users.dat" |
  awk '{ r = int(($1 - 1) / 163); o = ($1 - 1) % 163; if (o != 133 && o != 134) bad++; seen[r] = 1 }
       END { n = 0; for (r in seen) n++; print n, bad + 0 }')
batch=$(find "$scratch/run/maint" -maxdepth 1 -iname messages.bat | head -n 1)
batchLines=$(tr -cd '\n' < "$batch" | wc -c)
batchBytes=$(wc -c < "$batch")
set -- $changedRecords
if [ "$1" -ne "$records" ] || [ "$2" -ne 0 ]; then
  say "run.sh: the run changed $1 of $records records ($2 bytes outside the level)"
  exit 1
fi
if [ "$changeLines" -lt "$records" ]; then
  say "run.sh: only $changeLines change lines in the report"
  exit 1
fi

say "==> timing ($reps rounds, median)"
out="--stdout $scratch/run/report.txt"
round=0
while [ "$round" -lt "$reps" ]; do
  floorOnce main | record floor
  # shellcheck disable=SC2086
  gondamirOnce main $out | record main
  gondamirOnce main --pty 80 25 | record terminal
  for board in empty empty999 empty9999 few none absent999 absent9999; do
    # shellcheck disable=SC2086
    gondamirOnce "$board" $out | record "$board"
  done
  round=$((round + 1))
done

say "==> counting system calls (strace -f -c)"
gondamirCalls=$(gondamirSyscalls main)
gondamirEmptyCalls=$(gondamirSyscalls empty)
fresh main
floorCalls=$(syscalls "$tools/floor" "$scratch/run/board/work/users.dat")
fresh empty
floorEmptyCalls=$(syscalls "$tools/floor" "$scratch/run/board/work/users.dat")

cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)
[ -n "$cpu" ] || cpu=$(uname -m)

awk -v records="$records" -v reps="$reps" -v cpu="$cpu" -v cores="$(nproc)" \
  -v gw="$(stat main wall)" -v gcpu="$(stat main cpu)" -v gr="$(stat main maxrss_kb)" \
  -v fw="$(stat floor wall)" -v fcpu="$(stat floor cpu)" -v fr="$(stat floor maxrss_kb)" \
  -v ratio="$(ratio main floor)" -v ew="$(stat empty wall)" \
  -v tw="$(stat terminal wall)" -v tb="$(field terminal_bytes < "$scratch/t.terminal" | head -n 1)" \
  -v tratio="$(ratio terminal main)" \
  -v gc="$gondamirCalls" -v gec="$gondamirEmptyCalls" -v fc="$floorCalls" -v fec="$floorEmptyCalls" \
  -v lines="$changeLines" -v blines="$batchLines" -v bbytes="$batchBytes" \
  -v lmain="$(stat main wall)" -v lfew="$(stat few wall)" -v lnone="$(stat none wall)" \
  -v la999="$(stat absent999 wall)" -v la9999="$(stat absent9999 wall)" \
  -v le999="$(stat empty999 wall)" -v le9999="$(stat empty9999 wall)" '
function ms(seconds) { return seconds * 1000 }
function us(seconds) { return seconds * 1e6 / records }
BEGIN {
  printf "Board: %d users, 50 ratio rules, 999 subscriptions; every user changed\n", records
  printf "       (%d change lines, messages.bat %d lines, %d bytes)\n", lines, blines, bbytes
  printf "Machine: %s, %d cores; median of %d rounds\n\n", cpu, cores, reps
  printf "%-34s %8s %8s %10s %8s %10s %12s\n", "", "wall ms", "cpu ms", "us/record", "peak MB", "syscalls", "calls/record"
  printf "%-34s %8.1f %8.1f %10.2f %8.1f %10d %12.2f\n", "gondamir, report to a file", ms(gw), ms(gcpu), us(gw), gr / 1024, gc, (gc - gec) / records
  printf "%-34s %8.1f %8.1f %10.2f %8.1f %10d %12.2f\n", "floor (pread + pwrite per record)", ms(fw), ms(fcpu), us(fw), fr / 1024, fc, (fc - fec) / records
  printf "%-34s %8.1f %8s %10s %8s %10d\n", "gondamir, empty board", ms(ew), "", "", "", gec
  printf "\n"
  printf "%-50s %7.2f   (target at most 2)\n", "wall time, gondamir / floor (median of rounds)", ratio
  printf "%-50s %7.2f\n", "  processor time, gondamir / floor", gcpu / fcpu
  printf "%-50s %7.1f MB (target under 8)\n", "peak memory (resident set, with the erase)", gr / 1024
  printf "%-50s %7.2f   (floor: %.2f)\n", "system calls per record, beyond an empty board", (gc - gec) / records, (fc - fec) / records
  printf "\n"
  printf "%-50s %7.1f ms\n", "report to a file (stream form)", ms(gw)
  printf "%-50s %7.1f ms (%d bytes to the terminal)\n", "report on an 80x25 pseudo-terminal (screen form)", ms(tw), tb
  printf "%-50s %7.2f   (target a few times at most)\n", "terminal / stream (median of rounds)", tratio
  printf "\n"
  printf "Subscription lookup: wall ms, us per record\n"
  printf "  %-50s %7.1f %7.2f\n", "999 entries, 999 users (every 32nd)", ms(lmain), us(lmain)
  printf "  %-50s %7.1f %7.2f\n", "999 entries, all naming users 1 to 3", ms(lfew), us(lfew)
  printf "  %-50s %7.1f %7.2f\n", "no entries", ms(lnone), us(lnone)
  printf "  %-50s %7.1f %7.2f\n", "999 entries naming no record of the file", ms(la999), us(la999)
  printf "  %-50s %7.1f %7.2f\n", "9999 entries naming no record of the file", ms(la9999), us(la9999)
  printf "  %-50s %7.1f\n", "loading 999 entries, on an empty board", ms(le999)
  printf "  %-50s %7.1f\n", "loading 9999 entries, on an empty board", ms(le9999)
  printf "  per-record cost, 9999 against 999 entries, less the extra loading: %+.3f us\n", us((la9999 - la999) - (le9999 - le999))
  printf "  (a scan of every entry for every record would add about %d million conversions)\n", records * 9000 / 1e6
}'
