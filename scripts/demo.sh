#!/usr/bin/env bash
# make demo: makes a sample with ffmpeg and runs the system on it through the
# quenlix host — plug-ins, a route preview, a conversion with progress, a CD
# rip from a disc image, and what the system stored in its registry.
# Runs in a throw-away platform prefix, so the user's own hive is untouched.
set -euo pipefail

BUILD=${1:-build}
Q="$(cd "$BUILD" && pwd)/bin/quenlix"
[ -x "$Q" ] || { echo "demo: $Q is missing; run make build first" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlix-demo.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export QUENLIX_PREFIX="$WORK/prefix" TMPDIR="$WORK/tmp"
mkdir -p "$TMPDIR"
cd "$WORK"

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
has_plugin() { "$Q" plugins --json | grep -qF "\"$1\""; }

step "quenlix --version"
"$Q" --version

step "quenlix plugins"
"$Q" plugins

step "make a 30-second sample song.mp3 with ffmpeg"
ff -f lavfi -i "sine=frequency=220:duration=30" -f lavfi -i "sine=frequency=330:duration=30" \
  -filter_complex "amix=inputs=2,volume=2" -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k song.mp3
ls -l song.mp3

step "quenlix route song.mp3 song.wav"
"$Q" route song.mp3 song.wav

step "quenlix convert song.mp3 song.wav"
"$Q" convert song.mp3 song.wav
ff -i song.mp3 -f s16le reference.raw
# A 16-bit stereo WAV has a 44-byte header; the rest must be ffmpeg's own samples.
if cmp -s <(tail -c +45 song.wav) reference.raw; then
  echo "song.wav: $(stat -c %s song.wav) bytes; its samples equal ffmpeg's own decode"
else
  echo "demo: song.wav differs from ffmpeg's decode" >&2
  exit 1
fi

if has_plugin "WAVE to WMA Converter"; then
  step "quenlix route song.mp3 song.wma  (two steps through WAV)"
  "$Q" route song.mp3 song.wma
  step "quenlix convert song.mp3 song.wma"
  "$Q" convert song.mp3 song.wma
  ffprobe -hide_banner -loglevel error -show_entries stream=codec_name,sample_rate,channels,bit_rate \
    -of compact song.wma
fi

if has_plugin "WAVE to FLAC Converter"; then
  step "quenlix convert song.mp3 song.flac  (two steps through WAV)"
  "$Q" convert song.mp3 song.flac
  ffprobe -hide_banner -loglevel error -show_entries stream=codec_name,sample_rate,channels -of compact song.flac
  ff -i song.flac -f s16le flac.raw
  if cmp -s <(tail -c +45 song.wav) flac.raw; then
    echo "song.flac: its samples equal those of song.wav"
  else
    echo "demo: song.flac differs from song.wav" >&2
    exit 1
  fi
fi
if has_plugin "WAVE to MP3 Converter"; then
  step "quenlix config Mp3enc --select 'CBR 192 kbps'; quenlix convert song.wav copy.mp3"
  "$Q" config Mp3enc --select "CBR 192 kbps"
  "$Q" convert song.wav copy.mp3
  ffprobe -hide_banner -loglevel error -show_entries stream=codec_name,sample_rate,channels,bit_rate \
    -of compact copy.mp3
fi

if has_plugin "Akrip32 CD Ripper"; then
  step "make a disc image of two audio tracks and map it as drive d:"
  ff -f lavfi -i "sine=frequency=440:duration=4" -ac 2 -ar 44100 -f s16le track1.raw
  ff -f lavfi -i "sine=frequency=660:duration=6" -ac 2 -ar 44100 -f s16le track2.raw
  cat track1.raw track2.raw > disc.bin
  cat > disc.cue <<CUE
FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 00:04:00
CUE
  "$Q" drives map d: "$WORK/disc.cue"
  "$Q" drives
  step "quenlix rip d: 2 track2.wav"
  "$Q" rip d: 2 track2.wav
  if cmp -s <(tail -c +45 track2.wav) track2.raw; then
    echo "track2.wav: its audio equals track 2 of the image byte for byte"
  else
    echo "demo: track2.wav differs from the image's track 2" >&2
    exit 1
  fi
  if has_plugin "WAVE to WMA Converter"; then
    step "quenlix rip d: 1 track1.wma  (the CD ripper, then the encoder)"
    "$Q" rip d: 1 track1.wma
    ffprobe -hide_banner -loglevel error -show_entries stream=codec_name,sample_rate,channels -of compact track1.wma
  fi
fi

step "disable the decoder, see the route go, enable it again"
"$Q" disable "ALL to WAVE Converter"
"$Q" route song.mp3 again.wav || true
"$Q" enable "ALL to WAVE Converter"

step "quenlix registry export  (what the system stored)"
"$Q" registry export 'Software\Quenlix Inc.\Quenlix\PlugIns'

printf '\ndemo: ok\n'
