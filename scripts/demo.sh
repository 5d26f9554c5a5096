#!/usr/bin/env bash
# make demo: shows the host and a round trip through the registry hive.
# Runs in a throw-away platform prefix, so the user's own hive is untouched.
set -euo pipefail

BUILD=${1:-build}
Q="$BUILD/bin/quenlix"
[ -x "$Q" ] || { echo "demo: $Q is missing; run make build first" >&2; exit 1; }

QUENLIX_PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quenlix-demo.XXXXXX")
export QUENLIX_PREFIX
trap 'rm -rf "$QUENLIX_PREFIX"' EXIT

step() { printf '\n== %s\n' "$*"; }

step "quenlix --help"
"$Q" --help

KEY='Software\Quenlix Inc.\Quenlix\PlugIns'
step "store the encoder's settings and a disabled plug-in in the registry"
"$Q" registry set "$KEY\\Asfenc" Mode --dword 2
"$Q" registry set "$KEY\\Asfenc" Bitrate --dword 64000
"$Q" registry set "$KEY\\Asfenc" 'Sample Rate' --dword 44000
"$Q" registry set "$KEY\\Disabled" 1 --string "$(cd "$BUILD" && pwd)/bin/plugins/Example.so"

step "quenlix registry export '$KEY'  (names compare without regard to case)"
out=$("$Q" registry export 'software\quenlix inc.\quenlix\plugins')
printf '%s\n' "$out"
grep -qF '"Bitrate"=dword:0000fa00' <<<"$out"

step "delete the key again"
"$Q" registry delete 'Software\Quenlix Inc.'
if "$Q" registry export "$KEY" 2>/dev/null; then
  echo "demo: the key is still there" >&2
  exit 1
fi
"$Q" registry export "$KEY" || true

printf '\nregistry round trip: ok\n'
