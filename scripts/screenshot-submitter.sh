#!/usr/bin/env bash
# Saves a picture of the PexaSubmit window while it sends the demo drive's suspicious files, taken on a
# virtual display. The upload goes to the development FTP server on 127.0.0.1, which is told to stay
# silent so that the window is caught with its wait note up. Builds nothing: build PexaSubmit first.
# Usage: scripts/screenshot-submitter.sh [BUILD_PROGRAM_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
shot_tag=screenshot
# shellcheck source=scripts/screenshot-steps.sh
source scripts/screenshot-steps.sh
build_dir="$(realpath "${1:-build/dev/pexa}")"
output="$(realpath -m "${2:-docs/screenshot-submitter.png}")"

need_tools xvfb-run import xdotool /usr/bin/python3
[ -x "$build_dir/PexaSubmit" ] || fail "no $build_dir/PexaSubmit; build first"
mkdir -p "$(dirname "$output")"

# A program directory of its own: the hand-off list, a vendor.ini aimed at the local server, the demo drive.
work="$(mktemp -d)"
server=""
cleanup() {
  stop_process "$server"
  rm -rf "$work"
}
trap cleanup EXIT
program="$work/program"
mkdir -p "$program/Temp" "$program/data" "$program/dosdevices" "$work/ftp"
cp "$build_dir/PexaSubmit" "$program/"
ln -s "$(realpath demo/drive/c)" "$program/dosdevices/c:"
printf 'C:\\Windows\\pexasusp.exe\r\nC:\\Windows\\system32\\pexatest.exe\r\nC:\\Program Files\\Pexa Demo Toolbar\\toolbar.dll\r\n' \
  >"$program/SF.txt"

/usr/bin/python3 tools/dev-servers/ftp_server.py --root "$work/ftp" --user demo@pexa.example \
  --password Demo1234Demo --mode stall --port-file "$work/port" >/dev/null &
server=$!
wait_for_port_file "$work/port" "the FTP server"
printf '[Samples]\nPassword=demo12345\n[Upload]\nHost=127.0.0.1\nPort=%s\nUser=demo@pexa.example\nPassword=Demo1234Demo\n' \
  "$(cat "$work/port")" >"$program/vendor.ini"
chmod 600 "$program/vendor.ini"

runtime="$work/runtime"
mkdir -m 700 "$runtime"
# On the display: PexaSubmit of PROGRAM with its wait note up, pictured in OUTPUT.
shoot_submitter() {
  local program="$1" output="$2"
  unset PEXA_DOSDEVICES WINEPREFIX
  start_program "$program/PexaSubmit" ok
  wait_for_window "Pexa VazaZaruzir"
  sleep 2
  shoot "$output"
}
XDG_RUNTIME_DIR="$runtime" on_display shoot_submitter "$program" "$output"
echo "screenshot: wrote ${output#"$PWD"/}"
