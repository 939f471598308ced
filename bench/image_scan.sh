#!/usr/bin/env bash
# Image scan speed: pexa-scan reading an NTFS disk image in place (--image), beside the same image
# mounted read-only through ntfs-3g and scanned as a drive (--drive C=MOUNT --target 'C:\'), and
# beside reading the whole image file once (`cat IMAGE >/dev/null`), all in one run: with a warm page
# cache, and with a cold one where this user may drop the caches. Each figure is the best of
# PEXA_BENCH_RUNS runs (2), with its processor time and peak memory (GNU time; for the mounted route
# the scanner's, the ntfs-3g process besides).
#
# The image: 6 GiB of NTFS holding 75,000 files laid out as Windows (bench/windows_tree.py: folders
# like Windows\System32 and Program Files, a third of them executables, 100 B to 50 MB, log-normal)
# plus 34 packages of 100 MB (installers among them), some 4.3 GB in files. Made by mkntfs and filled
# in place by pexa-bench-ntfs-fill (libntfs-3g, no mount), the files' data written in a shuffled
# order (as on a disk in use, the data does not lie in the order of the names), once, in CACHE_DIR
# (default $TMPDIR/pexa-bench-image, else /var/tmp/pexa-bench-image), and kept.
#
# Other work on the machine stretches every wall time: compare within one run (its load is printed).
# Goals: cold at most 0.4x the ntfs-3g route, warm at most 0.5x, peak memory at most 256 MB.
# Usage: bench/image_scan.sh [BUILD_DIR] [CACHE_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
cache="${2:-${TMPDIR:-/var/tmp}/pexa-bench-image}"
runs="${PEXA_BENCH_RUNS:-2}"
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target pexa-scan pexa-sigtool pexa-bench-ntfs-fill >/dev/null
fi
export PATH="$PATH:/usr/sbin:/sbin"

image="$cache/windows.ntfs"
layout="75,000 files and 34 packages, data scattered"  # a cache of another layout is built again
if [ "$(cat "$cache/done" 2>/dev/null)" != "$layout" ]; then
  rm -rf "$cache" && mkdir -p "$cache"
  echo "building the image in $cache (once; it is kept)"
  /usr/bin/python3 bench/windows_tree.py "$cache/drive" "$cache/source" 75000
  # Packages of 100 MB: Windows Update's downloads and installers kept by Package Cache.
  /usr/bin/python3 - "$cache/drive" <<'PY'
import os, sys
drive = sys.argv[1]
for i in range(34):
    installer = i < 20
    folder = os.path.join(drive, *(["ProgramData", "Package Cache", "{%08d}" % i] if installer
                                   else ["Windows", "SoftwareDistribution", "Download"]))
    os.makedirs(folder, exist_ok=True)
    name = "Setup.exe" if installer else "package%02d.cab" % i
    with open(os.path.join(folder, name), "wb") as f:
        f.write((b"MZ" if installer else b"MSCF") + os.urandom(100_000_000 - 4) + b"\0\0")
PY
  truncate -s 6G "$image"
  mkntfs --force --quiet --fast --label Windows "$image" >/dev/null 2>&1
  fill="$build/bench/pexa-bench-ntfs-fill"
  [ -x "$fill" ] || fill="$build/tests/pexa_test_ntfs_fill"  # a build without the benchmarks has the tests' own
  "$fill" --scatter "$image" "$cache/drive"
  find "$cache/drive" -type f | wc -l >"$cache/files"
  du -sb "$cache/drive" | cut -f1 >"$cache/bytes"
  rm -rf "$cache/drive"
  echo "$layout" >"$cache/done"
fi
files=$(cat "$cache/files")
bytes=$(cat "$cache/bytes")

work=$(mktemp -d "${TMPDIR:-/var/tmp}/pexa-bench-XXXXXX")
mount="$work/mount"
mounted=0
unmount() { [ "$mounted" = 0 ] || { umount "$mount" 2>/dev/null || fusermount -u "$mount"; mounted=0; }; }
trap 'unmount; rm -rf "$work"' EXIT
program="$work/program"
mkdir -p "$program" "$mount"
cp "$build/pexa/vendor.ini" "$program/"
"$build/pexa/pexa-sigtool" --program-dir "$program" build "$cache/source" "$program" >/dev/null
scan="$build/pexa/pexa-scan"

haveImage=1
# A pexa-scan without the option answers it with its usage.
if "$scan" --program-dir "$program" --image "$work/none" --target 'C:\' 2>&1 | grep -q '^usage:'; then
  haveImage=0
  echo "pexa-scan has no --image here (not built into $scan yet): its rows are left out"
fi
haveMount=1
mountIt() { ntfs-3g -o ro "$image" "$mount" 2>"$work/mount.err" && mounted=1; }
if ! mountIt; then
  haveMount=0
  echo "ntfs-3g cannot mount here ($(head -n 1 "$work/mount.err")): the mounted route is left out"
fi
cold=0
if sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then cold=1; fi

# mode (warm|cold), label, command...: the best wall time of the runs, its processor time and peak
# memory; the scan's findings (lines naming a bench threat) to show each route found the same.
measure() {
  local mode=$1 label=$2; shift 2
  local best="" bestKib=0 bestCpu=0 seconds kib cpu user system
  [ "$mode" = warm ] && { "$@" >/dev/null 2>&1 || true; }  # warm the page cache
  for _ in $(seq "$runs"); do
    if [ "$mode" = cold ]; then
      # A fresh mount too: ntfs-3g keeps no more than the kernel does.
      [ "$label" != ntfs-3g ] || { unmount; mountIt; }
      sync && echo 3 >/proc/sys/vm/drop_caches
    fi
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%M %U %S" -o "$work/time" "$@" >"$work/out" 2>&1 || true
    seconds=$(echo "$EPOCHREALTIME - $start" | bc -l)
    read -r kib user system < <(tail -n 1 "$work/time")  # a failing exit adds a line before it
    cpu=$(echo "$user + $system" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds bestKib=$kib bestCpu=$cpu; fi
  done
  local found="-"
  [ "$label" = cat ] || found=$(grep -c 'Bench\.Threat' "$work/out" || true)
  local daemon="" pid
  if [ "$label" = ntfs-3g ]; then
    pid=$(pgrep -n -f "ntfs-3g -o ro $image" || true)
    [ -z "$pid" ] || daemon=" (ntfs-3g's own peak: $(awk '/VmHWM/ {print $2}' "/proc/$pid/status") KiB)"
  fi
  printf '%-5s %-10s %8.3f s %8.1f MB/s %8d KiB peak %8.2f s cpu %6s found%s\n' "$mode" "$label" "$best" \
    "$(echo "$bytes / 1000000 / $best" | bc -l)" "$bestKib" "$bestCpu" "$found" "$daemon"
  echo "$best" >"$work/$mode-$label.s"
  echo "$bestKib" >"$work/$mode-$label.kib"
}
ratio() { echo "$(cat "$work/$1.s") / $(cat "$work/$2.s")" | bc -l; }

echo "image: $(du -h --apparent-size "$image" | cut -f1) NTFS, $files files, $bytes bytes in files; load before: $(uptime | sed 's/.*load average: //')"
modes=warm
[ "$cold" = 1 ] && modes="warm cold" || echo "(cold runs left out: this user cannot drop the page cache; run as root)"
printf '%-5s %-10s %10s %13s %17s %12s %6s\n' mode route "wall time" "files' bytes" "peak memory" "processor" "found"
for mode in $modes; do
  [ "$haveImage" = 0 ] || measure "$mode" image env -u PEXA_DOSDEVICES "$scan" --program-dir "$program" --image "$image" --target 'C:\'
  [ "$haveMount" = 0 ] || measure "$mode" ntfs-3g env -u PEXA_DOSDEVICES "$scan" --program-dir "$program" --drive "C=$mount" --target 'C:\'
  measure "$mode" cat cat "$image"
done
echo "load after: $(uptime | sed 's/.*load average: //')"
for mode in $modes; do
  goal=0.5
  [ "$mode" = cold ] && goal=0.4
  if [ "$haveImage" = 1 ] && [ "$haveMount" = 1 ]; then
    printf '%s: --image vs the ntfs-3g route: %.2fx the time (goal: at most %sx)\n' "$mode" \
      "$(ratio "$mode-image" "$mode-ntfs-3g")" "$goal"
  fi
  [ "$haveImage" = 0 ] || printf '%s: --image vs reading the image once: %.2fx the time; peak memory %d MB (goal: at most 256 MB)\n' \
    "$mode" "$(ratio "$mode-image" "$mode-cat")" "$(( $(cat "$work/$mode-image.kib") / 1024 ))"
done
