#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments are
# handed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target quendal-decode
exec build/dev/tools/quendal-decode samples/beacon-2014-03-05.log "$@"
