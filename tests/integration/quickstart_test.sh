#!/usr/bin/env bash
# Runs examples/quickstart.ipf through velmor-host against the test bed, as
# scripts/demo does (at Igor 8): every line runs (exit status 0), the trend
# block rolls to its newest points, and the event block shows both written
# values arriving with a valid quality.
#
#   quickstart_test.sh VELMOR_HOST QUICKSTART
set -uo pipefail
host="$1" script="$2"
if [ -z "${TANGO_HOST:-}" ] || [ -z "${VELMOR_NODB_DEVICE:-}" ] || [ -z "${VELMOR_FIXTURE_DEVICE:-}" ]; then
  echo "no test bed (TANGO_HOST is not set)"
  exit 77
fi
# The quick start saves a file into its working directory: a fresh one.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$(sed -e "s|@DEVICE@|$VELMOR_NODB_DEVICE|g" -e "s|@FIXTURE@|$VELMOR_FIXTURE_DEVICE|g" "$script" \
  | (cd "$work" && "$host" --igor-version 800 2>&1))"
rc=$?
printf '%s\n' "$out"
if [ "$rc" -ne 0 ]; then
  echo "quickstart: velmor-host exited with $rc" >&2
  exit 1
fi
# The trend block: cut down to its newest five points, all valid.
if ! printf '%s\n' "$out" | grep -qx '5 {0, 0, 0, 0, 0}'; then
  echo "quickstart: the trend block did not show five valid points" >&2
  exit 1
fi
# The event block's last lines: write, value and quality, twice; then the stop.
expected=$'0\n1.25 0\n0\n2.5 0\n0'
if [ "$(printf '%s\n' "$out" | tail -n 5)" != "$expected" ]; then
  echo "quickstart: the event block did not show both values arriving" >&2
  exit 1
fi
