#!/usr/bin/env bash
# windows_demo.sh WINDOWS_BUILD LINUX_BUILD: makes the Windows zip (cpack),
# unpacks it, runs its example\run-demo.cmd under Wine and the Linux
# example/run-demo.sh, both as on 1996-03-15 21:07:42, and checks that the
# zip is laid out as docs/windows.md says (one folder Gondamir with the
# programs, the README and the pages of docs/, the example board and its
# built user file) and that both demos give the
# same report, user file and messages.bat.
#
# Exit status 77 (skipped) when the Linux build, Wine, faketime or unzip is
# missing.
set -euo pipefail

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
for tool in wine faketime unzip cpack; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

# The server is started outside the frozen clock (see cmake/wine-run).
"$runner" cmd /c exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-demo-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The zip of this build, made aside so that the build's own is left alone.
(cd "$windows_build" && cpack -G ZIP -B "$scratch/package" >/dev/null)
zip=$(ls "$scratch"/package/gondamir-*-windows-x86_64.zip)
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && unzip -q "$zip")
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
[ "$(ls "$scratch/unpacked")" = Gondamir ] || fail "the zip's top folder is $(ls "$scratch/unpacked"), not Gondamir"
for entry in gondamir.exe gondamir-command.exe gondamir-users.exe README.md copyright example/README.md \
  docs/windows.md docs/reliability.md docs/changes.md docs/performance.md docs/hacking.md \
  example/run-demo.cmd example/board/work/users.dat example/maint/levels.cfg; do
  [ -f "$scratch/unpacked/Gondamir/$entry" ] || fail "the zip lacks Gondamir/$entry"
done
[ ! -e "$scratch/unpacked/Gondamir/example/run-demo.sh" ] || fail "the zip holds the POSIX demo"
"$linux_build/gondamir-users" build "$scratch/users.dat" "$source_dir/example/board/work/users.txt"
cmp -s "$scratch/users.dat" "$scratch/unpacked/Gondamir/example/board/work/users.dat" ||
  fail "the zip's users.dat is not the example's listing built"

# Runs a command under faketime frozen at the demo's moment (see
# windows_same_as_linux.sh for the clearing of a killed wrapper's leftovers).
frozen() {
  sh -c 'rm -f "/dev/shm/sem.faketime_sem_$$" "/dev/shm/faketime_shm_$$"; exec faketime -f "$0" "$@"' \
    '1996-03-15 21:07:42' "$@"
}

(cd "$scratch/unpacked/Gondamir" &&
  GONDAMIR_DEMO_KEEP=1 NO_FAKE_STAT=1 frozen "$runner" cmd /c 'example\run-demo.cmd' \
    >"$scratch/windows.out" 2>"$scratch/windows.err") || fail "run-demo.cmd ended with status $?"
GONDAMIR_DEMO_KEEP=1 "$source_dir/example/run-demo.sh" "$linux_build" >"$scratch/linux.out" 2>"$scratch/linux.err" ||
  fail "run-demo.sh ended with status $?"

# The kept scratch copy each demo names on its last line.
linux_copy=$(sed -n 's/^The scratch copy stays in //p' "$scratch/linux.out")
windows_copy=$(tr -d '\r' <"$scratch/windows.out" | sed -n 's/^The scratch copy stays in //p')
[ -n "$windows_copy" ] && windows_copy=$("$runner" winepath -u "$windows_copy" 2>/dev/null)
if [ -z "$linux_copy" ] || [ -z "$windows_copy" ] || [ ! -d "$windows_copy" ]; then
  fail "a demo did not keep its scratch copy"
  tail -n 5 "$scratch/windows.out" "$scratch/windows.err" "$scratch/linux.out"
else
  for file in board/work/users.dat maint/MESSAGES.BAT; do
    cmp -s "$linux_copy/$file" "$windows_copy/$file" || fail "the demos' $file differ"
  done
  rm -rf "$linux_copy" "$windows_copy"
fi

# The report: from the line after the demo's own "==> gondamir" line to the
# empty line before "==> messages.bat" (an echo of the shell or of cmd).
python3 - "$scratch/linux.out" "$scratch/windows.out" <<'EOF' || fail "the demos' reports differ"
import sys
def report(path, skip):
    data = open(path, 'rb').read()
    start = data.index(b'==> gondamir ')
    start = data.index(b'\n', start) + 1
    for _ in range(skip):
        start = data.index(b'\n', start) + 1
    end = data.index(b'==> messages.bat', start)
    text = data[start:end]
    for blank in (b'\r\n', b'\n'):
        if text.endswith(blank):
            return text[:-len(blank)]
    return text
# run-demo.cmd has two lines more after its heading: the note on the date.
linux, windows = report(sys.argv[1], 0), report(sys.argv[2], 2)
if linux != windows or b'Gondamir was on at 03/15/96 21:07' not in linux:
    sys.stdout.write('linux:\n%r\nwindows:\n%r\n' % (linux[-300:], windows[-300:]))
    sys.exit(1)
EOF

if [ "$failures" -eq 0 ]; then
  echo "the zip unpacks into Gondamir, and run-demo.cmd gives run-demo.sh's report, user file and messages.bat"
fi
[ "$failures" -eq 0 ]
