#!/usr/bin/env bash
# windows_unprivileged.sh WINDOWS_BUILD: the Windows layer's tests of
# refusals by permission (a read-only file opened for writing, a read-only
# file erased, a run folder that cannot be written) as an unprivileged user: Wine lets the Linux superuser write
# a read-only file, so run as root these tests could not see the refusal.
# The user nobody gets a Wine prefix of its own, kept for later runs, and its
# wineserver is ended afterwards.
#
# Exit status 77 (skipped) when not run as root (the ordinary run is then
# unprivileged itself) or when setpriv or Wine is missing.
set -euo pipefail

windows_build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "not root: the ordinary test run covers this; skipped"; exit 77; }
for tool in wine setpriv; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

home=${TMPDIR:-/tmp}/gondamir-wine-nobody
mkdir -p "$home"
chown 65534:65534 "$home"
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" WINEPREFIX="$home/wine" "$@"
}
# Nobody runs copies in its own home: the build may sit in a folder closed
# to others (a clone under /root).
cp "$source_dir/cmake/wine-run" "$windows_build/gondamir_tests.exe" "$home/"
chown 65534:65534 "$home/wine-run" "$home/gondamir_tests.exe"
status=0
output=$(as_nobody "$home/wine-run" "$home/gondamir_tests.exe" \
  --gtest_filter='WindowsHostFilesTest.ReadOnly*:WindowsShellHost.*' 2>&1) || status=$?

# A run folder nobody may not write: the run and the dry run stop at their
# start with "Path/File access error" (75), name messages.bat, and leave the
# user file as it was.
board=$(mktemp -d "$home/board.XXXXXX")
mkdir -p "$board/bin" "$board/dos/bbs/maint" "$board/dos/bbs/work" "$board/dos/bbs/display"
cp "$windows_build/gondamir.exe" "$windows_build/gondamir-command.exe" "$board/bin/"
printf '10,20,5\r\n' > "$board/dos/bbs/maint/levels.cfg"
: > "$board/dos/bbs/maint/subscrip.cfg"
# One user at 10 with ratio 1: record 1, its level 10 at offset 133.
head -c 163 /dev/zero > "$board/dos/bbs/work/users.dat"
printf 'A\0' | dd of="$board/dos/bbs/work/users.dat" conv=notrunc status=none
printf '\012\000' | dd of="$board/dos/bbs/work/users.dat" bs=1 seek=133 conv=notrunc status=none
before=$(od -An -tx1 "$board/dos/bbs/work/users.dat")
chown -R 65534:65534 "$board"
chmod 555 "$board/dos/bbs/maint"
for option in "" --dry-run; do
  folder_status=0
  folder_errors=$(cd "$board/dos/bbs/maint" &&
    as_nobody env WINEDEBUG=-all GONDAMIR_DRIVE_C="Z:${board//\//\\}\\dos" \
      wine "$board/bin/gondamir.exe" $option 'C:\BBS' 2>&1 >/dev/null) || folder_status=$?
  if [ "$folder_status" -ne 75 ] || ! echo "$folder_errors" | grep -q 'MESSAGES.BAT'; then
    echo "a run folder nobody may not write: gondamir $option ended with $folder_status: $folder_errors"
    status=1
  fi
done
[ "$before" = "$(od -An -tx1 "$board/dos/bbs/work/users.dat")" ] || { echo "the user file changed"; status=1; }
chmod 755 "$board/dos/bbs/maint"
rm -rf "$board"
as_nobody wineserver -k >/dev/null 2>&1 || true
echo "$output" | grep -E '^\[ *(OK|FAILED|SKIPPED|PASSED) *\]|Failure|Expected|Which is' || true
[ "$status" -eq 0 ] || exit 1
# Every test ran to its end: none was skipped for want of the refusal.
if echo "$output" | grep -q '^\[  SKIPPED \]'; then
  echo "a test was skipped: the refusal was not seen"
  exit 1
fi
echo "$output" | grep -q '^\[  PASSED  \]'
