#!/usr/bin/env bash
# quenlix rip of a 60-minute track from a BIN/CUE image against `dd` copying
# the same bytes, side by side in one run. Targets: at most 2 times dd's
# time, and a peak memory that does not grow with the track's length (a
# 6-minute rip and the 60-minute rip peak within 2 MiB of each other).
# Usage: rip_60min.sh BUILD_DIR; the build has it as bench/cdrip_bench, run
# by scripts/bench.sh without arguments.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"
quenlix="$build/bin/quenlix"

# Track 1: 6 minutes, track 2: 60 minutes (75 frames a second, 2352 bytes each).
short=$((6 * 60 * 75)) long=$((60 * 60 * 75))
head -c $(((short + long) * 2352)) /dev/urandom > "$work/disc.bin"
cat > "$work/disc.cue" <<CUE
FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 06:00:00
CUE
"$quenlix" drives map d: "$work/disc.cue" > /dev/null

# Peak resident memory of a command in KiB.
peak() { python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"; }

now() { date +%s.%N; }
best_dd=999999 best_rip=999999
# Each command writes a new file and starts with no dirty pages of the
# other one to write back.
for run in 1 2 3; do
  rm -f "$work/dd.bin" "$work/rip.wav"
  sync
  t0=$(now)
  dd if="$work/disc.bin" of="$work/dd.bin" bs=61152 skip=$((short * 2352)) count=$((long * 2352)) \
    iflag=skip_bytes,count_bytes status=none
  t1=$(now)
  sync
  t2=$(now)
  "$quenlix" rip --quiet d: 2 "$work/rip.wav"
  t3=$(now)
  best_dd=$(awk -v a="$t0" -v b="$t1" -v m="$best_dd" 'BEGIN { d = b - a; print (d < m) ? d : m }')
  best_rip=$(awk -v a="$t2" -v b="$t3" -v m="$best_rip" 'BEGIN { d = b - a; print (d < m) ? d : m }')
done
cmp -s <(tail -c +45 "$work/rip.wav") "$work/dd.bin" || { echo "rip 60-min track: audio differs from the image" >&2; exit 1; }

peak_short=$(peak "$quenlix" rip --overwrite --quiet d: 1 "$work/short.wav")
peak_long=$(peak "$quenlix" rip --overwrite --quiet d: 2 "$work/rip.wav")
ratio=$(awk -v q="$best_rip" -v d="$best_dd" 'BEGIN { print q / d }')
printf 'rip 60-min track: quenlix %.2f s, dd %.2f s, ratio %.2f (target <= 2); peak memory %d KiB for 6 min, %d KiB for 60 min\n' \
  "$best_rip" "$best_dd" "$ratio" "$peak_short" "$peak_long"
awk -v r="$ratio" -v s="$peak_short" -v l="$peak_long" 'BEGIN { exit (r <= 2 && l - s <= 2048) ? 0 : 1 }'
