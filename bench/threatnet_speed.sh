#!/usr/bin/env bash
# Threat Net speed: pexa-threatnet over 200 processes that each map 50 modules of the Windows drive
# (10,000 distinct unknown 8 KiB files) and over a drivers tree of 5,000 such files, each pass timed on
# its own, beside a plain md5sum of the same files measured in the same run, next to it (other work on
# the machine moves both alike). The goal: each pass costs at most 1.2 times md5sum per file. Runs as
# root (to read every process's modules).
# Usage: bench/threatnet_speed.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target pexa-threatnet pexa-sigtool pexa-bench-map-files >/dev/null
fi
mapper="$build/bench/pexa-bench-map-files"
[ -x "$mapper" ] || mapper="$build/tests/pexa_test_map_files"
[ -x "$mapper" ] || { echo "threatnet_speed: build pexa-bench-map-files (or the tests) first" >&2; exit 1; }

processes=200 modules=50 drivers=5000
work=$(mktemp -d /var/tmp/pexa-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
program="$work/program" drive="$work/drive"
mkdir -p "$program/dosdevices" "$work/source" "$drive/Users/Bench/AppData/Local/Temp" \
  "$drive/Windows/system32/drivers" "$drive/Program Files/Apps"
cp "$build/pexa/vendor.ini" "$program/"
ln -s "$drive" "$program/dosdevices/c:"
"$build/pexa/pexa-sigtool" --program-dir "$program" build "$work/source" "$program" >/dev/null

/usr/bin/python3 - "$drive" "$processes" "$modules" "$drivers" <<'PY'
import os, sys
drive, processes, modules, drivers = sys.argv[1], *map(int, sys.argv[2:])
def lay(path, i):
    with open(path, "wb") as f:
        f.write(b"MZ %d " % i + bytes(8192 - 16) + b"%08d" % i)
for p in range(processes):
    folder = "%s/Program Files/Apps/p%03d" % (drive, p)
    os.makedirs(folder)
    for m in range(modules):
        lay("%s/m%02d.dll" % (folder, m), p * modules + m)
for d in range(drivers):
    folder = "%s/Windows/system32/drivers/d%02d" % (drive, d // 100)
    os.makedirs(folder, exist_ok=True)
    lay("%s/x%04d.sys" % (folder, d), 10**7 + d)
PY

best() {  # command...: the best wall time of three runs, in seconds
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e" -o "$work/time" "$@" >"$work/out" 2>/dev/null || true
    local t; t=$(tail -n 1 "$work/time")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
run=(env -u PEXA_DOSDEVICES "$build/pexa/pexa-threatnet" --program-dir "$program")
moduleFiles="$drive/Program Files/Apps"
driversDir="$drive/Windows/system32/drivers"

# The drivers tree out of the way: only the process pass has work (beside the machine's own processes).
mv "$driversDir" "$work/drivers-aside"
base=$(best "${run[@]}")
# The helpers keep their mappings while their standard input stays open: a FIFO this script holds.
mkfifo "$work/hold"
exec 3<>"$work/hold"
for p in $(seq -f %03g 0 $((processes - 1))); do
  "$mapper" "$moduleFiles/p$p"/*.dll <&3 >>"$work/mapped" &
  pids+=($!)
done
until [ "$(wc -l <"$work/mapped" 2>/dev/null || echo 0)" -ge "$processes" ]; do sleep 0.1; done
withModules=$(best "${run[@]}")
listedModules=$(wc -l <"$work/out")
md5Modules=$(best sh -c "find '$moduleFiles' -type f -print0 | xargs -0 md5sum")
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
pids=()
mv "$work/drivers-aside" "$driversDir"
withDrivers=$(best "${run[@]}")
listedDrivers=$(wc -l <"$work/out")
md5Drivers=$(best sh -c "find '$driversDir' -type f -print0 | xargs -0 md5sum")

count=$((processes * modules))
goal=1.2
per() { echo "($1) * 1000000 / $2" | bc -l; }
# The pass against its peer: the ratio, and whether it keeps to the goal.
against() {
  local ratio; ratio=$(echo "($1) / $2" | bc -l)
  printf '%5.2fx md5sum (goal <= %.1fx: %s)' "$ratio" "$goal" \
    "$([ "$(echo "$ratio <= $goal" | bc -l)" = 1 ] && echo met || echo MISSED)"
}
printf 'modules: %d processes x %d = %d listed %d; drivers files: %d listed %d (best of 3, warm cache)\n' \
  "$processes" "$modules" "$count" "$listedModules" "$drivers" "$listedDrivers"
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'run with nothing to find     %7.2f s\n' "$base"
printf 'process pass                 %7.2f s  %6.1f us/module  %s\n' "$(echo "$withModules - $base" | bc -l)" \
  "$(per "$withModules - $base" "$count")" "$(against "$withModules - $base" "$md5Modules")"
printf 'md5sum of the modules (peer) %7.2f s  %6.1f us/file\n' "$md5Modules" "$(per "$md5Modules" "$count")"
printf 'drivers pass                 %7.2f s  %6.1f us/file    %s\n' "$(echo "$withDrivers - $base" | bc -l)" \
  "$(per "$withDrivers - $base" "$drivers")" "$(against "$withDrivers - $base" "$md5Drivers")"
printf 'md5sum of the drivers (peer) %7.2f s  %6.1f us/file\n' "$md5Drivers" "$(per "$md5Drivers" "$drivers")"
