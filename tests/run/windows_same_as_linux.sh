#!/usr/bin/env bash
# windows_same_as_linux.sh WINDOWS_BUILD LINUX_BUILD: runs the Windows gondamir.exe
# under Wine and the Linux gondamir on the same boards with a frozen clock,
# and checks that both give the same report, user file, messages.bat and exit
# status: the example board, generated boards (five, or
# GONDAMIR_WINE_BOARDS), and boards that stop.
#
# Exit status 77 (skipped) when the Linux build, Wine or faketime is missing.
set -euo pipefail
# The script's own settings go no further: the programs refuse a GONDAMIR_
# name they do not know.
boards=${GONDAMIR_WINE_BOARDS:-5}
keep=${GONDAMIR_WINE_KEEP:-}
unset GONDAMIR_WINE_BOARDS GONDAMIR_WINE_KEEP

windows_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" 2>/dev/null && pwd) || linux_build=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
runner=$source_dir/cmake/wine-run

for program in gondamir gondamir-users gondamir-command; do
  if [ ! -x "$linux_build/$program" ]; then
    echo "no Linux build with $program in $linux_build: skipped"
    exit 77
  fi
done
for tool in wine faketime; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

# The wineserver is started outside the frozen clock: one that a run under
# faketime started itself would never reach its idle exit.
"$runner" cmd /c exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-wine.XXXXXX")
[ -n "$keep" ] || trap 'rm -rf "$scratch"' EXIT

# The Windows programs run from copies in the scratch folder: cmd's line
# below names them unquoted, and the build's own path may hold a blank.
mkdir "$scratch/bin"
cp "$windows_build/gondamir.exe" "$windows_build/gondamir-command.exe" "$scratch/bin/"
windows_programs=$scratch/bin

# Runs a command under faketime frozen at $1. The wrapper keys its semaphore
# and shared memory to its process id and refuses to start when a killed
# wrapper of that id left them behind: the shell clears them for its own id,
# which the wrapper then takes over, so no live process can own them.
frozen() {
  sh -c 'rm -f "/dev/shm/sem.faketime_sem_$$" "/dev/shm/faketime_shm_$$"; exec faketime -f "$0" "$@"' "$@"
}

# A host path as Wine's Z: drive shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

failures=0
cases=0

# compare NAME WHEN HOME: a fresh board for each build, made by the function
# named in $board_setup, a run of each on it as at WHEN with home directory
# HOME, and what the two runs left compared.
compare() {
  local name=$1 when=$2 home=$3
  cases=$((cases + 1))
  local base=$scratch/$name
  mkdir -p "$base/linux" "$base/windows"
  "$board_setup" "$base/linux"
  "$board_setup" "$base/windows"

  local status=0
  (cd "$base/linux/maint" &&
    GONDAMIR_DRIVE_C=$base/linux COMSPEC=$linux_build/gondamir-command \
      frozen "$when" "$linux_build/gondamir" "$home" >../report 2>../errors) || status=$?
  echo "$status" >"$base/linux/status"

  # Wine gives every program ComSpec=cmd.exe; the board's own command
  # processor is named through cmd, as a sysop would set it.
  status=0
  (cd "$base/windows/maint" &&
    GONDAMIR_DRIVE_C=$(windows_path "$base/windows") NO_FAKE_STAT=1 \
      frozen "$when" "$runner" cmd /c \
      "set ComSpec=$(windows_path "$windows_programs/gondamir-command.exe")&& $(windows_path "$windows_programs/gondamir.exe") $home" \
      >../report 2>../errors) || status=$?
  echo "$status" >"$base/windows/status"
  [ -z "$keep" ] || echo "kept: $base"

  local differs=()
  cmp -s "$base/linux/report" "$base/windows/report" || differs+=(report)
  cmp -s "$base/linux/status" "$base/windows/status" || differs+=("exit status")
  local file
  for file in board/work/users.dat maint/MESSAGES.BAT; do
    if [ -e "$base/linux/$file" ] || [ -e "$base/windows/$file" ]; then
      cmp -s "$base/linux/$file" "$base/windows/$file" || differs+=("$file")
    fi
  done
  # The same names, spelled the same (a new file is MESSAGES.BAT on both).
  [ "$(cd "$base/linux" && find . | sort)" = "$(cd "$base/windows" && find . | sort)" ] || differs+=("file names")
  if [ ${#differs[@]} -eq 0 ]; then
    echo "same: $name (exit status $(cat "$base/linux/status"))"
  else
    failures=$((failures + 1))
    echo "DIFFERENT: $name: ${differs[*]}"
    for side in linux windows; do
      echo "--- $side (exit status $(cat "$base/$side/status"))"
      od -c "$base/$side/report" | tail -n 8
      cat "$base/$side/errors"
    done
  fi
}

example_board() {
  cp -R "$source_dir/example/board" "$source_dir/example/maint" "$1/"
  "$linux_build/gondamir-users" build "$1/board/work/users.dat" "$1/board/work/users.txt"
}

# A generated board: users, chained ratio rules and subscriptions drawn from
# a seeded sequence, so that both builds get the same board.
seed=1
generated_board() {
  local folder=$1
  cp -R "$source_dir/example/maint" "$folder/"
  mkdir -p "$folder/board/work" "$folder/board/display"
  RANDOM=$seed
  local levels=(10 20 30 40 50 80)
  : >"$folder/maint/levels.cfg"
  local i
  for i in 1 2 3 4; do
    printf '%d,%d,%d\r\n' "${levels[i - 1]}" "${levels[i]}" $((RANDOM % 9 + 1)) >>"$folder/maint/levels.cfg"
  done
  local users=$((RANDOM % 60 + 20))
  : >"$folder/maint/subscrip.cfg"
  for i in $(seq 1 12); do
    printf '%d,%02d/%02d/%02d,80,%d\r\n' $((RANDOM % (users + 5) + 1)) $((RANDOM % 12 + 1)) \
      $((RANDOM % 28 + 1)) $((95 + RANDOM % 3)) "${levels[RANDOM % 4]}" >>"$folder/maint/subscrip.cfg"
  done
  {
    for i in $(seq 1 "$users"); do
      printf '%d name="USER %d \\x%02X" level=%d skip1=%d skip2=0 denominator=%d numerator=%d\n' \
        "$i" "$i" $((RANDOM % 96 + 128)) "${levels[RANDOM % 6]}" $((RANDOM % 10 == 0 ? 1 : 0)) \
        $((RANDOM % 12)) $((RANDOM % 40))
    done
  } >"$folder/board/work/users.txt"
  "$linux_build/gondamir-users" build "$folder/board/work/users.dat" "$folder/board/work/users.txt"
}

without_levels() {
  example_board "$1"
  rm "$1/maint/levels.cfg"
}

without_work_folder() {
  example_board "$1"
  rm -r "$1/board/work"
}

with_old_batch() {
  example_board "$1"
  printf 'type old.ans >> C:\\OLD\\1.ANS\r\n' >"$1/maint/MESSAGES.BAT"
}

board_setup=example_board
compare example-board '1996-03-15 21:07:42' 'C:\BOARD'
board_setup=with_old_batch
compare older-messages-bat '1996-03-15 21:07:42' 'C:\BOARD'
board_setup=generated_board
# GONDAMIR_WINE_BOARDS=N compares N generated boards instead of five.
for seed in $(seq 11 $((10 + boards))); do
  compare "generated-board-$seed" "1996-0$((seed % 9 + 1))-1$((seed % 10)) 04:15:00" 'C:\BOARD'
done
board_setup=without_levels
compare stop-without-levels-cfg '1996-03-15 21:07:42' 'C:\BOARD'
board_setup=without_work_folder
compare stop-without-work-folder '1996-03-15 21:07:42' 'C:\BOARD'

echo "$cases boards, $failures different"
[ "$failures" -eq 0 ]
