#!/bin/sh
# installed_window.sh ROOT SAMPLE VERSION
# The window program installed under ROOT, started offscreen:
# - with --version it prints its name and the package's VERSION and ends;
# - with the log SAMPLE, as the desktop entry starts it for a file, it is
#   still running three seconds later and has written nothing to standard
#   error (Qt names missing plugins, libraries and resources there). It is
#   then stopped.
set -u
program=$1/usr/bin/quendal-telemetry-decoder
sample=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data"

said=$("$program" --version 2>"$work/err")
if [ "$said" != "quendal-telemetry-decoder $version" ]; then
  echo "--version printed \"$said\", expected \"quendal-telemetry-decoder $version\"" >&2
  cat "$work/err" >&2
  exit 1
fi

"$program" "$sample" 2>"$work/err" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  echo "The program ended by itself with status $?:" >&2
  cat "$work/err" >&2
  exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null
if [ -s "$work/err" ]; then
  echo "The program wrote to standard error:" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "$program $version started with $sample and ran until stopped"
