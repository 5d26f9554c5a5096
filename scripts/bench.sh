#!/usr/bin/env bash
# Runs every benchmark of a build (programs <build>/bench/*_bench) and prints
# their results. Exits non-zero when any of them misses its target.
set -uo pipefail
BUILD=${1:-build}
status=0
found=0
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" || status=1
done
[ "$found" -eq 1 ] || { echo "no benchmarks in $BUILD/bench" >&2; exit 1; }
exit $status
