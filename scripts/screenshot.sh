#!/usr/bin/env bash
# Saves a picture of the scanner window after the demo Quick scan, taken on a virtual display.
# Builds nothing: build first (cmake --preset dev && cmake --build --preset dev), which also lays out the
# demo drive and database. Usage: scripts/screenshot.sh [PROGRAM_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
shot_tag=screenshot
# shellcheck source=scripts/screenshot-steps.sh
source scripts/screenshot-steps.sh
program_dir="$(realpath "${1:-build/dev/pexa}")"
output="${2:-docs/screenshot-scanner.png}"

need_tools xvfb-run import xdotool
[ -x "$program_dir/PexaScanner" ] || fail "no $program_dir/PexaScanner; build first"
[ -e "$program_dir/dosdevices/c:" ] || fail "no demo drive in $program_dir; build first"
mkdir -p "$(dirname "$output")"

# A private runtime folder: a scanner already running on this desktop must not be the one raised.
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"

# On the display: the scanner of PROGRAM_DIR at the end of its scan, pictured in OUTPUT.
shoot_scanner() {
  local program_dir="$1" output="$2"
  unset PEXA_DOSDEVICES WINEPREFIX
  start_program "$program_dir/PexaScanner" a
  wait_for_window "Pexa VazaZaruzir 4.0"
  # The demo scan takes about two seconds.
  sleep 5
  shoot "$output"
}
XDG_RUNTIME_DIR="$runtime" PEXA_WINUSER=Demo on_display shoot_scanner "$program_dir" "$(realpath -m "$output")"
echo "screenshot: wrote $output"
