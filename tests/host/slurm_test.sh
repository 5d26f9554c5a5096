#!/usr/bin/env bash
# A batch spread over a Slurm job array, for real: a one-node cluster on this
# machine (munged, slurmctld and slurmd with a slurm.conf, key, state and
# spool of their own in a temporary folder, on free ports), a folder tree of
# MP3s made with ffmpeg, `sbatch --array=1-4` running
# `quenlix convert --to wav -r -n -o OUT IN --shard $SLURM_ARRAY_TASK_ID/4`,
# then a check that every file was converted exactly once. Every wait is
# bounded and the daemons are stopped whatever happens. Run as root
# (`make cluster-test`); exit 77 (skipped) without root or without Slurm.
set -euo pipefail
trap 'echo "slurm test: line $LINENO failed: $BASH_COMMAND" >&2' ERR
BUILD=$(cd "$1" && pwd)
QUENLIX="$BUILD/bin/quenlix"

for tool in munged slurmctld slurmd sbatch squeue scontrol python3 ffmpeg; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool (make cluster-test installs it)"; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "skipped: the daemons run as root"; exit 77; }
[ -x "$QUENLIX" ] || { echo "no $QUENLIX: build first" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlix-slurm.XXXXXX")
chmod 755 "$WORK"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
# What went wrong is in the daemons' logs.
fail() {
  echo "slurm test: $*" >&2
  for log in "$WORK"/*.log; do echo "== $log" >&2; tail -n 20 "$log" >&2 || true; done
  exit 1
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# munge: a key and a socket of our own.
mkdir -p "$WORK/munge"
chmod 711 "$WORK/munge"
dd if=/dev/urandom of="$WORK/munge/munge.key" bs=1 count=1024 status=none
chmod 400 "$WORK/munge/munge.key"
munged --foreground --force --key-file="$WORK/munge/munge.key" --socket="$WORK/munge/socket" \
  --pid-file="$WORK/munge/munged.pid" --seed-file="$WORK/munge/seed" --log-file="$WORK/munged.log" \
  > "$WORK/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$WORK/munge/socket" ] && break; sleep 0.1; done
[ -S "$WORK/munge/socket" ] || fail "munged did not start"

mkdir -p "$WORK/state" "$WORK/spool"
cat > "$WORK/slurm.conf" <<EOF
ClusterName=quenlix
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$WORK/munge/socket
StateSaveLocation=$WORK/state
SlurmdSpoolDir=$WORK/spool
SlurmctldPidFile=$WORK/slurmctld.pid
SlurmdPidFile=$WORK/slurmd.pid
SlurmctldLogFile=$WORK/slurmctld.log
SlurmdLogFile=$WORK/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
ReturnToService=2
MpiDefault=none
NodeName=qxnode NodeHostname=$(hostname) NodeAddr=127.0.0.1 CPUs=4 RealMemory=1000 State=UNKNOWN
PartitionName=batch Nodes=qxnode Default=YES MaxTime=10 State=UP
EOF
export SLURM_CONF="$WORK/slurm.conf"
slurmctld -D -i -f "$SLURM_CONF" > "$WORK/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N qxnode -f "$SLURM_CONF" > "$WORK/slurmd.out" 2>&1 &
pids+=($!)
up=0
for _ in $(seq 300); do
  if timeout 5 sinfo -h -n qxnode -o '%t' 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then up=1; break; fi
  sleep 0.1
done
[ "$up" = 1 ] || fail "the node did not come up: $(timeout 5 sinfo 2>&1 || true)"

# A tree of short MP3s, one name in it with a space.
mkdir -p "$WORK/in/a/b" "$WORK/in/c"
files=(in/one.mp3 "in/a/two words.mp3" in/a/three.mp3 in/a/b/four.mp3 in/a/b/five.mp3 in/c/six.mp3 in/c/seven.mp3)
for f in "${files[@]}"; do
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -ac 2 "$WORK/$f"
done

cat > "$WORK/job.sh" <<EOF
#!/usr/bin/env bash
exec "$QUENLIX" convert --json --to wav -r -n -o "$WORK/out" "$WORK/in" --shard "\$SLURM_ARRAY_TASK_ID/4"
EOF
chmod +x "$WORK/job.sh"
export QUENLIX_PREFIX="$WORK/prefix"
job=$(timeout 30 sbatch --parsable --array=1-4 --chdir="$WORK" --output="$WORK/shard-%a.json" \
  --error="$WORK/shard-%a.err" "$WORK/job.sh") || fail "sbatch refused the array"
job=${job%%;*}
done=0
for _ in $(seq 1200); do
  if [ -z "$(timeout 5 squeue -h -j "$job" 2>/dev/null)" ]; then done=1; break; fi
  sleep 0.1
done
[ "$done" = 1 ] || fail "the array $job did not end within two minutes"

# Each task ran and ended well.
for k in 1 2 3 4; do
  [ -s "$WORK/shard-$k.json" ] || fail "task $k wrote nothing: $(cat "$WORK/shard-$k.err" 2>/dev/null)"
  grep -q '"event":"summary","status":0' "$WORK/shard-$k.json" || fail "task $k: $(cat "$WORK/shard-$k.err")"
done
# Every source converted by exactly one task, into its mirrored WAV.
python3 - "$WORK" "${files[@]}" <<'EOF'
import json, os, sys
work, files = sys.argv[1], sys.argv[2:]
count = {}
for k in range(1, 5):
    with open(os.path.join(work, "shard-%d.json" % k)) as f:
        for line in f:
            event = json.loads(line)
            if event["event"] == "result" and event["outcome"] == "converted":
                count[event["source"]] = count.get(event["source"], 0) + 1
want = {os.path.join(work, f): 1 for f in files}
if count != want:
    sys.exit("converted %s, wanted each of %s once" % (count, sorted(want)))
for f in files:
    out = os.path.join(work, "out", os.path.relpath(os.path.join(work, f), os.path.join(work, "in")))
    out = os.path.splitext(out)[0] + ".wav"
    with open(out, "rb") as w:
        if w.read(4) != b"RIFF":
            sys.exit("%s is no WAV" % out)
EOF
echo "slurm test: ${#files[@]} files over a 4-task job array, each converted once"
