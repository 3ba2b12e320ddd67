#!/usr/bin/env bash
# Installs what is missing, builds the program and starts its window.
# Arguments are handed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target quendal-telemetry-decoder quendal-decode
exec build/dev/app/quendal-telemetry-decoder "$@"
