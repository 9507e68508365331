#!/bin/sh
# package-check.sh: builds the Debian package from a stripped release build
# and checks it: its file list, its computed dependencies, lintian (no
# error), the manual pages as installed, and the programs and the example
# board run from the unpacked files.
#
# Usage: scripts/package-check.sh [BUILD_DIR]   (default: build-package)
#
# Needs cmake, g++, dpkg-dev (dpkg-shlibdeps, dpkg-buildflags), lintian,
# groff-base and man-db. The package is left in BUILD_DIR.
set -eu

cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=${1:-build-package}

for tool in cmake:cmake cpack:cmake dpkg-shlibdeps:dpkg-dev dpkg-buildflags:dpkg-dev lintian:lintian \
            groff:groff-base man:man-db readelf:binutils strings:binutils; do
  if ! command -v "${tool%%:*}" > /dev/null 2>&1; then
    echo "package-check.sh: ${tool%%:*} is missing (Debian package ${tool#*:})" >&2
    exit 1
  fi
done

fail() {
  echo "package-check.sh: $*" >&2
  exit 1
}

# Debian's own build flags, hardening included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGONDAMIR_TESTS=OFF -DGONDAMIR_DEBIAN_SYSTEM_FILES=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null
rm -f "$build"/gondamir_*.deb
(cd "$build" && cpack -G DEB > /dev/null)

version=$(sed -n 's/^project(gondamir VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$build/gondamir_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"
echo "== $(basename "$deb")"

work=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The file list, without sizes and dates.
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | sed 's|^\([^ ]*\) \([^ ]*\) \./|\1 \2 /|; s|/$||' > "$work/files"
cat > "$work/expected" <<'LIST'
drwxr-xr-x root/root /etc
drwxr-xr-x root/root /etc/logrotate.d
-rw-r--r-- root/root /etc/logrotate.d/gondamir
drwxr-xr-x root/root /lib
drwxr-xr-x root/root /lib/systemd
drwxr-xr-x root/root /lib/systemd/system
-rw-r--r-- root/root /lib/systemd/system/gondamir@.service
-rw-r--r-- root/root /lib/systemd/system/gondamir@.timer
drwxr-xr-x root/root /usr
drwxr-xr-x root/root /usr/bin
-rwxr-xr-x root/root /usr/bin/gondamir
-rwxr-xr-x root/root /usr/bin/gondamir-command
-rwxr-xr-x root/root /usr/bin/gondamir-users
drwxr-xr-x root/root /usr/lib
drwxr-xr-x root/root /usr/lib/gondamir
-rwxr-xr-x root/root /usr/lib/gondamir/gondamir-night
drwxr-xr-x root/root /usr/share
drwxr-xr-x root/root /usr/share/doc
drwxr-xr-x root/root /usr/share/doc/gondamir
-rw-r--r-- root/root /usr/share/doc/gondamir/README.md
-rw-r--r-- root/root /usr/share/doc/gondamir/changelog.gz
-rw-r--r-- root/root /usr/share/doc/gondamir/copyright
drwxr-xr-x root/root /usr/share/doc/gondamir/docs
-rw-r--r-- root/root /usr/share/doc/gondamir/docs/changes.md
-rw-r--r-- root/root /usr/share/doc/gondamir/docs/hacking.md
-rw-r--r-- root/root /usr/share/doc/gondamir/docs/performance.md
-rw-r--r-- root/root /usr/share/doc/gondamir/docs/reliability.md
-rw-r--r-- root/root /usr/share/doc/gondamir/docs/windows.md
drwxr-xr-x root/root /usr/share/doc/gondamir/examples
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/README.md
drwxr-xr-x root/root /usr/share/doc/gondamir/examples/board
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/board.conf
drwxr-xr-x root/root /usr/share/doc/gondamir/examples/board/display
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/board/display/.keep
drwxr-xr-x root/root /usr/share/doc/gondamir/examples/board/work
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/board/work/users.txt
drwxr-xr-x root/root /usr/share/doc/gondamir/examples/maint
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/expire.ans
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/expire.bbs
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/expired.ans
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/expired.bbs
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/levels.cfg
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/lowered.ans
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/lowered.bbs
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/paid.ans
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/paid.bbs
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/raised.ans
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/raised.bbs
-rw-r--r-- root/root /usr/share/doc/gondamir/examples/maint/subscrip.cfg
-rwxr-xr-x root/root /usr/share/doc/gondamir/examples/run-demo.sh
drwxr-xr-x root/root /usr/share/man
drwxr-xr-x root/root /usr/share/man/man1
-rw-r--r-- root/root /usr/share/man/man1/gondamir-command.1.gz
-rw-r--r-- root/root /usr/share/man/man1/gondamir-users.1.gz
-rw-r--r-- root/root /usr/share/man/man1/gondamir.1.gz
LIST
if ! diff -u "$work/expected" "$work/files"; then
  fail "the file list differs (- expected, + in the package)"
fi
echo "file list: $(wc -l < "$work/files") entries as expected"

# dpkg-shlibdeps names at least the C library of the programs' shared
# libraries (the C++ runtime is linked in).
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
  *"libc6 (>= "*) echo "depends: $depends" ;;
  *) fail "dependencies not computed: Depends: $depends" ;;
esac

# lintian exits non-zero on an error; warnings and notes are shown.
lintian --info "$deb" || fail "lintian reports errors"
echo "lintian: no errors"

dpkg-deb -x "$deb" "$work/root"
for program in gondamir gondamir-command gondamir-users; do
  if readelf -S "$work/root/usr/bin/$program" | grep -q '\.symtab'; then
    fail "/usr/bin/$program is not stripped"
  fi
  # The test seams (GONDAMIR_TEST_KILL_BEFORE, ...) are only in test builds.
  if strings "$work/root/usr/bin/$program" | grep -q 'GONDAMIR_TEST_'; then
    fail "/usr/bin/$program holds a test seam: $(strings "$work/root/usr/bin/$program" | grep 'GONDAMIR_TEST_' | head -n 1)"
  fi
done
echo "programs: stripped, no test seam"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  gunzip -c "$page" > "$work/$(basename "$page" .gz)"
done
sh "$source_dir/scripts/check-man-pages.sh" "$work" "$work/root/usr/bin" > /dev/null || fail "an installed manual page has warnings"
echo "manual pages: render without warnings"

shown=$("$work/root/usr/bin/gondamir" --version)
[ "$shown" = "gondamir $version" ] || fail "gondamir --version says \"$shown\""

# The example board from a copy, with the unpacked programs: gondamir must
# find the gondamir-command beside it (no COMSPEC).
cp -R "$work/root/usr/share/doc/gondamir/examples" "$work/example-copy"
(unset COMSPEC; "$work/example-copy/run-demo.sh" "$work/root/usr/bin") > "$work/demo.txt" 2>&1 \
  || { cat "$work/demo.txt"; fail "the example board did not run from the unpacked package"; }
grep -q 'type raised.ans >> C:\\BOARD\\display\\2.ANS' "$work/demo.txt" \
  || { cat "$work/demo.txt"; fail "the example board's messages.bat is not as its README shows"; }
if grep -q 'Illegal function call' "$work/demo.txt"; then
  fail "gondamir did not find gondamir-command beside it"
fi
echo "unpacked programs: --version and the example board run"
echo "== package $(basename "$deb") is sound"
