#!/usr/bin/env bash
# Installs what is needed, builds, and runs a Quick scan of the demo Windows drive that the build lays
# out beside the program directory (build/dev/demo-drive, mapped as C: by build/dev/pexa/dosdevices):
# from the console where there is a display, with pexa-scan on the terminal otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${PEXA_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh
fi
cmake --preset dev
cmake --build --preset dev
program_dir=build/dev/pexa
# The demo drive is the program directory's own drive map; a map from the environment would hide it.
unset PEXA_DOSDEVICES
export PEXA_WINUSER=Demo
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # The console's "Quick Scan" starts the scanner window; the console's exit status is the demo's.
  exec "$program_dir/PexaVazaZaruzir"
fi
set +e
"$program_dir/pexa-scan" a
status=$?
set -e
# pexa-scan exits 1 when it found something, which is what the demo drive is for.
[ "$status" -le 1 ]
