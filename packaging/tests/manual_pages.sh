#!/bin/sh
# manual_pages.sh ROOT
# Each installed manual page is found by its name, as `man NAME` finds it,
# and renders without a warning from the formatter (the check lintian runs).
# Exits with 77, which CTest counts as skipped, when man is not installed.
if ! command -v man >/dev/null 2>&1; then
  echo "Skipped: man is not installed (scripts/install-deps.sh installs man-db)."
  exit 77
fi
status=0
for name in quendal-decode quendal-cw quendal-archive quendal-telemetry-decoder; do
  if ! page=$(MANPATH=$1/usr/share/man man -w "$name"); then
    echo "man does not find $name in $1/usr/share/man" >&2
    status=1
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s: %s\n' "$page" "$warnings" >&2
    status=1
  fi
  echo "$name: $page, $(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l) lines"
done
exit $status
