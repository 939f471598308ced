#!/usr/bin/env bash
# Scan speed: pexa-scan over a generated tree of 20,000 files, beside `find | xargs md5sum` and
# `clamscan -r` with the same digests as a .hdb database, all in one run with a warm page cache.
# Usage: bench/scan_speed.sh [BUILD_DIR]   (default build/release; configured with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target pexa-scan pexa-sigtool >/dev/null
fi
command -v clamscan >/dev/null || apt-get install -y -o DPkg::Lock::Timeout=600 clamav >/dev/null

work=$(mktemp -d /var/tmp/pexa-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
program="$work/program"
mkdir -p "$program" "$work/source" "$work/drive"
cp "$build/pexa/vendor.ini" "$program/"
mkdir -p "$program/dosdevices" && ln -s "$work/drive" "$program/dosdevices/c:"

# The tree: 20,000 files of 1-16 KiB in 200 folders, a third of them executables, plus a few files of
# several MB and one of exactly 20,000,000 bytes (never read by the scanner).
/usr/bin/python3 - "$work/drive/Data" "$work/source" <<'PY'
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
"$build/pexa/pexa-sigtool" --program-dir "$program" build "$work/source" "$program" >/dev/null

files=$(find "$work/drive/Data" -type f | wc -l)
bytes=$(du -sb "$work/drive/Data" | cut -f1)
measure() {  # label, command...: wall seconds and peak memory
  local label=$1; shift
  "$@" >/dev/null 2>&1 || true  # warm the page cache
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
  read -r seconds kib < <(tail -n 1 "$work/time")  # a failing exit adds a line before it
  printf '%-10s %8.2f s %8.0f files/s %8.1f MB/s %8d KiB peak\n' "$label" "$seconds" \
    "$(echo "$files / $seconds" | bc -l)" "$(echo "$bytes / 1000000 / $seconds" | bc -l)" "$kib"
  echo "$seconds" >"$work/$label.s"
}
echo "tree: $files files, $bytes bytes"
measure pexa-scan env -u PEXA_DOSDEVICES "$build/pexa/pexa-scan" --program-dir "$program" --target 'C:\Data'
measure md5sum sh -c "find '$work/drive/Data' -type f -print0 | xargs -0 md5sum"
measure clamscan clamscan --no-summary -r -d "$work/source/bench.hdb" "$work/drive/Data"
pexa=$(cat "$work/pexa-scan.s"); md5=$(cat "$work/md5sum.s"); clam=$(cat "$work/clamscan.s")
printf 'pexa-scan vs md5sum: %.2fx the time (goal: at most 1.3x)\n' "$(echo "$pexa / $md5" | bc -l)"
printf 'clamscan vs pexa-scan: %.1fx slower (goal: at least 10x)\n' "$(echo "$clam / $pexa" | bc -l)"
