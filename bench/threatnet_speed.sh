#!/usr/bin/env bash
# Threat Net speed: pexa-threatnet over 200 processes that each map 50 modules of the Windows drive
# (10,000 distinct unknown 8 KiB files) and over a drivers tree of 5,000 such files, each pass timed on
# its own, beside a plain md5sum of the same files measured in the same run, next to it. The goal: each
# pass costs at most 1.2 times md5sum per file. The goal is judged on processor time (user + system,
# of the command and all it started), which other work on a shared machine moves far less than the
# wall time printed beside it. Runs as root (to read every process's modules).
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

best() {  # command...: the best wall time and the best processor time of three runs, in seconds
  local wall="" cpu="" elapsed user system used
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >"$work/out" 2>/dev/null || true
    read -r elapsed user system < <(tail -n 1 "$work/time")
    used=$(echo "$user + $system" | bc -l)
    if [ -z "$wall" ] || [ "$(echo "$elapsed < $wall" | bc -l)" = 1 ]; then wall=$elapsed; fi
    if [ -z "$cpu" ] || [ "$(echo "$used < $cpu" | bc -l)" = 1 ]; then cpu=$used; fi
  done
  echo "$wall $cpu"
}
run=(env -u PEXA_DOSDEVICES "$build/pexa/pexa-threatnet" --program-dir "$program")
moduleFiles="$drive/Program Files/Apps"
driversDir="$drive/Windows/system32/drivers"

# The drivers tree out of the way: only the process pass has work (beside the machine's own processes).
mv "$driversDir" "$work/drivers-aside"
read -r baseWall baseCpu < <(best "${run[@]}")
# The helpers keep their mappings while their standard input stays open: a FIFO this script holds.
mkfifo "$work/hold"
exec 3<>"$work/hold"
for p in $(seq -f %03g 0 $((processes - 1))); do
  "$mapper" "$moduleFiles/p$p"/*.dll <&3 >>"$work/mapped" &
  pids+=($!)
done
until [ "$(wc -l <"$work/mapped" 2>/dev/null || echo 0)" -ge "$processes" ]; do sleep 0.1; done
read -r withModulesWall withModulesCpu < <(best "${run[@]}")
listedModules=$(wc -l <"$work/out")
read -r md5ModulesWall md5ModulesCpu < <(best sh -c "find '$moduleFiles' -type f -print0 | xargs -0 md5sum")
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
pids=()
# The machine's own processes come and go (other work on it): the run with nothing to find is timed
# before and after the module runs, and the passes are counted above the mean of the two.
read -r afterWall afterCpu < <(best "${run[@]}")
baseWall=$(echo "($baseWall + $afterWall) / 2" | bc -l)
baseCpu=$(echo "($baseCpu + $afterCpu) / 2" | bc -l)
mv "$work/drivers-aside" "$driversDir"
read -r withDriversWall withDriversCpu < <(best "${run[@]}")
listedDrivers=$(wc -l <"$work/out")
read -r md5DriversWall md5DriversCpu < <(best sh -c "find '$driversDir' -type f -print0 | xargs -0 md5sum")

count=$((processes * modules))
goal=1.2
per() { echo "($1) * 1000000 / $2" | bc -l; }
# One line: what it is, its wall and processor seconds (and microseconds per file, given files); for a
# pass, its processor time against its peer's, and whether that keeps to the goal.
line() {  # name wall cpu files [peerCpu]
  if [ "$4" -gt 0 ]; then
    printf '%-29s %6.2f %7.1f %6.2f %7.1f' "$1" "$2" "$(per "$2" "$4")" "$3" "$(per "$3" "$4")"
  else
    printf '%-29s %6.2f %7s %6.2f %7s' "$1" "$2" "" "$3" ""
  fi
  if [ $# -gt 4 ]; then
    local ratio; ratio=$(echo "($3) / $5" | bc -l)
    printf '  %5.2fx md5sum (goal <= %.1fx: %s)' "$ratio" "$goal" \
      "$([ "$(echo "$ratio <= $goal" | bc -l)" = 1 ] && echo met || echo MISSED)"
  fi
  printf '\n'
}
printf 'modules: %d processes x %d = %d listed %d; drivers files: %d listed %d (best of 3, warm cache)\n' \
  "$processes" "$modules" "$count" "$listedModules" "$drivers" "$listedDrivers"
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-29s %6s %7s %6s %7s\n' "" "wall s" "us/file" "cpu s" "us/file"
line "run with nothing to find" "$baseWall" "$baseCpu" 0
line "process pass" "$(echo "$withModulesWall - $baseWall" | bc -l)" "$(echo "$withModulesCpu - $baseCpu" | bc -l)" \
  "$count" "$md5ModulesCpu"
line "md5sum of the modules (peer)" "$md5ModulesWall" "$md5ModulesCpu" "$count"
line "drivers pass" "$(echo "$withDriversWall - $baseWall" | bc -l)" "$(echo "$withDriversCpu - $baseCpu" | bc -l)" \
  "$drivers" "$md5DriversCpu"
line "md5sum of the drivers (peer)" "$md5DriversWall" "$md5DriversCpu" "$drivers"
