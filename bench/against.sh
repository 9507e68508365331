#!/bin/sh
# against.sh: this tree against another revision, run by `bench/run.sh
# --against REV` (or alone). Builds both (Release; REV in a git worktree in
# a fresh temporary folder, removed at the end), then runs each case once
# per round, in turn: the floor, this tree, REV; so that all three meet the
# same load. Prints per case the median wall time of each, the medians of
# the rounds' ratios (this tree to REV, each to the floor), peak memory and
# system calls (strace -f -c, once each; for the delivery, per line).
#
# Nights, on the benchmark's boards (bench/generate_board.cpp), as on
# 1996-03-15 21:07:42: a typical night (32,767 users, 3 % changed), every
# user changed, 1,000,000 records (every user changed), the dry run and
# --check of the typical board, --backup of the every-user board. The floor
# (bench/floor.cpp) reads and writes back every record once, then flushes
# the file once (fdatasync). Delivery: gondamir-command runs the every-user
# board's messages.bat (68,198 lines) into a display folder of 65,534 files
# (its first 4,000 lines, and the whole batch) and into an empty one (the
# whole batch), against bench/delivery_floor.cpp.
#
# Usage: bench/against.sh REV
# BENCH_REPS rounds (default 7), BENCH_LARGE_REPS those of the 1,000,000
# records (default 3; 0 leaves them out), BENCH_DELIVERY_REPS those of the
# delivery (default 5; 0 leaves it out). Needs git, cmake, faketime, strace.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
reps=${BENCH_REPS:-7}
largeReps=${BENCH_LARGE_REPS:-3}
deliveryReps=${BENCH_DELIVERY_REPS:-5}
frozen='1996-03-15 21:07:42'
say() { printf '%s\n' "$*" >&2; }

[ $# -eq 1 ] || {
  say "usage: bench/against.sh REV"
  exit 2
}
rev=$(git -C "$repo" rev-parse --short "$1") || exit 2
faketimeLib=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2> /dev/null | head -n 1 || true)
[ -n "$faketimeLib" ] || {
  say "against.sh: libfaketime is needed (apt-get install faketime)"
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-against.XXXXXX")
cleanup() {
  git -C "$repo" worktree remove --force "$scratch/rev" > /dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

build() {
  say "==> building $2 (Release) into $3"
  cmake -S "$1" -B "$3" -DCMAKE_BUILD_TYPE=Release -DGONDAMIR_TESTS=OFF > "$scratch/build.log" 2>&1 &&
    cmake --build "$3" -j "${BENCH_JOBS:-8}" >> "$scratch/build.log" 2>&1 || {
    cat "$scratch/build.log" >&2
    exit 1
  }
}
git -C "$repo" worktree add --detach "$scratch/rev" "$rev" > /dev/null 2>&1
build "$repo" "this tree" "$repo/build-bench"
build "$scratch/rev" "$rev" "$scratch/rev-build"
new=$repo/build-bench
old=$scratch/rev-build

tools=$scratch/tools
mkdir -p "$tools"
for helper in generate_board floor measure delivery_floor; do
  c++ -std=c++20 -O2 -Wall -Wextra -o "$tools/$helper" "$here/$helper.cpp" -lutil
done

say "==> generating the boards"
"$tools/generate_board" "$scratch/every.master" > /dev/null
"$tools/generate_board" "$scratch/typical.master" --changed 3 --subscriptions 33 > /dev/null
[ "$largeReps" -gt 0 ] && "$tools/generate_board" "$scratch/large.master" --records 1000000 --subscriptions 999 > /dev/null

# fresh BOARD: a new working copy, on the disk before the run begins.
fresh() {
  rm -rf "$scratch/run"
  cp -R "$scratch/$1.master" "$scratch/run"
  sync
}
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# night WHO CASE BOARD [OPTION]: one night of build WHO (new, old) or the
# floor; its measure line goes to $scratch/t.CASE.WHO.
night() {
  who=$1 label=$2 board=$3
  shift 3
  fresh "$board"
  if [ "$who" = floor ]; then
    line=$("$tools/measure" -- "$tools/floor" "$scratch/run/board/work/users.dat")
  else
    eval "program=\$$who/gondamir"
    line=$("$tools/measure" --stdout "$scratch/report.txt" --chdir "$scratch/run/maint" \
      --env "GONDAMIR_DRIVE_C=$scratch/run" --env "LD_PRELOAD=$faketimeLib" --env "FAKETIME=$frozen" -- \
      "$program" "$@" 'C:\BOARD')
  fi
  case $line in
    *'status=0 '* | *'status=1 '*) ;;
    *)
      say "against.sh: $who on $label did not end normally: $line"
      exit 1
      ;;
  esac
  printf '%s\n' "$line" >> "$scratch/t.$label.$who"
}

nightCase() {
  label=$1
  shift
  night floor "$label" "$@"
  night new "$label" "$@"
  night old "$label" "$@"
}

say "==> nights ($reps rounds)"
round=0
while [ "$round" -lt "$reps" ]; do
  nightCase typical typical
  nightCase every every
  nightCase dryrun typical --dry-run
  nightCase check typical --check
  nightCase backup every --backup
  round=$((round + 1))
done
round=0
while [ "$round" -lt "$largeReps" ]; do
  nightCase large large
  round=$((round + 1))
done

# The delivery: the every-user board's batch and notices, an empty display
# folder and one of 65,534 files, both settled.
deliveryCases=
if [ "$deliveryReps" -gt 0 ]; then
  say "==> preparing the delivery"
  fresh every
  (cd "$scratch/run/maint" && GONDAMIR_DRIVE_C=$scratch/run LD_PRELOAD=$faketimeLib FAKETIME=$frozen \
    "$new/gondamir" 'C:\BOARD' > /dev/null 2>&1)
  mkdir -p "$scratch/empty.master"
  cp -R "$scratch/run/." "$scratch/empty.master/"
  cd "$scratch/empty.master/maint"
  for kind in lowered paid raised expired expire; do
    printf '\033[1m%s\033[0m notice for your attention\r\n\032' "$kind" > "$kind.ans"
    printf '%s notice for your attention\r\n' "$kind" > "$kind.bbs"
  done
  batch=$(ls | grep -i '^messages\.bat$')
  mv "$batch" all.bat
  head -n 4000 all.bat > l4000.bat
  rm -f ./*.DLV ./*.dlv
  rm -rf "$scratch/empty.master/board/display"
  mkdir "$scratch/empty.master/board/display"
  cd "$scratch"
  cp -R empty.master full.master
  user=1
  while [ "$user" -le 32767 ]; do
    printf 'Welcome back!\r\n' > "full.master/board/display/$user.ANS"
    printf 'Welcome back!\r\n' > "full.master/board/display/$user.BBS"
    user=$((user + 1))
  done
  sleep 3
  # deliver WHO CASE FOLDER BATCH LINES
  deliver() {
    who=$1 label=$2 folder=$3 file=$4 lines=$5
    fresh "$folder"
    if [ "$who" = floor ]; then
      line=$("$tools/measure" --chdir "$scratch/run/maint" -- "$tools/delivery_floor" all.bat \
        "$scratch/run/board/display" "$lines")
    else
      eval "program=\$$who/gondamir-command"
      line=$("$tools/measure" --chdir "$scratch/run/maint" --env "GONDAMIR_DRIVE_C=$scratch/run" -- "$program" "$file")
    fi
    case $line in
      *'status=0 '*) ;;
      *)
        say "against.sh: $who delivering $label did not end normally: $line"
        exit 1
        ;;
    esac
    printf '%s\n' "$line" >> "$scratch/t.$label.$who"
  }
  total=$(tr -cd '\n' < "$scratch/empty.master/maint/all.bat" | wc -c)
  say "==> delivery ($deliveryReps rounds)"
  round=0
  while [ "$round" -lt "$deliveryReps" ]; do
    for who in floor new old; do deliver $who full4000 full l4000.bat 4000; done
    for who in floor new old; do deliver $who fullAll full all.bat "$total"; done
    for who in floor new old; do deliver $who emptyAll empty all.bat "$total"; done
    round=$((round + 1))
  done
  deliveryCases="full4000 fullAll emptyAll"
fi

# calls WHO CASE: system calls of one run (strace -f -c), or 0 without strace.
calls() {
  command -v strace > /dev/null 2>&1 || {
    echo 0
    return
  }
  who=$1 label=$2
  case $label in
    typical | dryrun | check) board=typical ;;
    large) board=large ;;
    full4000 | fullAll) board=full ;;
    emptyAll) board=empty ;;
    *) board=every ;;
  esac
  case $label in
    dryrun) set -- --dry-run ;;
    check) set -- --check ;;
    backup) set -- --backup ;;
    *) set -- ;;
  esac
  fresh "$board"
  eval "dir=\$$who"
  case $label in
    full4000) (cd "$scratch/run/maint" && GONDAMIR_DRIVE_C=$scratch/run strace -f -c -o "$scratch/strace.txt" \
      "$dir/gondamir-command" l4000.bat > /dev/null 2>&1) || true ;;
    fullAll | emptyAll) (cd "$scratch/run/maint" && GONDAMIR_DRIVE_C=$scratch/run strace -f -c -o "$scratch/strace.txt" \
      "$dir/gondamir-command" all.bat > /dev/null 2>&1) || true ;;
    *) (cd "$scratch/run/maint" && GONDAMIR_DRIVE_C=$scratch/run LD_PRELOAD=$faketimeLib FAKETIME=$frozen \
      strace -f -c -o "$scratch/strace.txt" "$dir/gondamir" "$@" 'C:\BOARD' > /dev/null 2>&1) || true ;;
  esac
  awk '$NF == "total" { print $4 }' "$scratch/strace.txt"
}

# ratio CASE A B: the median over the rounds of A's wall time over B's.
ratio() {
  field wall < "$scratch/t.$1.$2" > "$scratch/a"
  field wall < "$scratch/t.$1.$3" > "$scratch/b"
  paste "$scratch/a" "$scratch/b" | awk '$2 > 0 { print $1 / $2 }' | median
}
stat() { field "$3" < "$scratch/t.$1.$2" | median; }

say "==> counting system calls"
cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)
printf 'This tree against %s; %s, %d cores; medians of the rounds (ratios: medians of the rounds'"'"' ratios)\n' \
  "$rev" "${cpu:-$(uname -m)}" "$(nproc)"
printf '%-30s %9s %9s %9s %8s %8s %8s %8s %8s %10s %10s\n' case "new ms" "rev ms" "floor ms" "new/rev" "new/fl" \
  "rev/fl" "new MB" "rev MB" "new calls" "rev calls"
cases="typical every dryrun check backup"
[ "$largeReps" -gt 0 ] && cases="$cases large"
for label in $cases $deliveryCases; do
  case $label in
    typical) title="typical night (3 % changed)" ;;
    every) title="every user changed" ;;
    dryrun) title="--dry-run, typical" ;;
    check) title="--check, typical" ;;
    backup) title="--backup, every user" ;;
    large) title="1,000,000 records" ;;
    full4000) title="delivery, 4,000 lines, full" ;;
    fullAll) title="delivery, whole batch, full" ;;
    emptyAll) title="delivery, whole batch, empty" ;;
  esac
  printf '%-30s %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f %8.1f %8.1f %10s %10s\n' "$title" \
    "$(awk -v s="$(stat "$label" new wall)" 'BEGIN { print s * 1000 }')" \
    "$(awk -v s="$(stat "$label" old wall)" 'BEGIN { print s * 1000 }')" \
    "$(awk -v s="$(stat "$label" floor wall)" 'BEGIN { print s * 1000 }')" \
    "$(ratio "$label" new old)" "$(ratio "$label" new floor)" "$(ratio "$label" old floor)" \
    "$(awk -v k="$(stat "$label" new maxrss_kb)" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$(stat "$label" old maxrss_kb)" 'BEGIN { print k / 1024 }')" \
    "$(calls new "$label")" "$(calls old "$label")"
done
if [ -n "$deliveryCases" ]; then
  printf '(delivery: %d lines in the whole batch; the floor opens, reads and closes the notice and appends to the display file, per line)\n' "$total"
fi
