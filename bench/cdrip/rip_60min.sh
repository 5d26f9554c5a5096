#!/usr/bin/env bash
# quenlix rip of a 60-minute track from a BIN/CUE image against `cat`
# copying the same image, in five pairs run side by side (the order swapped
# in every other pair). Targets: at most 1.1 times cat's time, and a peak
# memory that does not grow with the track's length (a 6-minute rip and the
# 60-minute rip peak within 2 MiB of each other).
# Usage: rip_60min.sh BUILD_DIR; the build has it as bench/cdrip_bench, run
# by scripts/bench.sh without arguments, which reads its QXBENCH lines.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"
quenlix="$build/bin/quenlix"

# One image of a 60-minute track and one of a 6-minute track (75 frames a
# second, 2352 bytes each).
image() {
  head -c $(($2 * 60 * 75 * 2352)) /dev/urandom > "$work/$1.bin"
  printf 'FILE "%s.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' "$1" > "$work/$1.cue"
}
image long 60
image short 6
"$quenlix" drives map d: "$work/long.cue" > /dev/null
"$quenlix" drives map e: "$work/short.cue" > /dev/null

# Peak resident memory of a command in KiB.
peak() { python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"; }

# Seconds a command takes; each starts with no dirty pages of the other
# command's output left to write back.
seconds() {
  sync
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}
run_cat() { cat "$work/long.bin" > "$work/cat.bin"; }
run_rip() { "$quenlix" rip --quiet d: 1 "$work/rip.wav"; }

cats=() rips=()
for pair in 1 2 3 4 5; do
  rm -f "$work/cat.bin" "$work/rip.wav"
  if [ $((pair % 2)) -eq 1 ]; then
    c=$(seconds run_cat) r=$(seconds run_rip)
  else
    r=$(seconds run_rip) c=$(seconds run_cat)
  fi
  cats+=("$c") rips+=("$r")
done
cmp -s <(tail -c +45 "$work/rip.wav") "$work/long.bin" || { echo "rip 60-min track: audio differs from the image" >&2; exit 1; }
rm -f "$work/cat.bin"

peak_short=$(peak "$quenlix" rip --overwrite --quiet e: 1 "$work/short.wav")
peak_long=$(peak "$quenlix" rip --overwrite --quiet d: 1 "$work/rip.wav")
join() { local IFS=,; echo "$*"; }
echo "rip 60-min track: quenlix $(join "${rips[@]}") s, cat $(join "${cats[@]}") s"
echo "rip peak memory: $peak_short KiB for 6 min, $peak_long KiB for 60 min"
printf 'QXBENCH\trip 60-min track from an image vs cat\ts\t<=1.1\t%s\t%s\n' "$(join "${rips[@]}")" "$(join "${cats[@]}")"
printf 'QXBENCH\trip peak memory, 60 min over 6 min\tKiB\t<=2048\t%s\t-\n' "$((peak_long - peak_short))"
