#!/bin/sh
# Loads a generated database set of COUNT threat keys and names and COUNT suspicious keys (packed) and
# prints load time and peak memory beside clamscan loading the same COUNT MD5 signatures as a .hdb file,
# in the same run, for each COUNT. Goals: 1,000,000 under 1 s and 250 MB, at least 5x faster than
# clamscan; 8,000,000 under 2.5 s and 0.6 GB.
#
#   bench/database_load.sh [BUILD_DIR] [COUNT...]   (counts default to 1000000 8000000)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/bench}
[ $# -gt 0 ] && shift
counts=${*:-1000000 8000000}

if ! command -v clamscan >/dev/null 2>&1; then
  apt-get install -y clamav >/dev/null
fi
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

# PEXA_BENCH_NO_BUILD=1 measures the binaries already in BUILD_DIR.
if [ -z "${PEXA_BENCH_NO_BUILD:-}" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEXA_WITH_QT=OFF \
    -DPEXA_BUILD_TESTS=OFF -DPEXA_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target pexa-sigtool pexa-bench-database >"$build/bench-build.log" 2>&1 || {
    cat "$build/bench-build.log" >&2
    exit 1
  }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/empty.file"

# Wall-clock seconds and peak resident memory (MB) of one command, from GNU time.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || {
    cat "$work/out.txt" >&2
    exit 1
  }
  awk '{ printf "%.3f s  %.1f MB", $1, $2 / 1024 }' "$work/time.txt"
}

for count in $counts; do
  rm -rf "$work/src" "$work/peer.hdb" "$work"/pexa-*
  "$build/bench/pexa-bench-database" generate "$work" "$count"
  printf 'set: %s threat keys and names, %s suspicious keys\n\n' "$count" "$count"
  for encryption in aes256 zipcrypt; do
    dir="$work/pexa-$encryption"
    mkdir -p "$dir"
    cp "$build/pexa/vendor.ini" "$dir/"
    "$build/pexa/pexa-sigtool" --program-dir "$dir" build --encryption "$encryption" "$work/src" "$dir"
    whole=$(measure "$build/bench/pexa-bench-database" load "$dir")
    inner=$(awk '/load_seconds/ { printf "%.3f s", $2 } /peak_rss_kib/ { printf "  %.1f MB", $2 / 1024 }' "$work/out.txt")
    printf 'pexa (%s packs)  load in process: %s   whole process: %s\n' "$encryption" "$inner" "$whole"
    eval "pexa_$encryption=\$(awk '{ print \$1 }' \"\$work/time.txt\")"
  done

  peer=$(measure clamscan --no-summary --database="$work/peer.hdb" "$work/empty.file")
  peer_seconds=$(awk '{ print $1 }' "$work/time.txt")
  printf 'clamscan (same MD5 signatures as .hdb, whole process): %s\n' "$peer"
  for encryption in aes256 zipcrypt; do
    eval "ours=\$pexa_$encryption"
    awk -v p="$peer_seconds" -v o="$ours" -v e="$encryption" \
      'BEGIN { printf "speed-up over clamscan (%s, whole process): %.1fx\n", e, (o > 0 ? p / o : 0) }'
  done
  echo
done
