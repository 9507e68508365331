#!/usr/bin/env bash
# windows_unprivileged.sh WINDOWS_BUILD: the Windows layer's tests of
# refusals by permission (a read-only file opened for writing, a read-only
# file erased) as an unprivileged user: Wine lets the Linux superuser write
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
as_nobody wineserver -k >/dev/null 2>&1 || true
echo "$output" | grep -E '^\[ *(OK|FAILED|SKIPPED|PASSED) *\]|Failure|Expected|Which is' || true
[ "$status" -eq 0 ] || exit 1
# Every test ran to its end: none was skipped for want of the refusal.
if echo "$output" | grep -q '^\[  SKIPPED \]'; then
  echo "a test was skipped: the refusal was not seen"
  exit 1
fi
echo "$output" | grep -q '^\[  PASSED  \]'
