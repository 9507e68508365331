#!/usr/bin/env bash
# A stop's address names its place in the program, not a line of its
# source: a sysop's note of "Overflow ... at address 313C:0019" must name
# the same place after any edit. This builds a copy of the tree with one
# line added at the top of every source file and checks that the stops of
# a few boards print the same addresses as the given build.
#
#   scripts/stop-address-shift.sh BUILD    (BUILD holds a built gondamir)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: scripts/stop-address-shift.sh BUILD}" && pwd)
[ -x "$build/gondamir" ] || { echo "no gondamir in $build" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tree"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$scratch/tree"
while IFS= read -r -d '' file; do
  { printf '// a line added above everything else\n'; cat "$file"; } >"$file.shifted"
  mv "$file.shifted" "$file"
done < <(find "$scratch/tree/src" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
cmake -S "$scratch/tree" -B "$scratch/build" -DGONDAMIR_TESTS=OFF >/dev/null
cmake --build "$scratch/build" --target gondamir gondamir-command -j "${JOBS:-$(nproc)}" >/dev/null

# The boards: what each stop is, its levels.cfg (none for a missing one),
# and the address it has always printed.
boards=(
  "a missing configuration file|-|File not found in module GONDAMIR at address DF3A:00E0"
  "input past the end of a file|10,20,5\r\n20,30\r\n|Input past end of file in module GONDAMIR at address 30D1:0074"
  "an overflow|10,20,5\r\n20,40000,5\r\n|Overflow in module GONDAMIR at address 313C:0019"
)
stopLine() {  # PROGRAM LEVELS: the stop's report line of a run on a fresh board
  local board=$scratch/board
  rm -rf "$board"
  mkdir -p "$board/bbs/maint" "$board/bbs/work" "$board/bbs/display"
  : >"$board/bbs/work/users.dat"
  : >"$board/bbs/maint/subscrip.cfg"
  [ "$2" = "-" ] || printf "$2" >"$board/bbs/maint/levels.cfg"
  (cd "$board/bbs/maint" && GONDAMIR_DRIVE_C="$board" "$1" 'C:\BBS' </dev/null 2>/dev/null || true) \
    | tr -d '\r' | grep ' in module GONDAMIR at address ' || true
}
failed=0
for row in "${boards[@]}"; do
  IFS='|' read -r why levels expected <<<"$row"
  before=$(stopLine "$build/gondamir" "$levels")
  after=$(stopLine "$scratch/build/gondamir" "$levels")
  if [ "$before" = "$expected" ] && [ "$after" = "$expected" ]; then
    echo "ok: $why: $after"
  else
    echo "FAILED: $why: expected \"$expected\", the build gave \"$before\", the shifted build \"$after\""
    failed=1
  fi
done
exit $failed
