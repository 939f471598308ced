#!/usr/bin/env bash
# Fleet speed: pexa-fleet scanning 16 NTFS disk images with the local pool at parallel 1, 4 and the core
# count, and through a single-node Slurm on this machine (munged, slurmctld and slurmd started here on
# 127.0.0.1, as the tests start them) at the core count. Prints each wall time with the processor time
# it took, the speed-up over parallel 1, the efficiency (speed-up / parallel; goal at least 0.8 at
# four or more) and Slurm's cost per task: its wall time beyond the local pool's at the same width,
# per task. Each figure is the best of PEXA_BENCH_RUNS runs (2), with a warm page cache.
#
# The images: 16 copies of one 512 MiB NTFS holding some 3,000 files laid out as Windows
# (bench/windows_tree.py) plus 16 installers of 15 MB (executables small enough to be digested, so that
# each scan reads some 280 MB), made by mkntfs and filled in place by
# pexa-bench-ntfs-fill (no mount), once, in CACHE_DIR (default $TMPDIR/pexa-bench-fleet, else
# /var/tmp/pexa-bench-fleet), and kept.
#
# A scan runs threads of its own, so one scan at parallel 1 already keeps more than one core busy:
# the processor time beside each wall time shows how much of the machine each width used. Other work
# on the machine stretches every wall time: compare within one run (its load is printed).
# Usage: bench/fleet_scan.sh [BUILD_DIR] [CACHE_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
cache="${2:-${TMPDIR:-/var/tmp}/pexa-bench-fleet}"
runs="${PEXA_BENCH_RUNS:-2}"
images=16
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target pexa-scan pexa-sigtool pexa-fleet pexa-bench-ntfs-fill >/dev/null
fi
export PATH="$PATH:/usr/sbin:/sbin"
cores=$(nproc)

if [ ! -f "$cache/done-v2" ]; then
  rm -rf "$cache" && mkdir -p "$cache"
  echo "building the images in $cache (once; they are kept)"
  /usr/bin/python3 bench/windows_tree.py "$cache/drive" "$cache/source" 3000
  /usr/bin/python3 - "$cache/drive" <<'PY'
import os, sys
folder = os.path.join(sys.argv[1], "ProgramData", "Package Cache")
os.makedirs(folder, exist_ok=True)
for i in range(16):
    with open(os.path.join(folder, "Setup%d.exe" % i), "wb") as f:
        f.write(b"MZ" + os.urandom(15_000_000 - 2))
PY
  truncate -s 512M "$cache/disk.ntfs"
  mkntfs --force --quiet --fast --label Windows "$cache/disk.ntfs" >/dev/null 2>&1
  fill="$build/bench/pexa-bench-ntfs-fill"
  [ -x "$fill" ] || fill="$build/tests/pexa_test_ntfs_fill"  # a build without the benchmarks has the tests' own
  "$fill" "$cache/disk.ntfs" "$cache/drive"
  find "$cache/drive" -type f | wc -l >"$cache/files"
  du -sb "$cache/drive" | cut -f1 >"$cache/bytes"
  rm -rf "$cache/drive"
  for i in $(seq -w 1 "$images"); do cp --sparse=always "$cache/disk.ntfs" "$cache/disk$i.ntfs"; done
  rm "$cache/disk.ntfs"
  touch "$cache/done-v2"
fi
files=$(cat "$cache/files")
bytes=$(cat "$cache/bytes")

work=$(mktemp -d "${TMPDIR:-/var/tmp}/pexa-bench-XXXXXX")
daemons=()
stop() {
  local i
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    kill "${daemons[$i]}" 2>/dev/null || true
    wait "${daemons[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT
program="$work/program"
mkdir -p "$program"
cp "$build/pexa/vendor.ini" "$program/"
"$build/pexa/pexa-sigtool" --program-dir "$program" build "$cache/source" "$program" >/dev/null
fleet="$build/pexa/pexa-fleet"
list="$work/images.list"
for i in $(seq -w 1 "$images"); do echo "$cache/disk$i.ntfs"; done >"$list"

# A single-node Slurm, as the tests start it: its own key, ports and folders below $work.
slurm=0
startSlurm() {
  local s="$work/slurm" host user port1 port2
  command -v slurmctld >/dev/null && command -v slurmd >/dev/null && command -v munged >/dev/null || return 1
  mkdir -p "$s/munge" "$s/state" "$s/spool"
  chmod 711 "$work" "$s" "$s/munge"
  head -c 1024 /dev/urandom >"$s/munge/munge.key" && chmod 400 "$s/munge/munge.key"
  munged --foreground --force --socket="$s/munge/socket" --key-file="$s/munge/munge.key" \
    --log-file="$s/munge/log" --pid-file="$s/munge/pid" --seed-file="$s/munge/seed" >"$s/munged.out" 2>&1 &
  daemons+=($!)
  host=$(hostname -s) user=$(id -un)
  port1=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  port2=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$s/slurm.conf" <<CONF
ClusterName=pexabench
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port1
SlurmdPort=$port2
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$s/munge/socket
SlurmUser=$user
SlurmdUser=$user
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/slurmctld.log
SlurmdLogFile=$s/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=benchnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cores RealMemory=1000 State=UNKNOWN
PartitionName=bench Nodes=benchnode Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$s/slurm.conf"
  for _ in $(seq 50); do [ -S "$s/munge/socket" ] && break; sleep 0.1; done
  slurmctld -D -f "$SLURM_CONF" >"$s/slurmctld.out" 2>&1 &
  daemons+=($!)
  slurmd -D -N benchnode -f "$SLURM_CONF" >"$s/slurmd.out" 2>&1 &
  daemons+=($!)
  for _ in $(seq 300); do
    [ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ] && return 0
    sleep 0.2
  done
  return 1
}
if startSlurm; then
  slurm=1
else
  echo "a single-node Slurm cannot start here: its row is left out"
fi

# label, engine, parallel: the best wall time of the runs and its processor time (pexa-fleet and every
# scan it waited for; a Slurm run's scans are slurmd's children, so only the wall time is its own).
measure() {
  local label=$1 engine=$2 parallel=$3 best="" bestCpu=0 seconds cpu user system
  for _ in $(seq "$runs"); do
    rm -rf "$work/fleet.jsonl" "$work/fleet.jsonl.tasks"
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S" -o "$work/time" "$fleet" --program-dir "$program" --report "$work/fleet.jsonl" \
      --engine "$engine" --parallel "$parallel" --list "$list" >"$work/out" 2>"$work/err" || true
    seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
    read -r user system < <(tail -n 1 "$work/time")
    cpu=$(echo "$user + $system" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds bestCpu=$cpu; fi
  done
  local clean threats failed
  clean=$(grep -c '^CLEAN' "$work/out" || true)
  threats=$(grep -c '^THREATS' "$work/out" || true)
  failed=$(grep -c '^FAILED' "$work/out" || true)
  echo "$best" >"$work/$label.s"
  local speedup efficiency
  speedup=$(echo "$(cat "$work/local-1.s") / $best" | bc -l)
  efficiency=$(echo "$speedup / $parallel" | bc -l)
  printf '%-10s parallel %3d %8.2f s %8.1f MB/s %8.2f s cpu  speed-up %5.2f  efficiency %4.2f  (%d with threats, %d clean, %d failed)\n' \
    "$label" "$parallel" "$best" "$(echo "$images * $bytes / 1000000 / $best" | bc -l)" "$bestCpu" "$speedup" \
    "$efficiency" "$threats" "$clean" "$failed"
  [ "$failed" = 0 ] || { echo "a task failed:"; grep '^FAILED' "$work/out" | head -n 3; }
}

echo "$images images of $(du -h --apparent-size "$cache/disk01.ntfs" | cut -f1) NTFS, $files files and $bytes bytes in files each; $cores cores; load before: $(uptime | sed 's/.*load average: //')"
"$fleet" --program-dir "$program" --report "$work/fleet.jsonl" --parallel "$cores" --list "$list" >/dev/null 2>&1 || true  # warm the page cache
measure local-1 local 1
widths=(4 "$cores")
[ "$cores" -ge 4 ] || widths=("$cores")
for parallel in "${widths[@]}"; do
  [ "$parallel" -gt 1 ] || continue
  measure "local-$parallel" local "$parallel"
done
if [ "$slurm" = 1 ]; then
  measure slurm slurm "$cores"
  echo "Slurm's cost per task: $(echo "($(cat "$work/slurm.s") - $(cat "$work/local-$cores.s")) / $images" | bc -l | xargs printf '%.3f') s beyond the local pool at parallel $cores"
fi
echo "goal: efficiency at least 0.8 at four or more cores; load after: $(uptime | sed 's/.*load average: //')"
