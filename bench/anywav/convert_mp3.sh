#!/usr/bin/env bash
# quenlix convert of a 10-minute 128 kbps MP3 to WAV against `ffmpeg -i in.mp3 -y out.wav`
# on the same file, in five pairs side by side. Target: at most 1.15 times ffmpeg's time.
# Then the same MP3 to WMA (through the temporary WAV, at the encoder's default
# 64 kbps) against `ffmpeg -i in.mp3 -c:a wmav2 -b:a 64k`: at most 0.95 times.
# Usage: convert_mp3.sh BUILD_DIR; the build has it as bench/anywav_bench, run
# by scripts/bench.sh without arguments, which reads its QXBENCH lines.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"

ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=600" -f lavfi -i "anoisesrc=duration=600:amplitude=0.1" \
  -filter_complex amix -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k "$work/in.mp3"

now() { date +%s.%N; }
ffs=() qxs=()
for pair in 1 2 3 4 5; do
  t0=$(now); ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/in.mp3" "$work/ff.wav"; t1=$(now)
  "$build/bin/quenlix" convert --overwrite "$work/in.mp3" "$work/qx.wav" > /dev/null; t2=$(now)
  ffs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')")
  qxs+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.4f", b - a }')")
done
join() { local IFS=,; echo "$*"; }
echo "convert 10-min MP3 to WAV: quenlix $(join "${qxs[@]}") s, ffmpeg $(join "${ffs[@]}") s"
printf 'QXBENCH\tquenlix convert 10-min MP3 to WAV vs ffmpeg\ts\t<=1.15\t%s\t%s\n' "$(join "${qxs[@]}")" "$(join "${ffs[@]}")"

ffs=() qxs=()
for pair in 1 2 3 4 5; do
  t0=$(now); ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/in.mp3" -c:a wmav2 -b:a 64k "$work/ff.wma"; t1=$(now)
  "$build/bin/quenlix" convert --overwrite "$work/in.mp3" "$work/qx.wma" > /dev/null; t2=$(now)
  ffs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')")
  qxs+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.4f", b - a }')")
done
echo "convert 10-min MP3 to WMA: quenlix $(join "${qxs[@]}") s, ffmpeg $(join "${ffs[@]}") s"
printf 'QXBENCH\tquenlix convert 10-min MP3 to WMA vs ffmpeg\ts\t<=0.95\t%s\t%s\n' "$(join "${qxs[@]}")" "$(join "${ffs[@]}")"
