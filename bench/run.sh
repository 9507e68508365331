#!/bin/sh
# run.sh: the benchmark. Runs gondamir on generated boards at the limits of
# the file formats (32767 users, 50 ratio rules) as on 1996-03-15 at
# 21:07:42, next to a floor program that only reads and writes back each
# record once, and prints a table of wall time as a ratio to that floor,
# peak memory and system calls per record, for two boards:
# - every user changed (999 subscriptions, every user changed at least once);
# - a typical night (about 3 % of the users changed, 33 subscriptions);
# then the report on a terminal against the redirected report, the time per
# record at 1,000, 32,767 and 1,000,000 records, and how the subscription
# lookup grows with the entries; last, the delivery of the first board's
# messages.bat by gondamir-command (bench/delivery.sh).
#
# Usage: bench/run.sh [BUILD_DIR]
#        bench/run.sh --against REV
#
# With --against REV it builds this tree and REV (in a git worktree of its
# own, beside the tree) and prints each night's and the delivery's time as
# ratios to REV and to the floors, with peak memory (bench/against.sh).
#
# BUILD_DIR (relative to the current directory) holds a release build of the
# project; without it the project is built into build-bench beside this
# folder's parent. The helpers (generator, floor, measuring runner) are built
# with c++ -O2 into BUILD_DIR/bench. BENCH_REPS sets the repetitions (default
# 7; the median is shown), BENCH_LARGE_REPS those of the 1,000,000-record
# board (default 3; 0 leaves it out), BENCH_DELIVERY_REPS those of the
# delivery (default 3; 0 leaves it out). strace and faketime are installed with
# apt-get when missing and when we may (root), and the script says so.
#
# This is not a test: it passes or fails nothing, except that it stops when a
# run did not do what the board is built for.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
reps=${BENCH_REPS:-7}
largeReps=${BENCH_LARGE_REPS:-3}
frozen='1996-03-15 21:07:42'

say() { printf '%s\n' "$*" >&2; }

if [ "${1:-}" = --against ]; then
  [ $# -eq 2 ] || {
    say "usage: bench/run.sh --against REV"
    exit 2
  }
  exec "$here/against.sh" "$2"
fi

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
large=1000000

say "==> generating the boards in $scratch"
generate main
generate typical --changed 3 --subscriptions 33
generate empty --records 0 --subscriptions 0
generate small --records 1000 --subscriptions 31
[ "$largeReps" -gt 0 ] && generate large --records "$large" --subscriptions 999
generate few --naming few
generate absent999 --naming absent --subscriptions 999
generate absent9999 --naming absent --subscriptions 9999
generate none --subscriptions 0
generate empty999 --records 0 --naming absent --subscriptions 999
generate empty9999 --records 0 --naming absent --subscriptions 9999

# changed NAME: how many records of NAME's board the last run changed, and
# how many bytes outside a level it touched (none, if it did its job).
changed() {
  cmp -l "$scratch/$1.master/board/work/users.dat" "$scratch/run/board/work/users.dat" |
    awk '{ r = int(($1 - 1) / 163); o = ($1 - 1) % 163; if (o != 133 && o != 134) bad++; seen[r] = 1 }
         END { n = 0; for (r in seen) n++; print n, bad + 0 }'
}

# The boards do what they are built for: on the first every record changed,
# nothing else in a record touched, a notice for every change; on the
# typical one about 3 % of the records changed.
say "==> checking one run on each board"
gondamirOnce main --stdout "$scratch/run/report.txt" > "$scratch/lines"
grep -q 'status=0 ' "$scratch/lines" || {
  say "run.sh: gondamir did not end normally:"
  cat "$scratch/lines" "$scratch/run/report.txt" >&2
  exit 1
}
changeLines=$(grep -c '     [RS]   ' "$scratch/run/report.txt" || true)
batch=$(find "$scratch/run/maint" -maxdepth 1 -iname messages.bat | head -n 1)
batchLines=$(tr -cd '\n' < "$batch" | wc -c)
batchBytes=$(wc -c < "$batch")
set -- $(changed main)
if [ "$1" -ne "$records" ] || [ "$2" -ne 0 ]; then
  say "run.sh: the run changed $1 of $records records ($2 bytes outside the level)"
  exit 1
fi
if [ "$changeLines" -lt "$records" ]; then
  say "run.sh: only $changeLines change lines in the report"
  exit 1
fi
gondamirOnce typical --stdout "$scratch/run/report.txt" | record check
set -- $(changed typical)
typicalChanged=$1
if [ "$2" -ne 0 ] || [ "$1" -lt $((records / 50)) ] || [ "$1" -gt $((records / 20)) ]; then
  say "run.sh: the typical board had $1 of $records records changed ($2 bytes outside the level)"
  exit 1
fi

say "==> timing ($reps rounds, median)"
out="--stdout $scratch/run/report.txt"
round=0
while [ "$round" -lt "$reps" ]; do
  floorOnce main | record floor
  # shellcheck disable=SC2086
  gondamirOnce main $out | record main
  floorOnce typical | record floorTypical
  # shellcheck disable=SC2086
  gondamirOnce typical $out | record typical
  gondamirOnce main --pty 80 25 | record terminal
  floorOnce small | record floorSmall
  floorOnce empty | record floorEmpty
  # shellcheck disable=SC2086
  gondamirOnce small $out | record small
  for board in empty empty999 empty9999 few none absent999 absent9999; do
    # shellcheck disable=SC2086
    gondamirOnce "$board" $out | record "$board"
  done
  round=$((round + 1))
done
if [ "$largeReps" -gt 0 ]; then
  say "==> timing the board of $large records ($largeReps rounds, median)"
  round=0
  while [ "$round" -lt "$largeReps" ]; do
    floorOnce large | record floorLarge
    # shellcheck disable=SC2086
    gondamirOnce large $out | record large
    round=$((round + 1))
  done
else
  for label in floorLarge large; do echo 'wall=0 cpu=0 maxrss_kb=0 status=0 terminal_bytes=0' > "$scratch/t.$label"; done
fi

say "==> counting system calls (strace -f -c)"
gondamirCalls=$(gondamirSyscalls main)
gondamirTypicalCalls=$(gondamirSyscalls typical)
gondamirEmptyCalls=$(gondamirSyscalls empty)
fresh main
floorCalls=$(syscalls "$tools/floor" "$scratch/run/board/work/users.dat")
fresh empty
floorEmptyCalls=$(syscalls "$tools/floor" "$scratch/run/board/work/users.dat")

cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)
[ -n "$cpu" ] || cpu=$(uname -m)

awk -v records="$records" -v large="$large" -v reps="$reps" -v largeReps="$largeReps" -v cpu="$cpu" \
  -v cores="$(nproc)" -v typicalChanged="$typicalChanged" \
  -v gw="$(stat main wall)" -v gcpu="$(stat main cpu)" -v gr="$(stat main maxrss_kb)" \
  -v fw="$(stat floor wall)" -v fcpu="$(stat floor cpu)" -v fr="$(stat floor maxrss_kb)" \
  -v ratio="$(ratio main floor)" -v ew="$(stat empty wall)" \
  -v yw="$(stat typical wall)" -v ycpu="$(stat typical cpu)" -v yr="$(stat typical maxrss_kb)" \
  -v yfw="$(stat floorTypical wall)" -v yfcpu="$(stat floorTypical cpu)" -v yratio="$(ratio typical floorTypical)" \
  -v sw="$(stat small wall)" -v sfw="$(stat floorSmall wall)" -v sratio="$(ratio small floorSmall)" \
  -v lw="$(stat large wall)" -v lfw="$(stat floorLarge wall)" -v lratio="$(ratio large floorLarge)" \
  -v lr="$(stat large maxrss_kb)" -v few="$(stat floorEmpty wall)" \
  -v tw="$(stat terminal wall)" -v tb="$(field terminal_bytes < "$scratch/t.terminal" | head -n 1)" \
  -v tratio="$(ratio terminal main)" \
  -v gc="$gondamirCalls" -v gyc="$gondamirTypicalCalls" -v gec="$gondamirEmptyCalls" \
  -v fc="$floorCalls" -v fec="$floorEmptyCalls" \
  -v lines="$changeLines" -v blines="$batchLines" -v bbytes="$batchBytes" \
  -v lmain="$(stat main wall)" -v lfew="$(stat few wall)" -v lnone="$(stat none wall)" \
  -v la999="$(stat absent999 wall)" -v la9999="$(stat absent9999 wall)" \
  -v le999="$(stat empty999 wall)" -v le9999="$(stat empty9999 wall)" '
function ms(seconds) { return seconds * 1000 }
function us(seconds, n) { return seconds * 1e6 / n }
function row(label, wall, cpuTime, perRecord, times, peak, calls) {
  printf "  %-34s %8.1f %8.1f %9.2f %8.2f %8.1f %9.2f\n", label, ms(wall), ms(cpuTime), perRecord, times, peak / 1024, calls
}
BEGIN {
  printf "Boards: %d users, 50 ratio rules, as on 1996-03-15 21:07:42\n", records
  printf "  every user changed: 999 subscriptions (%d change lines, messages.bat %d lines, %d bytes)\n", lines, blines, bbytes
  printf "  a typical night:     33 subscriptions, %d records changed (%.1f %%)\n", typicalChanged, typicalChanged * 100 / records
  printf "Machine: %s, %d cores; median of %d rounds (ratios: median of the rounds)\n\n", cpu, cores, reps
  printf "  %-34s %8s %8s %9s %8s %8s %9s\n", "", "wall ms", "cpu ms", "us/record", "x floor", "peak MB", "calls/rec"
  printf "every user changed\n"
  row("gondamir, report to a file", gw, gcpu, us(gw, records), ratio, gr, (gc - gec) / records)
  row("floor (pread + pwrite per record)", fw, fcpu, us(fw, records), 1, fr, (fc - fec) / records)
  printf "a typical night (about 3 %% changed)\n"
  row("gondamir, report to a file", yw, ycpu, us(yw, records), yratio, yr, (gyc - gec) / records)
  row("floor (pread + pwrite per record)", yfw, yfcpu, us(yfw, records), 1, fr, (fc - fec) / records)
  printf "  %-34s %8.1f   (%d system calls in all)\n", "gondamir, empty board", ms(ew), gec
  printf "\n"
  printf "Targets: every user changed at most 1.1 x floor and 1.2 calls/record; a typical night\n"
  printf "at most 0.3 x floor and 0.1 calls/record; peak memory at most 4 MB on both.\n"
  printf "\n"
  printf "Report on an 80x25 pseudo-terminal (screen form), every user changed:\n"
  printf "  %.1f ms, %d bytes to the terminal; %.2f x the stream form (target at most 2)\n", ms(tw), tb, tratio
  printf "\n"
  printf "Time per record, every user changed: wall us per record, x floor; then the same\n"
  printf "beyond each program'"'"'s run on an empty board (gondamir %.1f ms, floor %.1f ms):\n", ms(ew), ms(few)
  printf "  %9d records  %7.2f us  %5.2f x floor   beyond empty: %5.2f us, floor %5.2f us\n", 1000, us(sw, 1000), sratio, us(sw - ew, 1000), us(sfw - few, 1000)
  printf "  %9d records  %7.2f us  %5.2f x floor   beyond empty: %5.2f us, floor %5.2f us\n", records, us(gw, records), ratio, us(gw - ew, records), us(fw - few, records)
  if (largeReps > 0) {
    printf "  %9d records  %7.2f us  %5.2f x floor   beyond empty: %5.2f us, floor %5.2f us\n", large, us(lw, large), lratio, us(lw - ew, large), us(lfw - few, large)
    printf "  (%d records: median of %d rounds; peak memory %.1f MB)\n", large, largeReps, lr / 1024
  }
  printf "\n"
  printf "Subscription lookup: wall ms, us per record\n"
  printf "  %-50s %7.1f %7.2f\n", "999 entries, 999 users (every 32nd)", ms(lmain), us(lmain, records)
  printf "  %-50s %7.1f %7.2f\n", "999 entries, all naming users 1 to 3", ms(lfew), us(lfew, records)
  printf "  %-50s %7.1f %7.2f\n", "no entries", ms(lnone), us(lnone, records)
  printf "  %-50s %7.1f %7.2f\n", "999 entries naming no record of the file", ms(la999), us(la999, records)
  printf "  %-50s %7.1f %7.2f\n", "9999 entries naming no record of the file", ms(la9999), us(la9999, records)
  printf "  %-50s %7.1f\n", "loading 999 entries, on an empty board", ms(le999)
  printf "  %-50s %7.1f\n", "loading 9999 entries, on an empty board", ms(le9999)
  printf "  per-record cost, 9999 against 999 entries, less the extra loading: %+.3f us\n", us((la9999 - la999) - (le9999 - le999), records)
  printf "  (a scan of every entry for every record would add about %d million conversions)\n", records * 9000 / 1e6
}'

# The delivery of the first board's batch file by gondamir-command, into an
# empty and into a full display folder (BENCH_DELIVERY_REPS=0 leaves it out).
if [ "${BENCH_DELIVERY_REPS:-3}" -gt 0 ]; then
  say "==> the delivery of messages.bat (bench/delivery.sh)"
  "$here/delivery.sh" "$build"
fi
