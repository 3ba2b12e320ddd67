#!/bin/sh
# validate.sh TOOL [ARGUMENT ...]
# Runs the validator TOOL with the arguments and fails when it fails or names
# an error or a warning (desktop-file-validate reports some errors with status
# 0); hints and notes pass. Exits with 77, which CTest counts as skipped, when
# TOOL is not installed.
tool=$1
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "Skipped: $tool is not installed (scripts/install-deps.sh installs it)."
  exit 77
fi
output=$("$@" 2>&1)
status=$?
[ -n "$output" ] && printf '%s\n' "$output"
if [ "$status" -ne 0 ]; then
  echo "$tool failed with status $status" >&2
  exit 1
fi
if printf '%s\n' "$output" | grep -Eq '(^[EW]: |: error: |: warning: )'; then
  echo "$tool reported an error or a warning" >&2
  exit 1
fi
echo "$tool: valid"
