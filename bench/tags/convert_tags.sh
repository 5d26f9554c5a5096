#!/usr/bin/env bash
# quenlix convert of a 10-minute 128 kbps MP3 to WMA with its tags and cover
# art against the same MP3 without any, in five pairs side by side. Target:
# carrying the tags costs at most 2 %.
# Usage: convert_tags.sh BUILD_DIR; the build has it as bench/tags_bench, run
# by scripts/bench.sh without arguments, which reads its QXBENCH line.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"

ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=440:duration=600" -f lavfi -i "anoisesrc=duration=600:amplitude=0.1" \
  -filter_complex amix -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k -map_metadata -1 -write_id3v2 0 "$work/plain.mp3"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc=s=500x500:d=1" -frames:v 1 "$work/cover.jpg"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/plain.mp3" -i "$work/cover.jpg" -map 0 -map 1 \
  -c copy -disposition:v attached_pic -metadata title="Title" -metadata artist="Artist" -metadata album="Album" \
  -metadata album_artist="Album Artist" -metadata track=3/12 -metadata date=1999 -metadata genre=Jazz \
  -metadata comment="Comment" "$work/tagged.mp3"

now() { date +%s.%N; }
tagged=() plain=()
for pair in 1 2 3 4 5; do
  t0=$(now); "$build/bin/quenlix" convert --quiet --overwrite "$work/plain.mp3" "$work/plain.wma"; t1=$(now)
  "$build/bin/quenlix" convert --quiet --overwrite "$work/tagged.mp3" "$work/tagged.wma"; t2=$(now)
  plain+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')")
  tagged+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.4f", b - a }')")
done
join() { local IFS=,; echo "$*"; }
echo "convert 10-min MP3 to WMA: with tags $(join "${tagged[@]}") s, without $(join "${plain[@]}") s"
printf 'QXBENCH\tquenlix convert 10-min MP3 to WMA with tags vs without\ts\t<=1.02\t%s\t%s\n' \
  "$(join "${tagged[@]}")" "$(join "${plain[@]}")"
