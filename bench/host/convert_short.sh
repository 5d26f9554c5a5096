#!/usr/bin/env bash
# Conversions where the work around the decoding counts: a one-minute MP3 to
# WAV against `ffmpeg -i in.mp3 -y out.wav` (target: at most 0.6 times
# ffmpeg's time), and 16 of them at once, each replacing an existing WAV,
# against 16 ffmpeg commands at once doing the same (at most 0.9 times).
# Seven pairs each, side by side, the order swapped in every other pair.
# Usage: convert_short.sh BUILD_DIR; run by scripts/bench.sh without arguments.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"
quenlix="$build/bin/quenlix"

ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=60" -f lavfi -i "anoisesrc=duration=60:amplitude=0.1" \
  -filter_complex amix -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k "$work/in.mp3"
"$quenlix" plugins > /dev/null # the first scan's one-time probes

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }'; }
one_ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/in.mp3" "$work/ff.wav"; }
one_qx() { "$quenlix" convert --overwrite --quiet "$work/in.mp3" "$work/qx.wav" > /dev/null; }
many_ff() {
  for i in $(seq 16); do ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/in.mp3" "$work/ff$i.wav" & done
  wait
}
many_qx() {
  for i in $(seq 16); do "$quenlix" convert --overwrite --quiet "$work/in.mp3" "$work/qx$i.wav" > /dev/null & done
  wait
}
one_ff; one_qx; many_ff; many_qx # every destination exists from here on

timed() { sync; local t; t=$(now); "$1"; since "$t"; }
ff1=() qx1=() ff16=() qx16=()
for pair in 1 2 3 4 5 6 7; do
  if [ $((pair % 2)) -eq 1 ]; then
    ff1+=("$(timed one_ff)") qx1+=("$(timed one_qx)") ff16+=("$(timed many_ff)") qx16+=("$(timed many_qx)")
  else
    qx1+=("$(timed one_qx)") ff1+=("$(timed one_ff)") qx16+=("$(timed many_qx)") ff16+=("$(timed many_ff)")
  fi
done
cmp -s "$work/qx16.wav" "$work/qx.wav" || { echo "the parallel conversions wrote other files" >&2; exit 1; }
join() { local IFS=,; echo "$*"; }
echo "convert 1-min MP3 to WAV: quenlix $(join "${qx1[@]}") s, ffmpeg $(join "${ff1[@]}") s"
echo "16 at once replacing files: quenlix $(join "${qx16[@]}") s, ffmpeg $(join "${ff16[@]}") s"
printf 'QXBENCH\tquenlix convert 1-min MP3 to WAV vs ffmpeg\ts\t<=0.6\t%s\t%s\n' "$(join "${qx1[@]}")" "$(join "${ff1[@]}")"
printf 'QXBENCH\t16 parallel conversions replacing files vs 16 ffmpeg\ts\t<=0.9\t%s\t%s\n' "$(join "${qx16[@]}")" "$(join "${ff16[@]}")"
