#!/usr/bin/env bash
# windows_nightly.sh WINDOWS_BUILD LINUX_BUILD: the zip's night under Wine,
# as a sysop sets it up: the zip unpacked into a folder with blanks in its
# name, nightly.conf naming a board in another such folder, the task
# registered from gondamir-nightly.xml with schtasks, and nightly.cmd run as
# Task Scheduler runs it (cmd /c) on three nights: a normal one that
# delivers its notices, a failed one that must not deliver them again and
# must end with the night's status and an Application event (under Wine,
# which has no eventcreate, the call and its failure in nightly.out), and
# one whose board file has a blank before "=" (status 2, nothing changed).
#
# Exit status 77 (skipped) when the Linux build (for gondamir-users), Wine,
# unzip or cpack is missing.
set -euo pipefail

windows_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" 2>/dev/null && pwd) || linux_build=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
runner=$source_dir/cmake/wine-run

[ -x "$linux_build/gondamir-users" ] || { echo "no Linux build with gondamir-users in $linux_build: skipped"; exit 77; }
for tool in wine unzip cpack; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
"$runner" cmd /c exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-nightly-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
windows() { "$runner" winepath -w "$1" 2>/dev/null; }

(cd "$windows_build" && cpack -G ZIP -B "$scratch/package" >/dev/null)
mkdir -p "$scratch/Program Files"
(cd "$scratch/Program Files" && unzip -q "$scratch"/package/gondamir-*-windows-x86_64.zip)
programs="$scratch/Program Files/Gondamir"
for entry in nightly.cmd nightly.conf gondamir-nightly.xml; do
  [ -f "$programs/$entry" ] || fail "the zip lacks Gondamir/$entry"
done

# The board, kept for DOSBox in a folder with blanks, mounted there as C:.
dos="$scratch/Board Files/DOSBOX C"
mkdir -p "$dos/BBS/MAINT" "$dos/BBS/WORK" "$dos/BBS/DISPLAY"
printf '10,20,5\r\n' >"$dos/BBS/MAINT/levels.cfg"
: >"$dos/BBS/MAINT/subscrip.cfg"
printf 'You are raised.\r\n' >"$dos/BBS/MAINT/raised.ans"
printf 'You are raised.\r\n' >"$dos/BBS/MAINT/raised.bbs"
printf '1 name="RAISE" level=10\n2 name="STAYS" level=30\n' >"$scratch/users.txt"
"$linux_build/gondamir-users" build "$dos/BBS/WORK/users.dat" "$scratch/users.txt"
# The board file as Notepad saves it: CR LF.
{
  echo "# The board of the test, in folders with blanks."
  echo "GONDAMIR_RUN_FOLDER=$(windows "$dos/BBS/MAINT")"
  echo 'GONDAMIR_HOMEDIR=C:\BBS'
  echo "GONDAMIR_DRIVE_C=$(windows "$dos")"
} | sed 's/$/\r/' >"$programs/nightly.conf"

# The task file: well-formed, daily at 04:15 as SYSTEM, running nightly.cmd
# in the folder of the zip, a missed night run when the machine is back.
python3 - "$programs/gondamir-nightly.xml" <<'PYTHON' || fail "gondamir-nightly.xml is not the documented task"
import sys, xml.etree.ElementTree as tree
ns = {'t': 'http://schemas.microsoft.com/windows/2004/02/mit/task'}
task = tree.parse(sys.argv[1]).getroot()
def text(path):
    found = task.find(path, ns)
    return None if found is None else found.text
expected = {
    't:Triggers/t:CalendarTrigger/t:StartBoundary': '2027-01-01T04:15:00',
    't:Triggers/t:CalendarTrigger/t:ScheduleByDay/t:DaysInterval': '1',
    't:Principals/t:Principal/t:UserId': 'S-1-5-18',
    't:Settings/t:StartWhenAvailable': 'true',
    't:Settings/t:MultipleInstancesPolicy': 'IgnoreNew',
    't:Actions/t:Exec/t:Command': 'C:\\Gondamir\\nightly.cmd',
    't:Actions/t:Exec/t:WorkingDirectory': 'C:\\Gondamir',
}
wrong = {path: text(path) for path, value in expected.items() if text(path) != value}
if wrong:
    print(wrong)
    sys.exit(1)
PYTHON

# The task, as the README registers it, pointed at the unpacked folder.
# Wine runs a registered task only through its Task Scheduler service; where
# that does not start, the registration is not tried, and this says so.
folder=$(windows "$programs")
python3 - "$programs/gondamir-nightly.xml" "$scratch/task.xml" "$folder" <<'PYTHON'
import sys
text = open(sys.argv[1], encoding='utf-8').read()
text = text.replace('C:\\Gondamir', sys.argv[3])
open(sys.argv[2], 'w', encoding='utf-8').write(text)
PYTHON
# The service runs in a prefix of the test's own, so that no other test's
# programs share its server, and goes with it.
prefix=$scratch/prefix
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
task_wine() { WINEPREFIX="$prefix" "$runner" "$@"; }
# A new prefix's service database stays locked while Wine sets it up.
service_up() {
  for _ in $(seq 10); do
    timeout 60 env WINEPREFIX="$prefix" "$runner" net start schedule >"$scratch/service.out" 2>&1 || true
    grep -q -i 'started\|already running' "$scratch/service.out" && return 0
    # A new prefix's first server may not bring its services up: a
    # second one does.
    if grep -q -i 'timeout' "$scratch/service.out"; then
      WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    elif ! grep -q -i 'locked' "$scratch/service.out"; then
      return 1
    fi
    sleep 2
  done
  return 1
}
if service_up; then
  task_wine schtasks /Create /XML "$(windows "$scratch/task.xml")" /TN "Gondamir nightly" >"$scratch/schtasks.out" 2>&1 ||
    fail "schtasks /Create /XML refused gondamir-nightly.xml: $(tr -d '\r' <"$scratch/schtasks.out")"
  stored="$prefix/drive_c/windows/system32/tasks/Gondamir nightly"
  if [ ! -f "$stored" ]; then
    fail "schtasks did not register the task"
  else
    # Wine keeps what it knows of a task: its settings, but no trigger and
    # no command (the schedule and the command are checked in the file).
    grep -q '<StartWhenAvailable>true</StartWhenAvailable>' "$stored" &&
      grep -q '<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>' "$stored" ||
      fail "the registered task lacks the settings of gondamir-nightly.xml"
    echo "schtasks /Create /XML registered the task (Wine keeps its settings, not its trigger or command)"
  fi
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
else
  echo "Wine's Task Scheduler service does not start here ($(tr -d '\r' <"$scratch/service.out" | tail -n 1)):" \
    "the task's registration is not tried"
fi

# One night as Task Scheduler runs it; the exit status is the night's.
night() { (cd "$scratch" && "$runner" cmd /c "$(windows "$programs/nightly.cmd")" >/dev/null 2>&1); }

status=0
night || status=$?
[ "$status" -eq 0 ] || fail "the first night ended with status $status: $(tr -d '\r' <"$programs/nightly.out" | tail -n 3)"
notice=$(printf 'You are raised.\r\n')
[ "$(cat "$dos/BBS/DISPLAY/1.ANS" 2>/dev/null)" = "$notice" ] || fail "the first night did not deliver its notice once"
grep -q '^Outcome: normal end$' "$programs/nightly.log" || fail "the first night's record is not in nightly.log"
# The delivery's mark, which the next night and the undo read.
ls "$dos/BBS/MAINT" | grep -q -i '^messages\.dlv$' || fail "the first night's delivery left no MESSAGES.DLV"

# The second night stops (no levels.cfg): its status, no delivery of the
# first night's messages.bat, and the event tried.
rm "$dos/BBS/MAINT/levels.cfg"
status=0
night || status=$?
[ "$status" -eq 53 ] || fail "the failed night ended with status $status, not 53"
[ "$(cat "$dos/BBS/DISPLAY/1.ANS")" = "$notice" ] || fail "the failed night delivered the notices again"
grep -q 'nightly: the night stopped with status 53' "$programs/nightly.out" ||
  fail "nightly.out does not say that the night stopped"
if ! "$runner" cmd /c 'eventcreate /?' >/dev/null 2>&1; then
  grep -q 'nightly: eventcreate ended with status' "$programs/nightly.out" ||
    fail "without eventcreate, nightly.out does not say that the event could not be written"
fi

# A blank before "=" in the board file stops the night with 2 before
# anything is read or written.
printf '10,20,5\r\n' >"$dos/BBS/MAINT/levels.cfg"
sed -i 's/^GONDAMIR_DRIVE_C=/GONDAMIR_DRIVE_C =/' "$programs/nightly.conf"
before=$(cd "$dos" && find . -type f -exec sha256sum {} + | sort)
status=0
night || status=$?
[ "$status" -eq 2 ] || fail "a board file with a blank before = ended with status $status, not 2"
grep -q 'no such setting (a blank in its name); did you mean GONDAMIR_DRIVE_C?' "$programs/nightly.out" ||
  fail "nightly.out does not name the mistyped setting"
[ "$before" = "$(cd "$dos" && find . -type f -exec sha256sum {} + | sort)" ] || fail "the refused night changed the board"

if [ "$failures" -eq 0 ]; then
  echo "nightly.cmd delivers after a normal night only, ends with the night's status and reports the failed night"
fi
[ "$failures" -eq 0 ]
