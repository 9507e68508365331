#!/bin/sh
# delivery_wine.sh: delivery under Wine against its floor. The Windows
# gondamir-command.exe runs the first 4,000 lines of the batch file that
# gondamir writes for the benchmark board, into an empty display folder and
# into one that already holds 30,000 files (an .ANS and a .BBS for each of
# 15,000 users), next to the floor built with MinGW-w64
# (delivery_floor_win32.cpp: per line an open and a read of the notice text,
# an open for appending, a write, the closes; no name matching), both under
# the same Wine (cmake/wine-run, one wineserver kept up). The two are
# measured alternating, the order swapped every round, each on a fresh copy
# of the folder; printed: the median wall time of each and the median of
# the rounds' ratios. The display files are checked to be the floor's, byte
# for byte.
#
# Usage: bench/delivery_wine.sh WINDOWS_BUILD LINUX_BUILD
#
# WINDOWS_BUILD holds gondamir-command.exe, LINUX_BUILD gondamir (which
# writes the batch) and, once bench/delivery.sh or this script has made
# them, the helpers in LINUX_BUILD/bench. BENCH_DELIVERY_REPS sets the rounds
# (default 5). Needs faketime, Wine and g++-mingw-w64-x86-64-posix.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../cmake/wine-run
reps=${BENCH_DELIVERY_REPS:-5}
lines=4000
frozen='1996-03-15 21:07:42'
say() { printf '%s\n' "$*" >&2; }

[ $# -eq 2 ] || {
  say "usage: bench/delivery_wine.sh WINDOWS_BUILD LINUX_BUILD"
  exit 2
}
windows_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
[ -f "$windows_build/gondamir-command.exe" ] || { say "delivery_wine.sh: no gondamir-command.exe in $windows_build"; exit 1; }
[ -x "$linux_build/gondamir" ] || { say "delivery_wine.sh: no gondamir in $linux_build"; exit 1; }
tools=$linux_build/bench
mkdir -p "$tools"
if [ ! -x "$tools/generate_board" ] || [ "$here/generate_board.cpp" -nt "$tools/generate_board" ]; then
  c++ -std=c++20 -O2 -o "$tools/generate_board" "$here/generate_board.cpp"
fi
floor=$tools/delivery_floor_win32.exe
if [ ! -f "$floor" ] || [ "$here/delivery_floor_win32.cpp" -nt "$floor" ]; then
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -o "$floor" "$here/delivery_floor_win32.cpp"
fi
faketimeLib=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2> /dev/null | head -n 1 || true)
[ -n "$faketimeLib" ] || { say "delivery_wine.sh: libfaketime is needed (apt-get install faketime)"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-delivery-wine.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The programs run from the scratch folder: no blank in their paths.
cp "$windows_build/gondamir-command.exe" "$floor" "$scratch/"
"$runner" cmd /c exit 0 2> /dev/null
windows() { "$runner" winepath -w "$1" 2> /dev/null; }

say "==> writing the benchmark board's batch file"
"$tools/generate_board" "$scratch/empty"
(cd "$scratch/empty/maint" && GONDAMIR_DRIVE_C=$scratch/empty LD_PRELOAD=$faketimeLib FAKETIME=$frozen \
  "$linux_build/gondamir" 'C:\BOARD' > /dev/null)
cd "$scratch/empty/maint"
for kind in lowered paid raised expired expire; do
  printf '\033[1m%s\033[0m notice for your attention\r\n\032' "$kind" > "$kind.ans"
  printf '%s notice for your attention\r\n' "$kind" > "$kind.bbs"
done
batch=$(ls | grep -i '^messages\.bat$')
head -n "$lines" "$batch" > deliver.bat
rm "$batch"
cd "$scratch"
say "==> filling a display folder with 30,000 files"
cp -R empty full
user=1
while [ "$user" -le 15000 ]; do
  printf 'Welcome back!\r\n' > "full/board/display/$user.ANS"
  printf 'Welcome back!\r\n' > "full/board/display/$user.BBS"
  user=$((user + 1))
done
sleep 3

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# once PROGRAM FOLDER: one delivery on a fresh copy of FOLDER; appends the
# wall time to $scratch/t.PROGRAM.FOLDER.
once() {
  rm -rf "$scratch/run"
  cp -R "$scratch/$2" "$scratch/run"
  sync
  cd "$scratch/run/maint"
  start=$(now)
  if [ "$1" = floor ]; then
    "$runner" "$scratch/delivery_floor_win32.exe" deliver.bat "$(windows "$scratch/run/board/display")" || status=$?
  else
    GONDAMIR_DRIVE_C=$(windows "$scratch/run") "$runner" "$scratch/gondamir-command.exe" deliver.bat > /dev/null ||
      status=$?
  fi
  end=$(now)
  cd "$scratch"
  [ "${status:-0}" -eq 0 ] || { say "delivery_wine.sh: $1 into the $2 folder ended with status $status"; exit 1; }
  echo "$end $start" | awk '{ print $1 - $2 }' >> "$scratch/t.$1.$2"
  [ -d "$scratch/result.$1.$2" ] || mv "$scratch/run/board/display" "$scratch/result.$1.$2"
}

say "==> timing ($reps rounds, alternating)"
round=0
while [ "$round" -lt "$reps" ]; do
  for folder in empty full; do
    if [ $((round % 2)) -eq 0 ]; then
      once floor "$folder"
      once command "$folder"
    else
      once command "$folder"
      once floor "$folder"
    fi
  done
  round=$((round + 1))
done
for folder in empty full; do
  diff -r "$scratch/result.floor.$folder" "$scratch/result.command.$folder" > /dev/null || {
    say "delivery_wine.sh: the display files into the $folder folder differ from the floor's"
    exit 1
  }
done

cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)
printf '\nDelivering %d lines of messages.bat under Wine (%s), against the MinGW floor\n' "$lines" "$(wine --version 2> /dev/null)"
printf 'Machine: %s, %d cores; median of %d alternating rounds\n\n' "${cpu:-$(uname -m)}" "$(nproc)" "$reps"
printf '  %-30s %10s %10s %8s\n' "" "command ms" "floor ms" "x floor"
for folder in empty full; do
  c=$(median < "$scratch/t.command.$folder")
  f=$(median < "$scratch/t.floor.$folder")
  r=$(paste "$scratch/t.command.$folder" "$scratch/t.floor.$folder" | awk '$2 > 0 { print $1 / $2 }' | median)
  label="into an empty display folder"
  [ "$folder" = empty ] || label="into a folder of 30,000 files"
  awk -v l="$label" -v c="$c" -v f="$f" -v r="$r" 'BEGIN { printf "  %-30s %10.0f %10.0f %8.2f\n", l, c * 1000, f * 1000, r }'
done
printf '\nTargets: at most 1.5 x floor into the empty folder, 2 x into the full one.\n'
