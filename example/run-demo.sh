#!/bin/sh
# run-demo.sh: runs gondamir on a scratch copy of the example board, as on
# 1996-03-15 at 21:07:42, and shows what the run left behind.
#
# Usage: example/run-demo.sh [BUILD_DIR]   (default: build, relative to the
#                                          current directory)
#
# The programs come from BUILD_DIR (gondamir, gondamir-users, and the
# gondamir-command beside them that runs the erase; /usr/bin when installed).
# Nothing is built and nothing under example/ is changed: GONDAMIR_DEMO_KEEP=1
# keeps the scratch copy for a look afterwards.
set -eu

case ${1:-} in
  -h|--help)
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
esac

build=${1:-build}
case $build in
  /*) ;;
  *) build=$(pwd)/$build ;;
esac
example=$(cd "$(dirname "$0")" && pwd)

for program in gondamir gondamir-users; do
  if [ ! -x "$build/$program" ]; then
    echo "run-demo.sh: no $build/$program; build the project first (cmake --build ${1:-build})" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-demo.XXXXXX")
if [ "${GONDAMIR_DEMO_KEEP:-0}" = 1 ]; then
  trap 'echo; echo "The scratch copy stays in $scratch"' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi

# The board as the run finds it: drive C: is the scratch folder, the board's
# home directory is C:\BOARD and the run starts in C:\maint.
cp -R "$example/board" "$example/maint" "$scratch/"
"$build/gondamir-users" build "$scratch/board/work/users.dat" "$scratch/board/work/users.txt"
"$build/gondamir-users" list "$scratch/board/work/users.dat" > "$scratch/users-before.txt"

GONDAMIR_DRIVE_C=$scratch
export GONDAMIR_DRIVE_C
cd "$scratch/maint"

echo "==> gondamir 'C:\\BOARD' on 1996-03-15 21:07:42"
status=0
if command -v faketime > /dev/null 2>&1; then
  # The faketime wrapper names its semaphore and shared memory by its process
  # id and refuses to start when a killed wrapper of the same id left them:
  # clear them for the id it will have (exec keeps it).
  sh -c 'rm -f "/dev/shm/sem.faketime_sem_$$" "/dev/shm/faketime_shm_$$"; exec faketime -f "$0" "$@"' \
    '1996-03-15 21:07:42' "$build/gondamir" 'C:\BOARD' || status=$?
else
  echo "(faketime is not installed: the run takes today's date, so the subscription"
  echo " dates in subscrip.cfg fall elsewhere than README.md describes)"
  "$build/gondamir" 'C:\BOARD' || status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "==> gondamir ended with exit status $status"
fi

# The file is created as MESSAGES.BAT; look for it in either case.
batch=$(find . -maxdepth 1 -iname messages.bat | head -n 1)
echo
echo "==> messages.bat (CR LF line ends shown as line ends)"
if [ -n "$batch" ]; then
  tr -d '\r' < "$batch"
else
  echo "(not written)"
fi

echo
echo "==> the user file after the run"
"$build/gondamir-users" list "$scratch/board/work/users.dat" | tee "$scratch/users-after.txt"

echo
echo "==> records the run changed (before: -, after: +)"
if cmp -s "$scratch/users-before.txt" "$scratch/users-after.txt"; then
  echo "(none)"
else
  diff "$scratch/users-before.txt" "$scratch/users-after.txt" | sed -n 's/^< /- /p; s/^> /+ /p'
fi
exit "$status"
