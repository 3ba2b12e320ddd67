#!/usr/bin/env bash
# Builds and runs the decoder benchmark and prints each decode's time as a
# ratio to the plain line split of the same text, from the medians of the CPU
# times of one run (on a shared machine the wall-clock times wander with the
# load of others; the CPU times much less).
#
# `scripts/bench.sh cw-receiver [OPTIONS]` instead measures the Morse decoder
# on receiver audio (bench/cw_receiver_quality; OPTIONS are its own, see its
# --help), with multimon-ng beside it and espeak-ng's speech for the false
# alarms: both are installed first when missing (apt-get, as root or through
# sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = cw-receiver ]; then
  shift
  bash scripts/install-deps.sh multimon-ng espeak-ng
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target cw_receiver_quality >/dev/null
  exec build/dev/bench/cw_receiver_quality "$@"
fi

cmake --preset dev >/dev/null
cmake --build --preset dev --target decoder_bench >/dev/null
build/dev/bench/decoder_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
  | tee /dev/stderr | awk '
    / *_median / { sub(/_median$/, "", $1); t[$1] = $4 * ($5 == "us" ? 0.001 : 1) }
    END {
      split_ms = t["BM_LineSplitMemchr"]
      printf "decodeTelemetryText / line split: %.1f\n", t["BM_DecodeTelemetryText"] / split_ms
      printf "decodeTelemetryText with line outcomes / line split: %.1f\n", t["BM_DecodeWithOutcomes"] / split_ms
      printf "stream decode of every line / line split: %.1f\n", t["BM_StreamDecodeEveryLine"] / split_ms
    }'
