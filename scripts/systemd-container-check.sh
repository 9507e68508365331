#!/bin/bash
# systemd-container-check.sh: the Debian package under systemd as PID 1, as a
# sysop meets it on a fresh machine. A minimal Debian tree (debootstrap, from
# the mirror that apt on this machine uses) is booted with systemd-nspawn;
# the package built by scripts/package-check.sh is installed in it, and a
# board is set up as the README says (BOARD.conf copied, the drop-in written
# by `systemctl edit`, the timer enabled). Then:
#   - the timer fires by itself (its OnCalendar= moved a few seconds ahead
#     through a drop-in of its own) and the night ends normally;
#   - failed nights (a levels.cfg cut short, a missing run folder, a missing
#     user file) fail the unit, their diagnostic line naming the file is in
#     `journalctl -u`, and the OnFailure= unit of the drop-in runs;
#   - `systemd-analyze security` rates the unit at most 2.0 as shipped and
#     at most 1.0 with User= (and CapabilityBoundingSet= emptied, as
#     gondamir(1) says), and a night with User= ends normally;
#   - a night with delivery on delivers messages.bat and leaves its mark.
#
# Usage: scripts/systemd-container-check.sh [BUILD_DIR]  (default: build-package)
#
# Needs root, systemd-nspawn (Debian package systemd-container) and
# debootstrap. The tree is kept between runs in GONDAMIR_CI_CACHE (default
# /var/cache/gondamir-ci); each run boots a copy of it. Where nspawn cannot
# run (not root, inside a container already) it says why and exits 0.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build-package}
cache=${GONDAMIR_CI_CACHE:-/var/cache/gondamir-ci}
tree=$cache/bookworm

fail() {
  echo "systemd-container-check.sh: $*" >&2
  exit 1
}

skip() {
  echo "systemd-container-check.sh: skipped: $*"
  exit 0
}

[ "$(id -u)" -eq 0 ] || skip "systemd-nspawn boots a container only as root"
for tool in systemd-nspawn:systemd-container debootstrap:debootstrap nsenter:util-linux; do
  command -v "${tool%%:*}" > /dev/null 2>&1 || fail "${tool%%:*} is missing (Debian package ${tool#*:})"
done
deb=$(ls "$build"/gondamir_*.deb 2> /dev/null | head -n 1)
[ -n "$deb" ] || fail "no package in $build (run scripts/package-check.sh first)"

# The tree, made once: Debian's mirror as apt is set up here, never a name
# of our own.
if [ ! -f "$tree/.complete" ]; then
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2> /dev/null | grep -v security | head -n 1)
  [ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list | head -n 1)
  [ -n "$mirror" ] || fail "no Debian mirror in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list"
  echo "making the container's tree from $mirror (once; kept in $tree)"
  mkdir -p "$cache"
  rm -rf "$tree.new"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,logrotate bookworm "$tree.new" "$mirror" \
    > "$cache/debootstrap.log" 2>&1 || { tail -n 20 "$cache/debootstrap.log"; fail "debootstrap failed"; }
  rm -rf "$tree"
  mv "$tree.new" "$tree"
  touch "$tree/.complete"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gondamir-container.XXXXXX")
root=$work/root
nspawn_pid=
cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2> /dev/null; then
    kill "$nspawn_pid" 2> /dev/null || true
    for _ in $(seq 1 50); do kill -0 "$nspawn_pid" 2> /dev/null || break; sleep 0.2; done
    kill -9 "$nspawn_pid" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cp -a --reflink=auto "$tree" "$root"
cp "$deb" "$root/root/gondamir.deb"
# The unit of the drop-in's OnFailure=: it keeps what the journal says of
# the failed unit, as a unit that mails the sysop would send it.
cat > "$root/etc/systemd/system/alert@.service" << 'EOF'
[Unit]
Description=Word of the failure of %i

[Service]
Type=oneshot
ExecStart=/bin/sh -c 'journalctl -u "$1" -o cat > "/root/alert-$1.txt"' sh %i
EOF

machine=gondamir-ci-$$
setsid systemd-nspawn -b -D "$root" --machine="$machine" --register=no --keep-unit --console=read-only \
  > "$work/boot.log" 2>&1 &
nspawn_pid=$!
# The container's init is the nspawn process's child once it has booted (an
# earlier child may be nspawn's own helper): asked again until systemd answers.
child=
# A command in the container, as root with a plain environment.
inside() {
  nsenter -t "$child" -a /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 /bin/sh -c "$1"
}

state=
for _ in $(seq 1 150); do
  kill -0 "$nspawn_pid" 2> /dev/null || break
  child=$( (ps --ppid "$nspawn_pid" -o pid= 2> /dev/null || true) | tr -d " " | head -n 1)
  if [ -n "$child" ]; then
    state=$(inside 'systemctl is-system-running' 2> /dev/null || true)
    case $state in running | degraded) break ;; esac
  fi
  sleep 0.2
done
case $state in
  running | degraded) echo "container: systemd is PID 1 ($state)" ;;
  *) tail -n 30 "$work/boot.log"; fail "the container's systemd did not come up (it says: $state)" ;;
esac

inside 'dpkg -i /root/gondamir.deb > /dev/null' || fail "dpkg -i of the package failed in the container"
echo "container: $(basename "$deb") installed"

# The board, as the README's "Every night" sets it up, owned by the BBS's
# own user.
inside '
  set -e
  useradd -M -s /usr/sbin/nologin bbs
  mkdir -p /srv/dos/bbs
  cp -R /usr/share/doc/gondamir/examples/maint /srv/dos/bbs/maint
  cp -R /usr/share/doc/gondamir/examples/board/work /usr/share/doc/gondamir/examples/board/display /srv/dos/bbs/
  gondamir-users build /srv/dos/bbs/work/users.dat /srv/dos/bbs/work/users.txt
  chown -R bbs:bbs /srv/dos/bbs
  mkdir -p /etc/gondamir
  cp /usr/share/doc/gondamir/examples/board.conf /etc/gondamir/bbs.conf
  printf "%s\n" "[Service]" "ReadWritePaths=/srv/dos/bbs" "[Unit]" "OnFailure=alert@%n.service" > /root/drop-in
  SYSTEMD_EDITOR="cp /root/drop-in" script -qec "systemctl edit gondamir@bbs.service" /dev/null > /dev/null
  systemctl enable --now gondamir@bbs.timer 2> /dev/null
' || fail "the board could not be set up as the README says"
[ -f "$root/etc/systemd/system/gondamir@bbs.service.d/override.conf" ] ||
  fail "systemctl edit wrote no drop-in"
echo "container: the board set up as the README says, the timer enabled"

# The number of nights the service has finished so far.
exit_stamp() {
  inside 'systemctl show gondamir@bbs.service -p ExecMainExitTimestampMonotonic --value'
}

# Waits for the night after stamp $1 to end (at most $2 seconds).
await_night() {
  local before=$1 limit=$2 now
  for _ in $(seq 1 $((limit * 5))); do
    now=$(exit_stamp)
    if [ "$now" != "$before" ] && [ "$(inside 'systemctl is-active gondamir@bbs.service' || true)" != activating ]; then
      return 0
    fi
    sleep 0.2
  done
  fail "no night ended within $limit seconds"
}

# The timer's next night a few seconds ahead of the container's clock.
timer_soon() {
  inside "
    mkdir -p /etc/systemd/system/gondamir@bbs.timer.d
    printf '%s\n' '[Timer]' 'OnCalendar=' 'OnCalendar=*-*-* $(date -d '+12 seconds' +%H:%M:%S)' \
      'RandomizedDelaySec=0' 'AccuracySec=1s' > /etc/systemd/system/gondamir@bbs.timer.d/soon.conf
    systemctl daemon-reload
    systemctl restart gondamir@bbs.timer
  "
}

night_status() { inside 'systemctl show gondamir@bbs.service -p ExecMainStatus --value'; }
journal() { inside 'journalctl -u gondamir@bbs.service -o cat --no-pager'; }

# A night that should fail, started by the timer or by hand ($1): its unit
# fails, the journal holds a line with $2 and the OnFailure= unit keeps it.
failed_night() {
  local how=$1 expected=$2 what=$3 before
  before=$(exit_stamp)
  rm -f "$root/root/alert-gondamir@bbs.service.txt"
  if [ "$how" = timer ]; then timer_soon; else inside 'systemctl start gondamir@bbs.service' 2> /dev/null || true; fi
  await_night "$before" 60
  [ "$(inside 'systemctl is-failed gondamir@bbs.service' || true)" = failed ] || fail "$what: the unit did not fail"
  journal | grep -qiF -- "$expected" || { journal | tail -n 20; fail "$what: the journal has no line with $expected"; }
  for _ in $(seq 1 50); do [ -s "$root/root/alert-gondamir@bbs.service.txt" ] && break; sleep 0.2; done
  grep -qiF -- "$expected" "$root/root/alert-gondamir@bbs.service.txt" 2> /dev/null ||
    fail "$what: the OnFailure= unit did not run or did not see the line"
  echo "container: $what fails the unit (status $(night_status)), the journal and the OnFailure= unit name it"
  inside 'systemctl reset-failed gondamir@bbs.service'
}

# A good night, fired by the timer by itself.
before=$(exit_stamp)
timer_soon
await_night "$before" 60
[ "$(night_status)" = 0 ] || { journal | tail -n 20; fail "the timer's night exits $(night_status)"; }
grep -q '^Outcome: normal end$' "$root/var/log/gondamir/bbs.log" || fail "the timer's night left no normal end in its log"
[ -f "$root/srv/dos/bbs/work/USERS.BAK" ] || fail "the timer's night kept no copy (--backup)"
mark=$(tr -d '\r' < "$root/srv/dos/bbs/maint/MESSAGES.DLV" 2> /dev/null || true)
printf '%s\n' "$mark" | grep -q '^lines [1-9][0-9]*$' && printf '%s\n' "$mark" | grep -q '^failed 0$' ||
  fail "the timer's night did not deliver its notices (GONDAMIR_DELIVER=yes): no whole MESSAGES.DLV"
ls "$root/srv/dos/bbs/display/" | grep -qi '\.ans$' || fail "the timer's night's notices reached no display file"
echo "container: the timer fired by itself, the night ended normally, left its log and delivered its notices"

# A levels.cfg cut short: "Input past end of file", naming the file.
cp "$root/srv/dos/bbs/maint/levels.cfg" "$work/levels.cfg"
printf '10,20\r\n' > "$root/srv/dos/bbs/maint/levels.cfg"
failed_night timer 'LEVELS.CFG' "a night with a levels.cfg cut short, fired by the timer,"
cp "$work/levels.cfg" "$root/srv/dos/bbs/maint/levels.cfg"

# The run folder gone.
mv "$root/srv/dos/bbs/maint" "$root/srv/dos/bbs/maint.away"
failed_night hand '/srv/dos/bbs/maint does not exist' "a night without its run folder"
mv "$root/srv/dos/bbs/maint.away" "$root/srv/dos/bbs/maint"

# A board under /tmp, which PrivateTmp= hides: the line says so.
inside 'sed "s|^GONDAMIR_RUN_FOLDER=.*|GONDAMIR_RUN_FOLDER=/tmp/bbs/maint|" /etc/gondamir/bbs.conf > /root/bbs.conf &&
  mkdir -p /tmp/bbs && cp -R /srv/dos/bbs/maint /tmp/bbs/ && cp /etc/gondamir/bbs.conf /root/bbs.conf.kept &&
  cp /root/bbs.conf /etc/gondamir/bbs.conf'
failed_night hand 'PrivateTmp=' "a night of a board under /tmp"
inside 'cp /root/bbs.conf.kept /etc/gondamir/bbs.conf && rm -rf /tmp/bbs'

# The user file gone: the unit fails naming it, and none is made anew.
mv "$root/srv/dos/bbs/work/users.dat" "$work/users.dat"
failed_night hand 'work\users.dat' "a night without its user file"
ls "$root/srv/dos/bbs/work/" | grep -qix 'users.dat' && fail "a night without its user file made one anew"
mv "$work/users.dat" "$root/srv/dos/bbs/work/users.dat"

# The hardening, as systemd itself rates the board's unit.
score() {
  inside 'systemd-analyze security gondamir@bbs.service 2> /dev/null' | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'
}
shipped=$(score)
awk -v s="$shipped" 'BEGIN { exit !(s != "" && s <= 2.0) }' || fail "systemd-analyze security rates the unit ${shipped:-(nothing)}, above 2.0"
inside '
  printf "%s\n" "[Service]" "User=bbs" "CapabilityBoundingSet=" > /etc/systemd/system/gondamir@bbs.service.d/user.conf
  systemctl daemon-reload
'
with_user=$(score)
awk -v s="$with_user" 'BEGIN { exit !(s != "" && s <= 1.0) }' || fail "with User=, systemd-analyze security rates the unit ${with_user:-(nothing)}, above 1.0"
echo "container: systemd-analyze security rates the unit $shipped as shipped, $with_user with User="

# With User=bbs, a run folder that is root's: the refusal names the owner.
inside 'chown root:root /srv/dos/bbs/maint'
failed_night hand "/srv/dos/bbs/maint is root:root's (mode 755) and cannot be written by bbs" "a night with User=bbs in a run folder of root's"
inside 'chown bbs:bbs /srv/dos/bbs/maint'

# A night by hand as root after the log was rotated away: what it makes
# is the board's user's, so the night with User=bbs after it ends normally.
inside "rm -f /var/log/gondamir/bbs.log && cd /srv/dos/bbs/maint &&
  GONDAMIR_DRIVE_C=/srv/dos gondamir --backup --log /var/log/gondamir/bbs.log 'C:\\BBS' > /dev/null 2>&1" ||
  fail "the night by hand as root failed"
before=$(exit_stamp)
inside 'systemctl start gondamir@bbs.service' 2> /dev/null || true
await_night "$before" 60
[ "$(night_status)" = 0 ] || { journal | tail -n 20; fail "the night with User=bbs exits $(night_status)"; }
echo "container: after a night by hand as root (its log rotated away), a night with User=bbs ends normally"
echo "== systemd as PID 1: the package's night is sound"
