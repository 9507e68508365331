#!/bin/sh
# check-man-pages.sh: renders every manual page in DIR (default: man) as man
# and groff do and fails on any warning, so that `man` shows each page whole.
#
# Usage: scripts/check-man-pages.sh [DIR [BIN_DIR]]
#
# With BIN_DIR, every option that a program's --help names (BIN_DIR/NAME for
# the page NAME.1) must be described in its page too.
#
# Exit status: 0 when every page is clean, 1 when one is not, 77 when groff
# or man is missing (the test counts that as skipped unless the test tools
# are required).
set -u

# GROFF and MAN name the programs (default: groff and man from PATH); set
# to an empty text, the program counts as missing.
dir=${1:-man}
bin_dir=${2:-}
groff=${GROFF-groff}
man=${MAN-man}
for tool in "$groff:groff:groff-base" "$man:man:man-db"; do
  program=${tool%%:*}
  rest=${tool#*:}
  if [ -z "$program" ] || ! command -v "$program" > /dev/null 2>&1; then
    echo "check-man-pages.sh: ${rest%%:*} is missing (Debian package ${rest#*:})" >&2
    exit 77
  fi
done

status=0
found=0
for page in "$dir"/*.1; do
  [ -f "$page" ] || continue
  found=$((found + 1))
  # groff: every warning category; man: the check Debian's lintian makes,
  # at the width of a classic terminal.
  warnings=$( { "$groff" -ww -z -man "$page"; \
                LC_ALL=C.UTF-8 MANWIDTH=80 "$man" --warnings -E UTF-8 -l -Tutf8 -Z "$page" > /dev/null; } 2>&1 )
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
  program="$bin_dir/$(basename "$page" .1)"
  if [ -n "$bin_dir" ] && [ -x "$program" ]; then
    for option in $("$program" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      roff=$(printf '%s' "$option" | sed 's/-/\\-/g')
      if ! grep -qF -- "$roff" "$page"; then
        echo "$page: $option from $(basename "$program") --help is not described"
        status=1
      fi
    done
  fi
  if grep -n '@[A-Z_]*@' "$page"; then
    echo "$page: a placeholder was not filled in"
    status=1
  fi
done
if [ "$found" -eq 0 ]; then
  echo "check-man-pages.sh: no manual pages in $dir" >&2
  exit 1
fi
[ "$status" -eq 0 ] && echo "$found manual pages render without warnings"
exit "$status"
