#!/usr/bin/env bash
# Scan speed: pexa-scan over a tree, beside the floor of its job (pexa-bench-scan-floor: every thread
# walks from a shared folder stack, each file read once and stated only when it must be, 16 threads),
# the older reference (pexa-bench-scan-reference: one walking thread, a queue, cores + 1 readers),
# `find | xargs md5sum` and `clamscan -r`
# with the same digests as a .hdb database, all in one run: with a warm page cache, and with a cold one
# where this user may drop the caches. Each figure is the best of PEXA_BENCH_RUNS runs (3).
#   small  20,000 files of 1-16 KiB, a third executables (made afresh in a temporary folder)
#   large  200,000 files shaped like a Windows installation, 100 B to 50 MB, log-normal (bench/windows_tree.py),
#          made once in PEXA_BENCH_TREE (default /var/tmp/pexa-bench-tree200k) and kept
#   usr    /usr mapped as a drive: the walk dominates, few executables; md5sum and clamscan are left out
#   big    2,000 executables of 5 MB in 20 folders: digesting dominates. Beside the floor the peer is
#          two md5sum at once (`xargs -P2 md5sum`), warm only; made once in PEXA_BENCH_BIG (default
#          /var/tmp/pexa-bench-big2000) and kept
# PEXA_BENCH_PEERS chooses the peers besides the reference (default "md5sum clamscan").
# Other work on the machine stretches every wall time: compare within one run (its load is printed), and
# beside the processor time each takes, which the load stretches less. The scan's threads run at a
# lowered priority, so on a busy machine its wall time suffers more than its peers'.
# Usage: bench/scan_speed.sh [BUILD_DIR] [small|large|usr|big]   (default build/release, small)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
tree="${2:-small}"
runs="${PEXA_BENCH_RUNS:-3}"
peers="${PEXA_BENCH_PEERS:-md5sum clamscan}"
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target pexa-scan pexa-sigtool pexa-bench-scan-reference \
    pexa-bench-scan-floor >/dev/null
fi
command -v clamscan >/dev/null || apt-get install -y -o DPkg::Lock::Timeout=600 clamav >/dev/null

work=$(mktemp -d /var/tmp/pexa-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
program="$work/program"
mkdir -p "$program" "$work/source" "$work/drive"
cp "$build/pexa/vendor.ini" "$program/"
mkdir -p "$program/dosdevices" && ln -s "$work/drive" "$program/dosdevices/c:"

case "$tree" in
small)
  root="$work/drive/Data"
  target='C:\Data'
  # 20,000 files of 1-16 KiB in 200 folders, a third of them executables, plus a few files of several
  # MB and one of exactly 20,000,000 bytes (never read by the scanner).
  /usr/bin/python3 - "$root" "$work/source" <<'PY'
import hashlib, os, random, sys
root, source = sys.argv[1], sys.argv[2]
random.seed(7)
threats = []
for i in range(20000):
    folder = os.path.join(root, "d%03d" % (i % 200))
    os.makedirs(folder, exist_ok=True)
    body = os.urandom(random.randint(1024, 16384))
    if i % 3 == 0:
        body = b"MZ" + body[2:]
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(body)
    if i % 3 == 0 and i % 300 == 0:
        threats.append((hashlib.md5(body).hexdigest().upper(), len(body)))
for i, size in enumerate([3_000_000, 5_000_000, 8_000_000, 20_000_000]):
    with open(os.path.join(root, "big%d.bin" % i), "wb") as f:
        f.write(b"MZ" + os.urandom(size - 2))
with open(os.path.join(source, "threats.txt"), "w") as f:
    for n, (digest, size) in enumerate(threats):
        f.write("%s,Bench.Threat.%d\n" % (digest, n))
with open(os.path.join(source, "bench.hdb"), "w") as f:
    for n, (digest, size) in enumerate(threats):
        f.write("%s:%d:Bench.Threat.%d\n" % (digest.lower(), size, n))
PY
  ;;
large)
  kept="${PEXA_BENCH_TREE:-/var/tmp/pexa-bench-tree200k}"
  [ -f "$kept/source/bench.hdb" ] || /usr/bin/python3 bench/windows_tree.py "$kept/drive" "$kept/source"
  rmdir "$work/drive" "$work/source" && ln -s "$kept/drive" "$work/drive" && ln -s "$kept/source" "$work/source"
  root="$work/drive/"
  target='C:\'
  ;;
big)
  kept="${PEXA_BENCH_BIG:-/var/tmp/pexa-bench-big2000}"
  if [ ! -f "$kept/source/threats.txt" ]; then
    # Each file its own random 5,000,000 bytes behind "MZ"; one in a hundred is a threat.
    /usr/bin/python3 - "$kept/drive/Big" "$kept/source" <<'PY'
import hashlib, os, sys
root, source = sys.argv[1], sys.argv[2]
os.makedirs(source, exist_ok=True)
threats = []
for i in range(2000):
    folder = os.path.join(root, "d%02d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    body = b"MZ" + os.urandom(5_000_000 - 2)
    with open(os.path.join(folder, "f%04d.exe" % i), "wb") as f:
        f.write(body)
    if i % 100 == 0:
        threats.append(hashlib.md5(body).hexdigest().upper())
with open(os.path.join(source, "threats.txt"), "w") as f:
    for n, digest in enumerate(threats):
        f.write("%s,Bench.Threat.%d\n" % (digest, n))
PY
  fi
  rmdir "$work/drive" "$work/source" && ln -s "$kept/drive" "$work/drive" && ln -s "$kept/source" "$work/source"
  root="$work/drive/Big"
  target='C:\Big'
  peers="md5sum-P2"
  ;;
usr)
  rmdir "$work/drive" && ln -s /usr "$work/drive"
  root=/usr
  target='C:\'
  peers=""
  : >"$work/source/threats.txt"
  ;;
*)
  echo "unknown tree: $tree" >&2
  exit 2
  ;;
esac
"$build/pexa/pexa-sigtool" --program-dir "$program" build "$work/source" "$program" >/dev/null

files=$(find "$root" -type f | wc -l)
bytes=$(du -sb "$root" | cut -f1)
reference="$build/bench/pexa-bench-scan-reference"
floor="$build/bench/pexa-bench-scan-floor"
cold=0
[ "$tree" = big ] && cold=skip  # ten gigabytes read cold three times over says only what the disk does
if [ "$cold" = 0 ] && sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then cold=1; fi
measure() {  # mode (warm|cold), label, command...: best wall seconds of three runs, its processor time and peak memory
  local mode=$1 label=$2; shift 2
  local best="" bestKib=0 bestCpu=0 seconds kib cpu
  [ "$mode" = warm ] && { "$@" >/dev/null 2>&1 || true; }  # warm the page cache
  for _ in $(seq "$runs"); do
    [ "$mode" = cold ] && sync && echo 3 >/proc/sys/vm/drop_caches
    # The wall time to the microsecond (GNU time gives hundredths, too coarse for a tenth of a second);
    # the peak memory and the processor time (user and system, all threads) from GNU time.
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%M %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true
    seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
    read -r kib user system < <(tail -n 1 "$work/time")  # a failing exit adds a line before it
    cpu=$(echo "$user + $system" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds bestKib=$kib bestCpu=$cpu; fi
  done
  printf '%-5s %-10s %8.3f s %8.0f files/s %8.1f MB/s %8d KiB peak %8.2f s cpu\n' "$mode" "$label" "$best" \
    "$(echo "$files / $best" | bc -l)" "$(echo "$bytes / 1000000 / $best" | bc -l)" "$bestKib" "$bestCpu"
  echo "$best" >"$work/$mode-$label.s"
  echo "$bestCpu" >"$work/$mode-$label.cpu"
}
ratio() { echo "$(cat "$work/$1.s") / $(cat "$work/$2.s")" | bc -l; }
cpuRatio() { echo "$(cat "$work/$1.cpu") / $(cat "$work/$2.cpu")" | bc -l; }
echo "tree: $files files, $bytes bytes; load before: $(uptime | sed 's/.*load average: //')"
modes=warm
[ "$cold" = 1 ] && modes="warm cold" || echo "(cold runs skipped: the page cache cannot be dropped here, or the tree is big)"
for mode in $modes; do
  measure "$mode" pexa-scan env -u PEXA_DOSDEVICES "$build/pexa/pexa-scan" --program-dir "$program" --target "$target"
  measure "$mode" floor "$floor" "$root" 16
  [ "$tree" = big ] || measure "$mode" reference "$reference" "$root"
  for peer in $peers; do
    case "$peer" in
    md5sum) measure "$mode" md5sum sh -c "find '$root' -type f -print0 | xargs -0 md5sum" ;;
    md5sum-P2) measure "$mode" md5sum-P2 sh -c "find '$root' -type f -print0 | xargs -0 -P2 -n 50 md5sum" ;;
    clamscan) measure "$mode" clamscan clamscan --no-summary -r -d "$work/source/bench.hdb" "$root" ;;
    esac
  done
done
echo "load after: $(uptime | sed 's/.*load average: //')"
for mode in $modes; do
  goal=1.1
  [ "$mode" = cold ] && goal=1.2
  [ "$tree" = big ] && goal=0.5  # digesting in lanes: half the time of the floor's one file per thread
  printf '%s: pexa-scan vs floor: %.2fx the time (goal: at most %sx), %.2fx the processor time\n' "$mode" \
    "$(ratio "$mode-pexa-scan" "$mode-floor")" "$goal" "$(cpuRatio "$mode-pexa-scan" "$mode-floor")"
  [ "$tree" = big ] || printf '%s: pexa-scan vs reference: %.2fx the time\n' "$mode" "$(ratio "$mode-pexa-scan" "$mode-reference")"
  for peer in $peers; do
    case "$peer" in
    md5sum) printf '%s: pexa-scan vs md5sum: %.2fx the time (goal: at most 1.3x)\n' "$mode" "$(ratio "$mode-pexa-scan" "$mode-md5sum")" ;;
    md5sum-P2) printf '%s: pexa-scan vs md5sum -P2: %.2fx the time (goal: at most 0.5x), %.2fx the processor time\n' "$mode" \
      "$(ratio "$mode-pexa-scan" "$mode-md5sum-P2")" "$(cpuRatio "$mode-pexa-scan" "$mode-md5sum-P2")" ;;
    clamscan) printf '%s: clamscan vs pexa-scan: %.1fx slower (goal: at least 10x)\n' "$mode" "$(ratio "$mode-clamscan" "$mode-pexa-scan")" ;;
    esac
  done
done
