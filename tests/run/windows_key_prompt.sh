#!/usr/bin/env bash
# windows_key_prompt.sh WINDOWS_BUILD: gondamir.exe under Wine on a
# pseudo-terminal (script(1)) stops on a board without levels.cfg, shows the
# key prompt and waits; a key, and Ctrl-C as well, ends the wait, and the
# exit status is the stop's (53). The keys are sent only once the prompt is
# on the screen, again every half second until the program has ended.
#
# Exit status 77 (skipped) when Wine or script(1) is missing.
set -euo pipefail

windows_build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
runner=$source_dir/cmake/wine-run
for tool in wine script; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
"$runner" cmd /c exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-keys.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/maint" "$scratch/board/work"

failures=0
prompt_case() {
  local name=$1 key=$2
  local log=$scratch/$name.log fifo=$scratch/$name.fifo
  rm -f "$log" "$fifo"
  mkfifo "$fifo"
  (cd "$scratch/maint" &&
    script -qfec "env GONDAMIR_DRIVE_C='Z:${scratch//\//\\}' '$runner' '$windows_build/gondamir.exe' 'C:\\BOARD'; echo STATUS=\$?" \
      "$log" <"$fifo" >/dev/null) &
  local session=$!
  exec 3>"$fifo"
  local tries=0
  until grep -q "Hit any key to return to system" "$log" 2>/dev/null; do
    sleep 0.2
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
      echo "FAILED: $name: no key prompt"
      kill "$session" 2>/dev/null || true
      exec 3>&-
      failures=$((failures + 1))
      return
    fi
  done
  sleep 0.3
  tries=0
  while ! grep -q "STATUS=" "$log" && [ "$tries" -lt 60 ]; do
    printf '%b' "$key" >&3 2>/dev/null || true
    sleep 0.5
    tries=$((tries + 1))
  done
  exec 3>&-
  wait "$session" || true
  if grep -q "STATUS=53" "$log"; then
    echo "ok: $name ends the key wait, exit status 53"
  else
    echo "FAILED: $name: $(grep -a -o 'STATUS=[0-9]*' "$log" || echo 'still waiting')"
    failures=$((failures + 1))
  fi
}

prompt_case key 'x'
prompt_case ctrl-c '\003'
[ "$failures" -eq 0 ]
