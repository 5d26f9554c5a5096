#!/usr/bin/env bash
# quenlix plugins (a scan of every plug-in, no media libraries) against
# `ffmpeg -version` (which maps FFmpeg's libraries and prints), in 21 pairs
# side by side, the order swapped in every other pair. Targets: a median
# wall time of at most 10 ms, and at most 0.15 times ffmpeg's.
# Usage: startup.sh BUILD_DIR; run by scripts/bench.sh without arguments.
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUENLIX_PREFIX="$work/prefix" TMPDIR="$work"
quenlix="$build/bin/quenlix"
# The first scan tries each new plug-in in a child and learns FFmpeg's
# encoders once; what is timed is every later scan.
"$quenlix" plugins > /dev/null

python3 - "$quenlix" <<'PY'
import subprocess, sys, time
quenlix = sys.argv[1]
def ms(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - t) * 1000
ours, peer = [], []
for pair in range(21):
    if pair % 2:
        peer.append(ms(["ffmpeg", "-version"])); ours.append(ms([quenlix, "plugins"]))
    else:
        ours.append(ms([quenlix, "plugins"])); peer.append(ms(["ffmpeg", "-version"]))
j = lambda v: ",".join("%.3f" % x for x in v)
print("quenlix plugins: %s ms, ffmpeg -version %s ms" % (j(ours), j(peer)))
print("QXBENCH\tquenlix plugins wall time\tms\t<=10\t%s\t-" % j(ours))
print("QXBENCH\tquenlix plugins vs ffmpeg -version\tms\t<=0.15\t%s\t%s" % (j(ours), j(peer)))
PY
