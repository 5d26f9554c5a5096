#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (make fuzz, make test-fuzz):
#   scripts/fuzz.sh [--smoke] BUILD SECONDS [TARGET...]
# Each target first replays its checked-in corpus, tests/fuzz/<target>/corpus/
# (a crash on a known input fails at once), then fuzzes for SECONDS. Inputs it
# finds go to BUILD/fuzz-corpus/<target>/ (with --smoke to a folder removed
# afterwards), never into the checked-in corpus; a crash, leak, hang or broken
# check leaves its input in BUILD/fuzz-artifacts/<target>/ and fails the run.
# Prints the executions each target reached; its log is BUILD/fuzz-logs/.
set -euo pipefail

smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
# Absolute: every target works in a folder of its own.
build=$(cd "$1" && pwd)
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/*/corpus; do
    targets+=("$(basename "$(dirname "$dir")")")
  done
fi

# Each target's sandbox (prefix, temporary and working folders) is made in
# $QX_FUZZ_TMP, in memory where it can be, and removed with it even after a
# crash.
scratch=$(mktemp -d)
sandboxes=$scratch
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  sandboxes=$(mktemp -d /dev/shm/qxfuzz.XXXXXX)
fi
trap 'rm -rf "$scratch" "$sandboxes"' EXIT
export QX_FUZZ_TMP=$sandboxes

mkdir -p "$build/fuzz-logs"
failed=()
for t in "${targets[@]}"; do
  binary=$build/fuzz/fuzz_$t
  seeds=$root/tests/fuzz/$t/corpus
  if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
    echo "fuzz: no target $t (build $binary, seeds in $seeds)" >&2
    exit 2
  fi
  work=$build/fuzz-corpus/$t
  [ $smoke -eq 1 ] && work=$scratch/corpus-$t
  artifacts=$build/fuzz-artifacts/$t
  log=$build/fuzz-logs/$t.log
  mkdir -p "$work" "$artifacts"
  flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
    -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f "$root/tests/fuzz/$t/dict" ] && flags+=(-dict="$root/tests/fuzz/$t/dict")
  status=0
  "$binary" "${flags[@]}" "$work" "$seeds" > "$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ $status -eq 0 ]; then
    printf 'fuzz: %-12s %10s executions in %s s\n' "$t" "${runs:-?}" "$seconds"
  else
    printf 'fuzz: %-12s FAILED (exit %s); the input is in %s, the log %s:\n' "$t" "$status" "$artifacts" "$log" >&2
    grep -E 'ERROR|SUMMARY|qxfuzz:|Test unit written' "$log" | head -n 8 >&2 || true
    failed+=("$t")
  fi
done

echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
