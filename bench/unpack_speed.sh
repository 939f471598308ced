#!/bin/sh
# Uses a 100 MB update package (five list files of pseudo-random key and name lines) the way an update
# does it once the download is in Temp/ - the file opened once, its size and SHA-256 taken block by
# block, unpacked through that same descriptor, staged, the database set test-loaded, renamed into
# place - and prints its time beside `7zz x` of the same file, and its peak memory beside that of
# loading the installation's database set alone, each the best of three runs taken in turns, with the
# goals: at most 1.1x the time of 7zz x, at most the set's own load plus 64 MB. The download itself is
# left out on both sides (pexa streams it to Temp/ as curl does), which only makes the ratio stricter.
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

# Five lists of "32 hex digits,Threat.Name.N" lines, the same in every run. Packing them at the
# publisher's level takes minutes, so the package is kept in the build folder for the next run of the
# same size.
mkdir -p "$work/lists" "$work/empty-src"
package="$build/bench-package-${megabytes}MB.7z"
if [ ! -f "$package" ]; then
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
  mv "$work/package.7z" "$package"
fi
size=$(du -m "$package" | cut -f1)
printf 'package: %s MB of lists, %s MB packed (LZMA2)\n\n' "$megabytes" "$size"

# An installation with an empty database set, so the test load measures the package's own cost.
dir="$work/pexa"
mkdir -p "$dir/lib"
cp "$build/pexa/vendor.ini" "$dir/"
"$sigtool" --program-dir "$dir" build "$work/empty-src" "$dir"

# One run of a command: its wall-clock seconds and peak memory (KB), from GNU time, kept in
# $work/NAME.best when faster than that file's run so far.
measure() {
  name=$1
  shift
  rm -rf "$work/peer" "$dir"/data/update*.dat
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || {
    cat "$work/out.txt" >&2
    exit 1
  }
  if [ ! -f "$work/$name.best" ] || awk -v best="$(cut -d' ' -f1 "$work/$name.best")" '{ exit !($1 < best) }' \
    "$work/time.txt"; then
    cp "$work/time.txt" "$work/$name.best"
  fi
}

# Three rounds, each running all three in turn, so that other work on the machine falls on all alike.
for round in 1 2 3; do
  measure load "$build/bench/pexa-bench-unpack" load "$dir"
  measure ours "$build/bench/pexa-bench-unpack" unpack "$dir" "$package"
  measure peer 7zz x -y -bd -o"$work/peer" "$package"
done
load=$(cat "$work/load.best")
ours=$(cat "$work/ours.best")
peer=$(cat "$work/peer.best")
printf '%-50s %8s %10s\n' "" "seconds" "peak MB"
echo "$ours" | awk '{ printf "%-50s %8.2f %10.1f\n", "pexa (from the file: checked, unpacked, loaded)", $1, $2 / 1024 }'
echo "$peer" | awk '{ printf "%-50s %8.2f %10.1f\n", "7zz x", $1, $2 / 1024 }'
echo "$load" | awk '{ printf "%-50s %8.2f %10.1f\n", "pexa loading the database set alone", $1, $2 / 1024 }'
echo
awk -v o="${ours%% *}" -v p="${peer%% *}" 'BEGIN { r = (p > 0 ? o / p : 0)
  printf "time:   %.2fx that of 7zz x (goal: at most 1.1x: %s)\n", r, (r <= 1.1 ? "met" : "missed") }'
awk -v o="${ours##* }" -v l="${load##* }" 'BEGIN { o /= 1024; l /= 1024
  printf "memory: %.1f MB, the set alone %.1f MB (goal: at most %.1f MB: %s)\n", o, l, l + 64,
    (o <= l + 64 ? "met" : "missed") }'
