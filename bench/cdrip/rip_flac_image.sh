#!/usr/bin/env bash
# quenlix rip of one 10-minute track of a 60-minute FLAC image (a cue sheet
# of six tracks over one FLAC file) against the ffmpeg command decoding the
# same range of the same file to WAV, in five pairs run side by side (the
# order swapped in every other pair). Target: at most 1.1 times ffmpeg's time.
# Usage: rip_flac_image.sh BUILD_DIR; the build has it as
# bench/cdimage_bench, run by scripts/bench.sh without arguments.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"
quenlix="$build/bin/quenlix"
ff=(ffmpeg -nostdin -loglevel error -y)

# Pink noise compresses about as little as music does.
"${ff[@]}" -f lavfi -i "anoisesrc=d=3600:c=pink:r=44100:a=0.3:s=7" -ac 2 -sample_fmt s16 -c:a flac "$work/Album.flac"
{
  echo 'FILE "Album.flac" WAVE'
  for t in 1 2 3 4 5 6; do
    printf '  TRACK %02d AUDIO\n    INDEX 01 %02d:00:00\n' "$t" $(((t - 1) * 10))
  done
} > "$work/Album.cue"
"$quenlix" drives map d: "$work/Album.cue" > /dev/null

seconds() {
  sync
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}
# Track 3: minutes 20 to 30.
run_rip() { "$quenlix" rip --quiet --overwrite d: 3 "$work/rip.wav"; }
run_ffmpeg() { "${ff[@]}" -ss 1200 -t 600 -i "$work/Album.flac" -c:a pcm_s16le "$work/ffmpeg.wav"; }

# Once each before the pairs: the first run of quenlix in a fresh prefix
# catalogues its plug-ins.
run_rip
run_ffmpeg
rips=() peers=()
for pair in 1 2 3 4 5; do
  if [ $((pair % 2)) -eq 1 ]; then
    r=$(seconds run_rip) p=$(seconds run_ffmpeg)
  else
    p=$(seconds run_ffmpeg) r=$(seconds run_rip)
  fi
  rips+=("$r") peers+=("$p")
done
# The rip holds exactly the track's samples, as ffmpeg decodes them from the start.
cmp -s <(tail -c +45 "$work/rip.wav") \
  <("${ff[@]}" -i "$work/Album.flac" -af atrim=start_sample=52920000:end_sample=79380000 -f s16le -) \
  || { echo "rip of a FLAC image: audio differs from the track's samples" >&2; exit 1; }
join() { local IFS=,; echo "$*"; }
echo "rip 10-min track of a 60-min FLAC image: quenlix $(join "${rips[@]}") s, ffmpeg $(join "${peers[@]}") s"
printf 'QXBENCH\trip 10-min track of a FLAC image vs ffmpeg\ts\t<=1.1\t%s\t%s\n' "$(join "${rips[@]}")" "$(join "${peers[@]}")"
