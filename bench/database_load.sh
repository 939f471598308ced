#!/bin/sh
# Loads a generated database set of COUNT threat keys and names and COUNT suspicious keys (packed) and
# prints load time and peak memory beside clamscan loading the same COUNT MD5 signatures as a .hdb file,
# in the same run, for each COUNT, with the goals beside the figures: 1,000,000 within 0.25 s and 250 MB, at
# least 5x faster than clamscan; 8,000,000 within 2.0 s and 0.5 GB. Each figure is the best of
# PEXA_BENCH_RUNS runs (3 unless set): the machine's other work only ever adds.
#
#   bench/database_load.sh [BUILD_DIR] [COUNT...]   (counts default to 1000000 8000000)
#
# Then the sets a vendor builds from a public feed: for each count of PEXA_BENCH_FEED (32000000 unless
# set; empty for none), a VirusShare-style MD5 feed of that many digests is turned into a set by
# `pexa-sigtool import virusshare` and `pexa-sigtool build` (goal: both within 60 s), and the set's
# load (goal: 32,000,000 keys within 2.0 s and 800 MB) is measured beside clamscan loading the same
# digests as an .hdb file.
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

runs=${PEXA_BENCH_RUNS:-3}

# Wall-clock seconds and peak resident memory (MB) of one command, from GNU time: of its fastest run,
# whose output stays in out.txt and figures in time.txt.
measure() {
  run=0
  while [ "$run" -lt "$runs" ]; do
    run=$((run + 1))
    /usr/bin/time -f '%e %M' -o "$work/run-time.txt" "$@" >"$work/run-out.txt" 2>&1 || {
      cat "$work/run-out.txt" >&2
      exit 1
    }
    if [ "$run" -eq 1 ] || awk -v best="$(awk '{ print $1 }' "$work/time.txt")" '{ exit !($1 < best) }' \
      "$work/run-time.txt"; then
      mv "$work/run-time.txt" "$work/time.txt"
      mv "$work/run-out.txt" "$work/out.txt"
    fi
  done
  awk '{ printf "%.3f s  %.1f MB", $1, $2 / 1024 }' "$work/time.txt"
}

# The goal of a count's whole-process load, as "SECONDS MB", or nothing for counts without one.
goal() {
  case $1 in
    1000000) echo "0.25 250" ;;
    8000000) echo "2.0 512" ;;
  esac
}

# The goal of a feed set's whole-process load, as "SECONDS MB".
feed_goal() {
  case $1 in
    32000000) echo "2.0 800" ;;
  esac
}

# "(goal <= … s, <= … MB: met)" beside the figures of the last measure, or nothing.
beside_goal() {
  [ -n "$1" ] || return 0
  awk -v goal="$1" '{ split(goal, g, " ")
    printf "   (goal <= %s s, <= %s MB: %s)", g[1], g[2], ($1 <= g[1] && $2 / 1024 <= g[2]) ? "met" : "missed" }' \
    "$work/time.txt"
}

for count in $counts; do
  target=$(goal "$count")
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
    printf 'pexa (%s packs)  load in process: %s   whole process: %s%s\n' "$encryption" "$inner" "$whole" \
      "$(beside_goal "$target")"
    eval "pexa_$encryption=\$(awk '{ print \$1 }' \"\$work/time.txt\")"
  done

  peer=$(measure clamscan --no-summary --database="$work/peer.hdb" "$work/empty.file")
  peer_seconds=$(awk '{ print $1 }' "$work/time.txt")
  printf 'clamscan (same MD5 signatures as .hdb, whole process): %s\n' "$peer"
  for encryption in aes256 zipcrypt; do
    eval "ours=\$pexa_$encryption"
    awk -v p="$peer_seconds" -v o="$ours" -v e="$encryption" \
      'BEGIN { printf "speed-up over clamscan (%s, whole process): %.1fx   (goal >= 5x)\n", e, (o > 0 ? p / o : 0) }'
  done
  echo
done

# Wall-clock seconds and peak memory (MB) of one run of a command whose standard output goes to the file
# named first, as "SECONDS MB".
once_into() {
  out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/once-time.txt" "$@" >"$out" 2>"$work/once-err.txt" || {
    cat "$work/once-err.txt" >&2
    exit 1
  }
  awk '{ printf "%.2f %.1f", $1, $2 / 1024 }' "$work/once-time.txt"
}

for count in ${PEXA_BENCH_FEED-32000000}; do
  target=$(feed_goal "$count")
  rm -rf "$work/src" "$work/feed" "$work/peer.hdb" "$work"/pexa-*
  "$build/bench/pexa-bench-database" generate-feed "$work" "$count"
  files=$(ls "$work/feed" | wc -l)
  printf 'feed set: %s MD5 digests in %s VirusShare-style files, imported and built\n\n' "$count" "$files"
  dir="$work/pexa-feed"
  mkdir -p "$dir" "$work/src"
  cp "$build/pexa/vendor.ini" "$dir/"
  imported=$(once_into "$work/src/threats.txt" "$build/pexa/pexa-sigtool" import virusshare "$work"/feed/*.md5)
  built=$(once_into /dev/null "$build/pexa/pexa-sigtool" --program-dir "$dir" build "$work/src" "$dir")
  rm -rf "$work/src"
  echo "$imported $built" | awk '{ printf "import: %.2f s  %.1f MB   build: %.2f s  %.1f MB   import + build: %.2f s   (goal <= 60 s: %s)\n",
    $1, $2, $3, $4, $1 + $3, ($1 + $3 <= 60) ? "met" : "missed" }'
  whole=$(measure "$build/bench/pexa-bench-database" load "$dir")
  inner=$(awk '/load_seconds/ { printf "%.3f s", $2 } /peak_rss_kib/ { printf "  %.1f MB", $2 / 1024 }' "$work/out.txt")
  printf 'pexa (aes256 packs)  load in process: %s   whole process: %s%s\n' "$inner" "$whole" "$(beside_goal "$target")"
  ours=$(awk '{ print $1 }' "$work/time.txt")
  rm -rf "$work/feed"
  peer=$(measure clamscan --no-summary --database="$work/peer.hdb" "$work/empty.file")
  peer_seconds=$(awk '{ print $1 }' "$work/time.txt")
  printf 'clamscan (same MD5 signatures as .hdb, whole process): %s\n' "$peer"
  awk -v p="$peer_seconds" -v o="$ours" 'BEGIN { printf "speed-up over clamscan (whole process): %.1fx\n", (o > 0 ? p / o : 0) }'
  echo
done
