#!/usr/bin/env bash
# Saves a picture of the scanner window after the demo Quick scan, taken on a virtual display.
# Builds nothing: build first (cmake --preset dev && cmake --build --preset dev), which also lays out the
# demo drive and database. Usage: scripts/screenshot.sh [PROGRAM_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
program_dir="$(realpath "${1:-build/dev/pexa}")"
output="${2:-docs/screenshot-scanner.png}"

for tool in xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
[ -x "$program_dir/PexaScanner" ] || { echo "screenshot: no $program_dir/PexaScanner; build first" >&2; exit 1; }
[ -e "$program_dir/dosdevices/c:" ] || { echo "screenshot: no demo drive in $program_dir; build first" >&2; exit 1; }
mkdir -p "$(dirname "$output")"

# A private runtime folder: a scanner already running on this desktop must not be the one raised.
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"

XDG_RUNTIME_DIR="$runtime" PEXA_WINUSER=Demo PROGRAM_DIR="$program_dir" OUTPUT="$(realpath -m "$output")" \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    unset PEXA_DOSDEVICES WINEPREFIX
    "$PROGRAM_DIR/PexaScanner" a &
    scanner=$!
    trap "kill $scanner 2>/dev/null || true" EXIT
    # The demo scan takes about two seconds; wait for its window, then for the end of the scan.
    for _ in $(seq 50); do
      if xwininfo -root -tree 2>/dev/null | grep -q "Pexa VazaZaruzir 4.0"; then break; fi
      sleep 0.2
    done
    sleep 5
    import -window "Pexa VazaZaruzir 4.0" "$OUTPUT"
  '
echo "screenshot: wrote $output"
