#!/usr/bin/env bash
# quenlix rip of a whole 74-minute disc image (20 tracks) into WAV files with
# its log, against `cat` copying the image, in five pairs run side by side
# (the order swapped in every other pair); then the same with --verify.
# Targets: at most 1.3 times cat's time with the log, 2.5 times with
# --verify.
# Usage: rip_disc.sh BUILD_DIR; the build has it as bench/discrip_bench.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"
quenlix="$build/bin/quenlix"

# 74 minutes in 20 tracks of 222 s each (75 frames a second, 2352 bytes each).
frames=$((74 * 60 * 75 / 20))
head -c $((20 * frames * 2352)) /dev/urandom > "$work/disc.bin"
{
  echo 'FILE "disc.bin" BINARY'
  for t in $(seq 1 20); do
    at=$(((t - 1) * frames))
    printf '  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n' "$t" $((at / 4500)) $((at / 75 % 60)) $((at % 75))
  done
} > "$work/disc.cue"
"$quenlix" drives map d: "$work/disc.cue" > /dev/null

seconds() {
  sync
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}
run_cat() { cat "$work/disc.bin" > "$work/cat.bin"; }
run_rip() { "$quenlix" rip --quiet d: -o "$work/out"; }
run_verify() { "$quenlix" rip --quiet --verify d: -o "$work/out"; }

measure() { # run_X: prints "ours peer" sample lists
  local ours=() cats=() pair o c
  for pair in 1 2 3 4 5; do
    rm -rf "$work/cat.bin" "$work/out"
    if [ $((pair % 2)) -eq 1 ]; then
      c=$(seconds run_cat) o=$(seconds "$1")
    else
      o=$(seconds "$1") c=$(seconds run_cat)
    fi
    ours+=("$o") cats+=("$c")
  done
  local IFS=,
  echo "${ours[*]} ${cats[*]}"
}

read -r rips cats < <(measure run_rip)
# The rip is the image, track by track, and its log holds the image's CRC32s.
cat "$work"/out/Track*.wav > /dev/null
for t in 01 20; do
  want=$(python3 -c 'import sys, zlib
f = open(sys.argv[1], "rb"); n = int(sys.argv[3]) * 2352; f.seek((int(sys.argv[2]) - 1) * n)
print("%08x" % zlib.crc32(f.read(n)))' "$work/disc.bin" "$t" "$frames")
  grep -q "CRC32           $want" "$work/out/rip.log" || { echo "rip disc: track $t's CRC32 is not $want" >&2; exit 1; }
  cmp -s <(tail -c +45 "$work/out/Track$t.wav") <(tail -c +$((($((10#$t)) - 1) * frames * 2352 + 1)) "$work/disc.bin" | head -c $((frames * 2352))) \
    || { echo "rip disc: track $t differs from the image" >&2; exit 1; }
done
read -r verifies vcats < <(measure run_verify)
grep -q 'all verified' "$work/out/rip.log" || { echo "rip disc: --verify did not verify every track" >&2; exit 1; }

echo "rip 74-min disc: quenlix $rips s, cat $cats s"
echo "rip 74-min disc --verify: quenlix $verifies s, cat $vcats s"
printf 'QXBENCH\trip 74-min disc (20 tracks, log) vs cat\ts\t<=1.3\t%s\t%s\n' "$rips" "$cats"
printf 'QXBENCH\trip 74-min disc --verify vs cat\ts\t<=2.5\t%s\t%s\n' "$verifies" "$vcats"
