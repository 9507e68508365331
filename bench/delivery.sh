#!/bin/sh
# delivery.sh: the delivery benchmark, part of run.sh and runnable alone.
# gondamir-command runs the batch file that gondamir writes for the
# benchmark board of 32767 users (every user changed, 68,000-odd lines),
# into an empty display folder and into one that already holds one .ANS and
# one .BBS file per user (65,534 files, as on a board that has run for a
# while), next to the floor program (delivery_floor.cpp: per line an open
# and a read of the notice text, an open for appending, a write, the
# closes; no name matching). Printed: wall time per line and the ratio to
# the floor, both measured in the same round, at 1,000, 4,000, 10,000 lines
# and the whole batch; the display files of the whole batch are checked to
# be the floor's, byte for byte.
#
# Usage: bench/delivery.sh BUILD_DIR
#
# BUILD_DIR holds a release build (gondamir, gondamir-command) and, once
# run.sh or this script has made them, the helpers in BUILD_DIR/bench.
# BENCH_DELIVERY_REPS sets the rounds (default 3; the median is shown).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
reps=${BENCH_DELIVERY_REPS:-3}
frozen='1996-03-15 21:07:42'
say() { printf '%s\n' "$*" >&2; }

[ $# -ge 1 ] || {
  say "usage: bench/delivery.sh BUILD_DIR"
  exit 2
}
case $1 in
  /*) build=$1 ;;
  *) build=$(pwd)/$1 ;;
esac
if [ ! -x "$build/gondamir" ] || [ ! -x "$build/gondamir-command" ]; then
  say "delivery.sh: no gondamir and gondamir-command in $build"
  exit 1
fi
tools=$build/bench
mkdir -p "$tools"
for helper in generate_board measure delivery_floor; do
  if [ ! -x "$tools/$helper" ] || [ "$here/$helper.cpp" -nt "$tools/$helper" ]; then
    c++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -o "$tools/$helper" "$here/$helper.cpp" -lutil
  fi
done
faketimeLib=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2> /dev/null | head -n 1 || true)
[ -n "$faketimeLib" ] || {
  say "delivery.sh: libfaketime is needed to write the board's batch as on $frozen (apt-get install faketime)"
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-delivery.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The board, its batch file and the ten notice texts, in a master copy.
say "==> writing the benchmark board's batch file"
"$tools/generate_board" "$scratch/empty"
(cd "$scratch/empty/maint" && GONDAMIR_DRIVE_C=$scratch/empty LD_PRELOAD=$faketimeLib FAKETIME=$frozen \
  "$build/gondamir" 'C:\BOARD' > /dev/null)
cd "$scratch/empty/maint"
for kind in lowered paid raised expired expire; do
  printf '\033[1m%s\033[0m notice for your attention\r\n\032' "$kind" > "$kind.ans"
  printf '%s notice for your attention\r\n' "$kind" > "$kind.bbs"
done
batch=$(ls | grep -i '^messages\.bat$')
mv "$batch" all.bat
total=$(tr -cd '\n' < all.bat | wc -c)
sizes="1000 4000 10000 $total"
for n in $sizes; do head -n "$n" all.bat > "l$n.bat"; done
cd "$scratch"
say "==> filling a display folder with 65,534 files"
cp -R empty full
user=1
while [ "$user" -le 32767 ]; do
  printf 'Welcome back!\r\n' > "full/board/display/$user.ANS"
  printf 'Welcome back!\r\n' > "full/board/display/$user.BBS"
  user=$((user + 1))
done
# Both folders settled: nothing changed in them during the last seconds.
sleep 3

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# once PROGRAM FOLDER LINES: one delivery on a fresh copy of FOLDER's
# master; appends the wall time to $scratch/t.PROGRAM.FOLDER.LINES.
once() {
  rm -rf "$scratch/run"
  cp -R "$scratch/$2" "$scratch/run"
  sync
  if [ "$1" = floor ]; then
    line=$("$tools/measure" --chdir "$scratch/run/maint" -- "$tools/delivery_floor" all.bat \
      "$scratch/run/board/display" "$3")
  else
    line=$("$tools/measure" --chdir "$scratch/run/maint" --env "GONDAMIR_DRIVE_C=$scratch/run" -- \
      "$build/gondamir-command" "l$3.bat")
  fi
  case $line in
    *'status=0 '*) ;;
    *)
      say "delivery.sh: $1 into the $2 folder, $3 lines, did not end normally: $line"
      exit 1
      ;;
  esac
  printf '%s\n' "$line" | field wall >> "$scratch/t.$1.$2.$3"
  if [ "$3" = "$total" ] && [ ! -d "$scratch/result.$1.$2" ]; then mv "$scratch/run/board/display" "$scratch/result.$1.$2"; fi
}

say "==> timing ($reps rounds, median)"
round=0
while [ "$round" -lt "$reps" ]; do
  for folder in empty full; do
    for n in $sizes; do
      once floor "$folder" "$n"
      once command "$folder" "$n"
    done
  done
  round=$((round + 1))
done
for folder in empty full; do
  diff -r "$scratch/result.floor.$folder" "$scratch/result.command.$folder" > /dev/null || {
    say "delivery.sh: the display files into the $folder folder differ from the floor's"
    exit 1
  }
done

# ratio PROGRAM FOLDER LINES: the median over the rounds of the program's
# time over the floor's of the same round.
ratio() {
  paste "$scratch/t.command.$1.$2" "$scratch/t.floor.$1.$2" | awk '$2 > 0 { print $1 / $2 }' | median
}
cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)
printf '\nDelivering messages.bat (%d lines) with gondamir-command, against the floor\n' "$total"
printf 'Machine: %s, %d cores; median of %d rounds\n\n' "${cpu:-$(uname -m)}" "$(nproc)" "$reps"
printf '  %-34s %8s %8s %10s %8s\n' "" "lines" "wall ms" "us/line" "x floor"
for folder in empty full; do
  if [ "$folder" = empty ]; then
    printf 'into an empty display folder\n'
  else
    printf 'into a display folder of 65,534 files\n'
  fi
  for n in $sizes; do
    c=$(median < "$scratch/t.command.$folder.$n")
    f=$(median < "$scratch/t.floor.$folder.$n")
    awk -v n="$n" -v c="$c" -v f="$f" -v r="$(ratio "$folder" "$n")" 'BEGIN {
      printf "  %-34s %8d %8.1f %10.2f %8.2f\n", "gondamir-command", n, c * 1000, c * 1e6 / n, r
      printf "  %-34s %8d %8.1f %10.2f %8s\n", "floor", n, f * 1000, f * 1e6 / n, "1"
    }'
  done
done
printf '\nTargets: the first 4,000 lines and the whole batch into the full folder at most\n'
printf '3 x floor each; the time per line flat from 1,000 lines on, the same into an empty\n'
printf 'and a full folder. The display files of the whole batch are the floor'"'"'s, byte for byte.\n'
