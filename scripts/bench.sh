#!/usr/bin/env bash
# Runs every benchmark of a build (programs <build>/bench/*_bench), shows what
# they print, and ends with one table of every measurement against its target.
# Exits non-zero when a target is missed or a benchmark fails to run.
#
# A benchmark reports a measurement as one line on its output:
#   QXBENCH <tab> name <tab> unit <tab> target <tab> ours <tab> peer
# target is "<=N" or ">=N"; ours and peer are comma-separated samples, peer
# "-" for a measurement without a peer. With a peer, sample i of each is one
# pair run side by side; the ratio is the median of the pairs' ratios and is
# what the target bounds. Without one, the median of the samples is.
set -uo pipefail
BUILD=${1:-build}
status=0
found=0
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] || continue
  found=1
  name=$(basename "$b" _bench)
  echo "== $name"
  out=$(mktemp)
  "$b" > "$out"
  rc=$?
  grep -v '^QXBENCH	' "$out"
  grep '^QXBENCH	' "$out" >> "$rows"
  if [ "$rc" -ne 0 ]; then
    printf 'QXBENCH\t%s: did not finish (exit %d)\t-\t-\t-\t-\n' "$name" "$rc" >> "$rows"
    status=1
  fi
  rm -f "$out"
done
[ "$found" -eq 1 ] || { echo "no benchmarks in $BUILD/bench" >&2; exit 1; }

echo
awk -F '\t' '
function median(a, n,   i, j, t) {
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function fmt(v,   a) { a = v < 0 ? -v : v; return a >= 1000 || v == int(v) ? sprintf("%.0f", v) : a >= 10 ? sprintf("%.1f", v) : sprintf("%.3f", v) }
BEGIN {
  printf "%-58s %12s %12s %7s %13s %9s  %s\n", "benchmark", "ours", "peer", "ratio", "ratio spread", "target", "result"
  failed = 0
}
{
  if ($3 == "-") {
    printf "%-58s %12s %12s %7s %13s %9s  %s\n", $2, "-", "-", "-", "-", "-", "FAIL"
    failed = 1
    next
  }
  n = split($5, ours, ",")
  unit = $3 == "" ? "" : " " $3
  op = substr($4, 1, 2); target = substr($4, 3) + 0
  if ($6 != "-") {
    m = split($6, peer, ",")
    if (m != n) { printf "%-58s  %d samples against %d peer samples\n", $2, n, m; failed = 1; next }
    for (i = 1; i <= n; i++) { r[i] = peer[i] > 0 ? ours[i] / peer[i] : 1e9; o[i] = ours[i]; p[i] = peer[i] }
    lo = 1e18; hi = -1e18
    for (i = 1; i <= n; i++) { if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
    value = median(r, n)
    printf "%-58s %12s %12s %7.2f %13s %9s  ", $2 " (" n " pairs)", fmt(median(o, n)) unit, fmt(median(p, n)) unit,
      value, sprintf("%.2f-%.2f", lo, hi), $4 "x"
  } else {
    for (i = 1; i <= n; i++) o[i] = ours[i]
    value = median(o, n)
    printf "%-58s %12s %12s %7s %13s %9s  ", $2 (n > 1 ? " (" n " runs)" : ""), fmt(value) unit, "-", "-", "-", $4
  }
  ok = op == "<=" ? value <= target : value >= target
  print ok ? "pass" : "FAIL"
  if (!ok) failed = 1
}
END { exit failed }' "$rows" || status=1
exit $status
