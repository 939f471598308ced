#!/bin/sh
# Unpacks a 100 MB update package (five list files of pseudo-random key and name lines) the way an
# update does it - from memory, staged, the database set test-loaded, renamed into place - and prints
# its time beside `7zz x` of the same package, best of three runs each.
#
#   bench/unpack_speed.sh [BUILD_DIR] [MEGABYTES]
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/bench}
megabytes=${2:-100}

command -v 7zz >/dev/null 2>&1 || apt-get install -y 7zip >/dev/null
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

# PEXA_BENCH_NO_BUILD=1 measures the binaries already in BUILD_DIR.
if [ -z "${PEXA_BENCH_NO_BUILD:-}" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEXA_WITH_QT=OFF \
    -DPEXA_BUILD_TESTS=OFF -DPEXA_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target pexa-sigtool pexa-bench-unpack >"$build/bench-build.log" 2>&1 || {
    cat "$build/bench-build.log" >&2
    exit 1
  }
fi
sigtool="$build/pexa/pexa-sigtool"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Five lists of "32 hex digits,Threat.Name.N" lines, the same in every run.
mkdir -p "$work/lists" "$work/empty-src"
for part in 1 2 3 4 5; do
  awk -v seed="$part" -v bytes=$((megabytes * 1048576 / 5)) 'BEGIN {
    srand(seed); n = 0
    while (n < bytes) {
      line = sprintf("%08X%08X%08X%08X,Threat.Name.%d\r\n", rand() * 4294967295, rand() * 4294967295,
                     rand() * 4294967295, rand() * 4294967295, n % 100000)
      printf "%s", line; n += length(line)
    }
  }' >"$work/lists/update$part.dat"
done
"$sigtool" pack-update "$work/package.7z" "$work"/lists/*.dat
size=$(du -m "$work/package.7z" | cut -f1)
printf 'package: %s MB of lists, %s MB packed (LZMA2)\n\n' "$megabytes" "$size"

# An installation with an empty database set, so the test load measures the package's own cost.
dir="$work/pexa"
mkdir -p "$dir/lib"
cp "$build/pexa/vendor.ini" "$dir/"
"$sigtool" --program-dir "$dir" build "$work/empty-src" "$dir"

# Best wall-clock seconds of three runs and the peak memory (MB) of that run, from GNU time.
best() {
  result=""
  for run in 1 2 3; do
    rm -rf "$work/peer" "$dir"/data/update*.dat
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || {
      cat "$work/out.txt" >&2
      exit 1
    }
    result=$(awk -v best="$result" '{ if (best == "" || $1 < best + 0) print $1, $2; else print best }' \
      "$work/time.txt")
  done
  echo "$result"
}

ours=$(best "$build/bench/pexa-bench-unpack" "$dir" "$work/package.7z")
peer=$(best 7zz x -y -bd -o"$work/peer" "$work/package.7z")
printf '%-44s %8s %10s\n' "" "seconds" "peak MB"
echo "$ours" | awk '{ printf "%-44s %8.2f %10.1f\n", "pexa (in memory, staged, checked, renamed)", $1, $2 / 1024 }'
echo "$peer" | awk '{ printf "%-44s %8.2f %10.1f\n", "7zz x", $1, $2 / 1024 }'
awk -v o="${ours%% *}" -v p="${peer%% *}" 'BEGIN { printf "\npexa takes %.2fx the time of 7zz x\n", (p > 0 ? o / p : 0) }'
