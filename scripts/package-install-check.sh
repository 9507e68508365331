#!/bin/sh
# package-install-check.sh: installs the Debian package that
# scripts/package-check.sh built (dpkg -i, as root) and checks what it put on
# the machine as a sysop meets it: nothing enabled, the systemd units pass
# `systemd-analyze verify`, the logrotate file reads, and the README's cron
# line and the service's command run in cron's own environment (PATH
# /usr/bin:/bin, /bin/sh, nothing else) on a copy of the example board: a
# normal night writes nothing on standard error and leaves its log, a failed
# night exits non-zero with its lines on standard error.
#
# Usage: scripts/package-install-check.sh [BUILD_DIR]   (default: build-package)
#
# Needs root, systemd (systemd-analyze), logrotate and faketime (the example
# board's night on its own day, 1996-03-15, when its files hold no
# warning). Leaves the package installed.
set -eu

cd "$(dirname "$0")/.."
build=${1:-build-package}

fail() {
  echo "package-install-check.sh: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run it as root (it installs the package)"
for tool in systemd-analyze:systemd logrotate:logrotate faketime:faketime; do
  command -v "${tool%%:*}" > /dev/null 2>&1 || fail "${tool%%:*} is missing (Debian package ${tool#*:})"
done
deb=$(ls "$build"/gondamir_*.deb 2> /dev/null | head -n 1)
[ -n "$deb" ] || fail "no package in $build (run scripts/package-check.sh first)"

dpkg -i "$deb" > /dev/null || fail "dpkg -i $deb failed"
echo "installed: $(basename "$deb")"

# Nothing is enabled or started on install.
if ls /etc/systemd/system/*.wants/gondamir* > /dev/null 2>&1; then
  fail "the package enabled a unit on install"
fi
echo "enabled on install: nothing"

# The units as systemd reads them, with an instance; any word from it fails.
work=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! systemd-analyze verify gondamir@example.service gondamir@example.timer > "$work/verify" 2>&1 ||
   [ -s "$work/verify" ]; then
  cat "$work/verify"
  fail "systemd-analyze verify finds fault with the units"
fi
grep -q '^ProtectSystem=strict$' /lib/systemd/system/gondamir@.service || fail "the service is not ProtectSystem=strict"
grep -q '^Persistent=true$' /lib/systemd/system/gondamir@.timer || fail "the timer is not Persistent="
echo "systemd-analyze verify: the units are sound"

logrotate --debug --state "$work/logrotate.state" /etc/logrotate.d/gondamir > "$work/logrotate" 2>&1 ||
  { cat "$work/logrotate"; fail "logrotate does not read /etc/logrotate.d/gondamir"; }
grep -q 'error' "$work/logrotate" && { cat "$work/logrotate"; fail "logrotate finds errors in its file"; }
echo "logrotate: /etc/logrotate.d/gondamir reads"

# A board laid out as the README's recipes have it: /srv/dos/bbs/maint and
# /srv/dos/bbs/work, here under $work/srv/dos; the log folder beside it.
board=$work/srv/dos
mkdir -p "$board/bbs" "$work/log"
cp -R /usr/share/doc/gondamir/examples/maint "$board/bbs/maint"
cp -R /usr/share/doc/gondamir/examples/board/work /usr/share/doc/gondamir/examples/board/display "$board/bbs/"
/usr/bin/gondamir-users build "$board/bbs/work/users.dat" "$board/bbs/work/users.txt"
printf 'old notices\r\n' > "$board/bbs/maint/messages.bat"
# Delivered, as gondamir-command marks it: the night's erase loses nothing.
printf 'delivered 1996-03-15 06:00:00\r\nbatch 13 %s\r\nlines 1\r\nfailed 0\r\n' \
  "$(sha256sum < "$board/bbs/maint/messages.bat" | cut -d' ' -f1)" > "$board/bbs/maint/MESSAGES.DLV"

# The README's cron line, its places moved into the scratch folder. The
# example board's day comes from libfaketime itself (FAKETIME), not from the
# faketime wrapper, whose semaphore clashes with other runs of it.
day="1996-03-15 04:15:00"
clock=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2> /dev/null | head -n 1)
[ -n "$clock" ] || fail "libfaketime.so.1 not found (Debian package faketime)"
line=$(sed -n '/^```cron$/,/^```$/p' README.md | grep '^[0-9]')
[ -n "$line" ] || fail "no cron line in the README"
command=$(printf '%s\n' "$line" | sed 's/^[^ ]* *[^ ]* *[^ ]* *[^ ]* *[^ ]* *//' |
  sed "s|/srv/dos|$board|g; s|/var/log/gondamir|$work/log|g")
case $command in
  *"/usr/bin/gondamir "*) ;;
  *) fail "the README's cron line does not run /usr/bin/gondamir: $line" ;;
esac
status=0
env -i PATH=/usr/bin:/bin LD_PRELOAD="$clock" FAKETIME="$day" /bin/sh -c "$command" > "$work/cron.out" 2> "$work/cron.err" || status=$?
[ "$status" -eq 0 ] || { cat "$work/cron.err"; fail "the cron line exits $status on the example board"; }
[ ! -s "$work/cron.out" ] && [ ! -s "$work/cron.err" ] ||
  { cat "$work/cron.out" "$work/cron.err"; fail "a normal night from cron writes something (cron would mail it)"; }
head -n 1 "$work/log/bbs.log" | grep -q '^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9:]\{8\} /usr/bin/gondamir ' ||
  fail "the cron night's log does not start with the date and the command"
grep -q '^Outcome: normal end$' "$work/log/bbs.log" || fail "the cron night's log has no normal end"
[ -f "$board/bbs/work/USERS.BAK" ] || fail "the cron night kept no copy (--backup)"
[ -f "$board/bbs/maint/MESSAGES.DLV" ] || fail "the cron line did not deliver the notices (no MESSAGES.DLV)"
echo "cron line: a normal night is silent, leaves its log and delivers its notices"

# A night whose files hold warnings (today, the example's dates lie far
# away): it still ends normally, and says so for cron's mail.
status=0
env -i PATH=/usr/bin:/bin /bin/sh -c "$command" > "$work/cron.out" 2> "$work/cron.err" || status=$?
[ "$status" -eq 0 ] || { cat "$work/cron.err"; fail "the cron line exits $status on the example board today"; }
grep -q '^gondamir: the configuration check finds [0-9]* warnings*; run gondamir --check$' "$work/cron.err" ||
  { cat "$work/cron.err"; fail "a night with warnings does not name them for cron's mail"; }
echo "cron line: a night with warnings names them for cron's mail"

# A failed night from cron: no levels.cfg. Cron mails what it writes.
mv "$board/bbs/maint/levels.cfg" "$work/levels.cfg"
status=0
env -i PATH=/usr/bin:/bin /bin/sh -c "$command" > "$work/cron.out" 2> "$work/cron.err" || status=$?
[ "$status" -eq 53 ] || fail "a night without levels.cfg exits $status from cron, not 53"
grep -q 'LEVELS.CFG' "$work/cron.err" || fail "a failed night from cron writes no line for cron's mail"
echo "cron line: a failed night exits 53 and writes its line for cron's mail"
mv "$work/levels.cfg" "$board/bbs/maint/levels.cfg"

# The service's command, as systemd would run it for gondamir@bbs, in the
# same bare environment (systemd cannot run here).
exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/gondamir@.service)
[ "$exec_start" = "/usr/lib/gondamir/gondamir-night --from-unit /etc/gondamir/%i.conf" ] ||
  fail "the service runs something else: $exec_start"
grep -q '^EnvironmentFile=-/etc/gondamir/%i.conf$' /lib/systemd/system/gondamir@.service ||
  fail "the service does not read the board's configuration as its EnvironmentFile="
sed "s|^GONDAMIR_RUN_FOLDER=.*|GONDAMIR_RUN_FOLDER=$board/bbs/maint|; s|^GONDAMIR_DRIVE_C=.*|GONDAMIR_DRIVE_C=$board|" \
  /usr/share/doc/gondamir/examples/board.conf > "$work/bbs.conf"
echo "GONDAMIR_OPTIONS='--backup --log $work/log/service.log'" >> "$work/bbs.conf"
status=0
env -i PATH=/usr/bin:/bin LD_PRELOAD="$clock" FAKETIME="$day" /usr/lib/gondamir/gondamir-night "$work/bbs.conf" > "$work/service.out" \
  2> "$work/service.err" ||
  status=$?
[ "$status" -eq 0 ] || { cat "$work/service.err"; fail "the service's command exits $status on the example board"; }
[ ! -s "$work/service.err" ] || { cat "$work/service.err"; fail "a normal night of the service writes on standard error"; }
grep -q '^Outcome: normal end$' "$work/log/service.log" || fail "the service's night left no log"
grep -q 'Gondamir was on at' "$work/service.out" || fail "the service's night printed no report for the journal"
# Its default options log to /var/log/gondamir/BOARD.log (the folder is the
# unit's LogsDirectory=, made by systemd), and its refusals.
board_name=gondamir-check-$$
sed '/^GONDAMIR_OPTIONS=/d' "$work/bbs.conf" > "$work/$board_name.conf"
mkdir -p /var/log/gondamir
status=0
env -i PATH=/usr/bin:/bin LD_PRELOAD="$clock" FAKETIME="$day" /usr/lib/gondamir/gondamir-night "$work/$board_name.conf" > /dev/null \
  2> "$work/service.err" || status=$?
logged=$(grep -c '^Outcome: normal end$' "/var/log/gondamir/$board_name.log" 2> /dev/null || true)
rm -f "/var/log/gondamir/$board_name.log"
[ "$status" -eq 0 ] && [ "$logged" = 1 ] ||
  { cat "$work/service.err"; fail "the default options do not log to /var/log/gondamir/BOARD.log"; }
status=0
env -i PATH=/usr/bin:/bin /usr/lib/gondamir/gondamir-night "$work/none.conf" 2> "$work/service.err" || status=$?
[ "$status" -eq 2 ] && grep -q 'no such configuration' "$work/service.err" ||
  fail "a missing configuration gives status $status"
echo "service command: the night runs from the board's configuration, a missing one is refused"

# The configuration is read by no shell: a command in a value is not run.
# One that is not root's, or that others may write, is refused.
sed "s|^GONDAMIR_DELIVER=.*|GONDAMIR_DELIVER=\$(touch $work/ran)|" "$work/bbs.conf" > "$work/shell.conf"
status=0
env -i PATH=/usr/bin:/bin LD_PRELOAD="$clock" FAKETIME="$day" /usr/lib/gondamir/gondamir-night "$work/shell.conf" \
  > /dev/null 2> "$work/service.err" || status=$?
[ "$status" -eq 0 ] || { cat "$work/service.err"; fail "a night with \$(...) in a value exits $status"; }
[ ! -e "$work/ran" ] || fail "a command in a value of the configuration was run"
for refusal in "chown 65534 $work/shell.conf:not by root" "chmod 0664 $work/shell.conf:writable by others"; do
  rm -f "$work/shell.conf"
  cp "$work/bbs.conf" "$work/shell.conf"
  ${refusal%%:*}
  status=0
  env -i PATH=/usr/bin:/bin /usr/lib/gondamir/gondamir-night "$work/shell.conf" > /dev/null 2> "$work/service.err" ||
    status=$?
  [ "$status" -eq 2 ] && grep -q "${refusal#*:}" "$work/service.err" ||
    { cat "$work/service.err"; fail "a configuration that is ${refusal#*:} gives status $status"; }
done
# A backslash outside single quotes, which systemd would take for an
# escape, is refused by hand and from the unit alike.
rm -f "$work/shell.conf"
sed 's|^GONDAMIR_HOMEDIR=.*|GONDAMIR_HOMEDIR=C:\\BBS|' "$work/bbs.conf" > "$work/shell.conf"
for how in "" --from-unit; do
  status=0
  env -i PATH=/usr/bin:/bin /usr/lib/gondamir/gondamir-night $how "$work/shell.conf" > /dev/null 2> "$work/service.err" ||
    status=$?
  [ "$status" -eq 2 ] && grep -q 'a backslash outside single quotes' "$work/service.err" ||
    { cat "$work/service.err"; fail "an unquoted backslash ${how:+($how) }gives status $status"; }
done
echo "service command: no value is run by a shell; a configuration not root's alone is refused"

# Started as root, the night runs as the owner of the board's user file
# (its messages.bat and its log are that user's), with no capabilities: a root
# board's night cannot read a file that only another user may.
night_user=gondamir-check
if ! id -u "$night_user" > /dev/null 2>&1; then
  useradd -M -s /usr/sbin/nologin "$night_user" || fail "useradd $night_user failed (Debian package passwd)"
  trap 'rm -rf "$work"; userdel "$night_user" 2> /dev/null || true' EXIT
fi
chmod 0755 "$work"
chown -R "$night_user:" "$board/bbs"
sed '/^GONDAMIR_OPTIONS=/d' "$work/bbs.conf" > "$work/$board_name.conf"
rm -f "/var/log/gondamir/$board_name.log"
status=0
# Today's clock: libfaketime's shared semaphore, made by root, is not the
# night user's to open, and the night would end there.
env -i PATH=/usr/bin:/bin /usr/lib/gondamir/gondamir-night "$work/$board_name.conf" \
  > /dev/null 2> "$work/service.err" || status=$?
batch=$(find "$board/bbs/maint" -maxdepth 1 -iname messages.bat | head -n 1)
batch_owner=$(stat -c %U "$batch" 2> /dev/null || echo none)
log_owner=$(stat -c %U "/var/log/gondamir/$board_name.log" 2> /dev/null || echo none)
rm -f "/var/log/gondamir/$board_name.log"
[ "$status" -eq 0 ] && [ "$batch_owner" = "$night_user" ] && [ "$log_owner" = "$night_user" ] ||
  { cat "$work/service.err"; fail "a root night of $night_user's board exits $status, its messages.bat is $batch_owner's, its log $log_owner's"; }
chown -R root:root "$board/bbs"
chown "$night_user" "$board/bbs/maint/levels.cfg"
chmod 0600 "$board/bbs/maint/levels.cfg"
status=0
env -i PATH=/usr/bin:/bin LD_PRELOAD="$clock" FAKETIME="$day" /usr/lib/gondamir/gondamir-night "$work/bbs.conf" \
  > /dev/null 2> "$work/service.err" || status=$?
chown root "$board/bbs/maint/levels.cfg"
[ "$status" -eq 75 ] && grep -q 'LEVELS.CFG' "$work/service.err" ||
  { cat "$work/service.err"; fail "a root board's night read a file only $night_user may (status $status): it kept its capabilities"; }
echo "service command: as root, the night runs as the user file's owner, without capabilities"

# The board's folders read-only, as the service's ProtectSystem=strict makes
# them without the drop-in: a bind mount of its own (unshare, util-linux).
if unshare -m true 2> /dev/null; then
  status=0
  unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" &&
    exec env -i PATH=/usr/bin:/bin /usr/lib/gondamir/gondamir-night "$2"' sh "$board" "$work/bbs.conf" \
    > /dev/null 2> "$work/service.err" || status=$?
  [ "$status" -eq 75 ] && grep -q 'ReadWritePaths=: systemctl edit gondamir@bbs.service' "$work/service.err" ||
    { cat "$work/service.err"; fail "a read-only run folder gives status $status without naming the drop-in"; }
  echo "service command: a run folder the service cannot write names the drop-in (status 75)"
else
  echo "service command: no mount namespace here; the read-only run folder is not tried"
fi
echo "== the installed package is sound"
