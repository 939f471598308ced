#!/usr/bin/env bash
# Saves a picture of the PexaSubmit window while it sends the demo drive's suspicious files, taken on a
# virtual display. The upload goes to the development FTP server on 127.0.0.1, which is told to stay
# silent so that the window is caught with its wait note up. Builds nothing: build PexaSubmit first.
# Usage: scripts/screenshot-submitter.sh [BUILD_PROGRAM_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath "${1:-build/dev/pexa}")"
output="$(realpath -m "${2:-docs/screenshot-submitter.png}")"

for tool in xvfb-run import /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
[ -x "$build_dir/PexaSubmit" ] || { echo "screenshot: no $build_dir/PexaSubmit; build first" >&2; exit 1; }
mkdir -p "$(dirname "$output")"

# A program directory of its own: the hand-off list, a vendor.ini aimed at the local server, the demo drive.
work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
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
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
printf '[Samples]\nPassword=demo12345\n[Upload]\nHost=127.0.0.1\nPort=%s\nUser=demo@pexa.example\nPassword=Demo1234Demo\n' \
  "$(cat "$work/port")" >"$program/vendor.ini"
chmod 600 "$program/vendor.ini"

runtime="$work/runtime"
mkdir -m 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" PROGRAM="$program" OUTPUT="$output" \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    unset PEXA_DOSDEVICES WINEPREFIX
    "$PROGRAM/PexaSubmit" ok &
    submitter=$!
    trap "kill $submitter 2>/dev/null || true" EXIT
    for _ in $(seq 50); do
      if xwininfo -root -tree 2>/dev/null | grep -q "\"Pexa VazaZaruzir\""; then break; fi
      sleep 0.2
    done
    sleep 2
    import -window "Pexa VazaZaruzir" "$OUTPUT"
  '
echo "screenshot: wrote ${output#"$PWD"/}"
