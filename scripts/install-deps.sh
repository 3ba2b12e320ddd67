#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# any more named as arguments (the benchmarks' own, say). Works as root or
# through sudo; quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev qt6-svg-dev qt6-multimedia-dev libqt6opengl6-dev libgl-dev
  libsndfile1-dev libliquid-dev libfftw3-dev libsamplerate0-dev
  libpulse-dev pulseaudio pulseaudio-utils
  libsqlite3-dev
  libdragonbox-dev
  fonts-liberation2 fonts-dejavu-core
  xvfb xauth
  dpkg-dev desktop-file-utils appstream man-db hicolor-icon-theme help2man lintian
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
