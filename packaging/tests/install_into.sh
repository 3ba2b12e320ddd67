#!/bin/sh
# install_into.sh CMAKE BUILD_DIR ROOT EXPECTED
# Installs the build in BUILD_DIR with the prefix /usr into the folder ROOT,
# made empty first (DESTDIR=ROOT), and compares the files there with the list
# EXPECTED: every file listed is installed, and nothing else.
set -eu
cmake=$1 build=$2 root=$3 expected=$4

rm -rf "$root"
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >/dev/null

actual=$root.files
(cd "$root" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort) >"$actual"
if ! LC_ALL=C sort "$expected" | diff -u - "$actual"; then
  echo "The installed files differ from $expected (- expected, + installed)" >&2
  exit 1
fi
for program in quendal-decode quendal-cw quendal-archive quendal-telemetry-decoder; do
  if [ ! -x "$root/usr/bin/$program" ]; then
    echo "/usr/bin/$program is not executable" >&2
    exit 1
  fi
done
echo "$(wc -l <"$actual") files installed into $root as listed"
