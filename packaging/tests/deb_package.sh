#!/bin/sh
# deb_package.sh DEB_OR_FOLDER VERSION [TAG ...]
# The Debian package DEB (or the one .deb in FOLDER) as a user gets it:
# - it holds the three programs and their three manual pages;
# - each manual page names every option that its program's --help names;
# - --version and --help of each program work without a display (no DISPLAY,
#   WAYLAND_DISPLAY or QT_QPA_PLATFORM): status 0, "PROGRAM VERSION", and a
#   usage text that begins with "Usage: PROGRAM";
# - lintian reports no error and no warning, and no info or pedantic tag
#   other than the TAGs given (those the package has always had).
# Exits with 77, which CTest counts as skipped, when all else passed but
# lintian or man is not installed (scripts/install-deps.sh installs them).
set -u
deb=$1 version=$2
shift 2
if [ -d "$deb" ]; then
  for found in "$deb"/*.deb; do deb=$found; done
fi
if [ ! -f "$deb" ]; then
  echo "No Debian package at $deb" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "$*" >&2
  status=1
}

dpkg-deb -x "$deb" "$work/root" || exit 1
skipped=
for program in quendal-decode quendal-cw quendal-archive quendal-telemetry-decoder; do
  binary=$work/root/usr/bin/$program
  page=$work/root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "$deb has no manual page /usr/share/man/man1/$program.1.gz"
  if [ ! -x "$binary" ]; then
    fail "$deb has no program /usr/bin/$program"
    continue
  fi

  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --version 2>"$work/err")
  answer=$?
  if [ "$answer" -ne 0 ] || [ "$said" != "$program $version" ]; then
    fail "$program --version without a display: status $answer, \"$said\" (expected \"$program $version\"); $(cat "$work/err")"
  fi
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --help >"$work/help" 2>"$work/err"
  answer=$?
  if [ "$answer" -ne 0 ] || ! head -n 1 "$work/help" | grep -q "^Usage: $program "; then
    fail "$program --help without a display: status $answer, \"$(head -n 1 "$work/help")\"; $(cat "$work/err")"
  fi

  [ -f "$page" ] || continue
  if ! command -v man >/dev/null 2>&1; then
    skipped="$skipped man"
    continue
  fi
  # The page as man shows it, as plain text, without hyphenation.
  LC_ALL=C MANWIDTH=200 man --nh --nj -E ascii -l "$page" >"$work/page" 2>/dev/null
  options=$(grep -oE '(^|[][ (,|])--?[A-Za-z][A-Za-z0-9-]*' "$work/help" | sed 's/^[][ (,|]//' |
    LC_ALL=C sort -u)
  [ -n "$options" ] || fail "$program --help names no option"
  for option in $options; do
    if ! grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)" "$work/page"; then
      fail "The manual page of $program does not name $option, which its --help names"
    fi
  done
  echo "$program: --version and --help without a display; the manual page names" $options
done

if command -v lintian >/dev/null 2>&1; then
  lintian --display-info --pedantic --tag-display-limit 0 "$deb" >"$work/lintian" 2>"$work/lintian-err"
  grep -E '^[EWIPX]: ' "$work/lintian" >"$work/tags"
  while read -r kind package tag rest; do
    allowed=no
    case $kind in
    I: | P:)
      for wanted in "$@"; do
        [ "$tag" = "$wanted" ] && allowed=yes
      done
      ;;
    esac
    [ $allowed = yes ] || fail "lintian: $kind $package $tag $rest"
  done <"$work/tags"
  if grep -v 'running with root privileges' "$work/lintian-err" | grep -q .; then
    fail "lintian: $(cat "$work/lintian-err")"
  fi
  echo "lintian: $(wc -l <"$work/tags") tags, each one of: $*"
else
  skipped="$skipped lintian"
fi

[ "$status" -ne 0 ] && exit "$status"
if [ -n "$skipped" ]; then
  echo "Skipped: not installed:$skipped (scripts/install-deps.sh installs it)."
  exit 77
fi
echo "$deb holds the three programs and their manual pages"
