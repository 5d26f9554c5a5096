#!/usr/bin/env bash
# The Debian package: built with CPack from the build folder given, installed
# on this machine with apt-get, used to convert, and removed again, also
# when a step fails. Exit 77 (skipped) without root or apt, or when a
# quenlix package is installed already (that one is left alone).
set -euo pipefail
trap 'echo "package test: line $LINENO failed: $BASH_COMMAND" >&2' ERR
BUILD=$(cd "$1" && pwd)

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "skipped: needs root, apt-get and dpkg-dev"
  exit 77
fi
# The package is the machine's, not the build's: runs of other builds on the
# same machine take turns, or one would remove what another just installed.
exec 9>/var/lock/quenlix-package-test.lock
if ! flock -w 450 9; then
  echo "skipped: another build's package test held the machine for too long"
  exit 77
fi
if [[ $(dpkg-query -W -f='${Status}' quenlix 2>/dev/null || true) == *"ok installed" ]]; then
  echo "skipped: a quenlix package is installed already"
  exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlix-package.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quenlix >/dev/null || dpkg --purge quenlix >/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

cpack -G DEB -B "$WORK/package" --config "$BUILD/CPackConfig.cmake" >"$WORK/cpack.log" 2>&1 || {
  cat "$WORK/cpack.log"
  exit 1
}
cd "$WORK/package"
deb=$(echo quenlix_*.deb)
[ -f "$deb" ] || { echo "no package was made"; exit 1; }

# Dependencies come from the libraries the binaries link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libavformat libcdio libsqlite3 libncursesw; do
  [[ $depends == *"$lib"* ]] || { echo "Depends lacks $lib: $depends"; exit 1; }
done
# No `| grep -q` here: grep would leave early and, with pipefail, the
# writer's broken pipe would fail the test.
contents=$(dpkg-deb -c "$deb")
[[ $contents == *" ./usr/share/doc/quenlix/copyright"* ]] || { echo "no copyright file"; exit 1; }

installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "./$deb" \
  >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; exit 1; }

export QUENLIX_PREFIX="$WORK/prefix" TMPDIR="$WORK/tmp"
unset QUENLIX_PLUGINS LD_LIBRARY_PATH
mkdir -p "$TMPDIR"
cd "$WORK"
ffmpeg -nostdin -loglevel error -f lavfi -i sine=duration=2 -ac 2 a.mp3
plugins=$(/usr/bin/quenlix plugins)
[[ $plugins == *" in /usr/lib/quenlix/plugins,"* ]] || { echo "$plugins"; exit 1; }
/usr/bin/quenlix convert --quiet a.mp3 a.wma
[ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 a.wma)" = wmav2 ] || { echo "a.wma is no WMA"; exit 1; }
[ "$(man -w quenlix-convert)" = /usr/share/man/man1/quenlix-convert.1.gz ]

apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quenlix >/dev/null
installed=0
if [ -e /usr/bin/quenlix ] || [ -e /usr/lib/quenlix ]; then
  echo "files left after the package was removed"
  exit 1
fi
echo "package: installed, converted and removed"
