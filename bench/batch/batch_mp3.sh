#!/usr/bin/env bash
# A batch of 32 three-minute 128 kbps MP3s to WAV:
#   quenlix convert --to wav with its default -j against `xargs -P<nproc>` running
#   `ffmpeg -i in.mp3 out.wav` on the same files, three pairs side by side;
#   target at most 1.1 times xargs' time;
#   -j 1 against -j <nproc>: the speed-up, target at least 10 on 16 processors
#   (scaled down on fewer: 10 * nproc / 16).
# Usage: batch_mp3.sh BUILD_DIR; the build has it as bench/batch_bench, run by
# scripts/bench.sh without arguments, which reads its QXBENCH lines.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"
quenlix="$build/bin/quenlix"
n=$(nproc)

mkdir -p "$work/in"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=180" -f lavfi -i "anoisesrc=duration=180:amplitude=0.1" \
  -filter_complex amix -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k "$work/one.mp3"
for i in $(seq -w 1 32); do cp "$work/one.mp3" "$work/in/song$i.mp3"; done

now() { date +%s.%N; }
span() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
ffmpeg_batch() {
  rm -rf "$work/ff" && mkdir "$work/ff"
  (cd "$work/in" && ls ./*.mp3 | xargs -P"$n" -I{} ffmpeg -nostdin -hide_banner -loglevel error -y -i {} "$work/ff/{}.wav")
}
quenlix_batch() { # quenlix_batch [-j N]
  rm -rf "$work/qx"
  "$quenlix" convert --quiet --to wav -o "$work/qx" "$@" "$work/in" > /dev/null
}

ffs=() qxs=()
for pair in 1 2 3; do
  t0=$(now); ffmpeg_batch; t1=$(now); quenlix_batch; t2=$(now)
  ffs+=("$(span "$t0" "$t1")") qxs+=("$(span "$t1" "$t2")")
done
[ "$(ls "$work/qx" | wc -l)" -eq 32 ] || { echo "quenlix did not convert all 32 files" >&2; exit 1; }
join() { local IFS=,; echo "$*"; }
echo "32 x 3-min MP3 to WAV: quenlix (-j $n) $(join "${qxs[@]}") s, xargs -P$n ffmpeg $(join "${ffs[@]}") s"
printf 'QXBENCH\tbatch of 32 3-min MP3s to WAV, default -j vs xargs -P%d ffmpeg\ts\t<=1.1\t%s\t%s\n' \
  "$n" "$(join "${qxs[@]}")" "$(join "${ffs[@]}")"

t0=$(now); quenlix_batch -j 1; t1=$(now); quenlix_batch -j "$n"; t2=$(now)
one=$(span "$t0" "$t1") all=$(span "$t1" "$t2")
speedup=$(awk -v a="$one" -v b="$all" 'BEGIN { printf "%.3f", a / b }')
target=$(awk -v n="$n" 'BEGIN { t = n >= 16 ? 10 : 10 * n / 16; printf "%.3g", t }')
echo "32 x 3-min MP3 to WAV: -j 1 $one s, -j $n $all s: $speedup times as fast"
printf 'QXBENCH\tbatch of 32 3-min MP3s to WAV, -j %d speed-up over -j 1\tx\t>=%s\t%s\t-\n' "$n" "$target" "$speedup"
