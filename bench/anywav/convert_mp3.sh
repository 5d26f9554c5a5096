#!/usr/bin/env bash
# quenlix convert of a 10-minute 128 kbps MP3 to WAV against `ffmpeg -i in.mp3 -y out.wav`
# on the same file, side by side in one run. Target: at most 1.15 times ffmpeg's time.
# Usage: convert_mp3.sh BUILD_DIR; the build has it as bench/anywav_bench, run
# by scripts/bench.sh without arguments.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"

ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=600" -f lavfi -i "anoisesrc=duration=600:amplitude=0.1" \
  -filter_complex amix -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k "$work/in.mp3"

now() { date +%s.%N; }
best_ffmpeg=999999 best_quenlix=999999
for run in 1 2 3; do
  t0=$(now); ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/in.mp3" "$work/ff.wav"; t1=$(now)
  "$build/bin/quenlix" convert --overwrite "$work/in.mp3" "$work/qx.wav" > /dev/null; t2=$(now)
  best_ffmpeg=$(awk -v a="$t0" -v b="$t1" -v m="$best_ffmpeg" 'BEGIN { d = b - a; print (d < m) ? d : m }')
  best_quenlix=$(awk -v a="$t1" -v b="$t2" -v m="$best_quenlix" 'BEGIN { d = b - a; print (d < m) ? d : m }')
done
ratio=$(awk -v q="$best_quenlix" -v f="$best_ffmpeg" 'BEGIN { print q / f }')
printf 'convert 10-min MP3 to WAV: quenlix %.2f s, ffmpeg %.2f s, ratio %.2f (target <= 1.15)\n' \
  "$best_quenlix" "$best_ffmpeg" "$ratio"
awk -v r="$ratio" 'BEGIN { exit (r <= 1.15) ? 0 : 1 }'
