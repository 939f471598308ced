#!/usr/bin/env bash
# Start-up cost of the desktop programs: the time from the start of the process to its main window
# being mapped, and its resident memory once shown. The console is measured beside the scanner window
# (which loads the database set before it shows), five starts each on one virtual display, median.
# Usage: bench/window_startup.sh [BUILD_DIR]   (default build/dev; build the programs first)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
for program in PexaVazaZaruzir PexaScanner; do
  [ -x "$build/pexa/$program" ] || { echo "bench: no $build/pexa/$program; build first" >&2; exit 1; }
done

runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"

XDG_RUNTIME_DIR="$runtime" PEXA_WINUSER=Demo PROGRAM_DIR="$(realpath "$build/pexa")" \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    unset PEXA_DOSDEVICES WINEPREFIX
    measure() {  # program, window title -> "milliseconds kilobytes"
      local start pid shown rss
      start=$(date +%s%N)
      "$PROGRAM_DIR/$1" &
      pid=$!
      for ((tries = 0; tries < 6000; tries++)); do
        xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1 && break
        sleep 0.005
      done
      ((tries < 6000)) || { echo "bench: no window of $1 within a minute" >&2; kill "$pid"; exit 1; }
      shown=$(date +%s%N)
      sleep 1
      rss=$(awk "/^VmRSS:/ {print \$2}" "/proc/$pid/status")
      kill "$pid"
      wait "$pid" 2>/dev/null || true
      echo "$(( (shown - start) / 1000000 )) $rss"
    }
    median() { sort -n | sed -n 3p; }
    for program in PexaVazaZaruzir PexaScanner; do
      times=(); sizes=()
      for _ in 1 2 3 4 5; do
        read -r ms kb < <(measure "$program" "Pexa VazaZaruzir 4.0")
        times+=("$ms"); sizes+=("$kb")
      done
      printf "%-16s window shown after %5s ms, resident %6s KiB (median of 5)\n" "$program" \
        "$(printf "%s\n" "${times[@]}" | median)" "$(printf "%s\n" "${sizes[@]}" | median)"
    done
  '
