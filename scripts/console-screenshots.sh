#!/usr/bin/env bash
# Saves a picture of each of the console's seven pages, taken on a virtual display, into docs/, and one of
# the "Update Manager" page after an update run against the development update server.
# Builds nothing: build first (cmake --preset dev && cmake --build --preset dev).
# Usage: scripts/console-screenshots.sh [PROGRAM_DIR] [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
program_dir="$(realpath "${1:-build/dev/pexa}")"
output_dir="$(realpath -m "${2:-docs}")"

for tool in xvfb-run import xdotool; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
[ -x "$program_dir/PexaVazaZaruzir" ] || { echo "screenshots: no $program_dir/PexaVazaZaruzir; build first" >&2; exit 1; }
mkdir -p "$output_dir"

# A program directory of its own with the state an installation has after an update and a scan, and a
# private runtime folder: a console already running on this desktop must not be the one raised.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
mkdir "$work/program" "$work/runtime" "$work/autostart"
chmod 700 "$work/runtime"
cp "$program_dir/PexaVazaZaruzir" "$program_dir/vendor.ini" "$program_dir/path1.ls" "$work/program/"
today="$(LC_ALL=C date +%m/%d/%y)"
printf '[Ver]\r\nup1=1.0.25\r\nup3=4.0\r\ndate1=%s\r\ndate3=%s\r\ndate4=7\r\n' "$today" "$today" >"$work/program/up.ini"
printf '[Scan]\r\nDate=%s\r\nmode=Quick Scan\r\n' "$today" >"$work/program/Scan.ini"
printf 'Trojan.Demo.A,C:\\Windows\\system32\\pexatest.exe,%s\r\nAdware.Demo.Toolbar,C:\\Program Files\\Pexa Demo Toolbar\\toolbar.dll,%s\r\n' \
  "$today" "$today" >"$work/program/his.log"

# An update to show: the demo database's search list as a database package, packed and signed by
# pexa-sigtool with a key of this run, served by the development update server on 127.0.0.1.
cp -r "$program_dir/data" "$program_dir/deep" "$program_dir/lib" "$work/program/"
cp "$program_dir"/lib*.dat "$work/program/"
mkdir -p "$work/program/Temp" "$work/server/ver" "$work/server/data"
sigtool="$program_dir/pexa-sigtool"
public_key="$("$sigtool" keygen "$work/publisher.key")"
"$sigtool" pack-update "$work/server/data/data.7z" "$program_dir/data/lib70.dat"
{
  printf '1.0.26\r\n0\r\n4.0\r\n0\r\n0\r\n'
  "$sigtool" sign "$work/publisher.key" "$work/server/data/data.7z" | sed 's/$/\r/'
} >"$work/server/ver/up.txt"
python3 tools/dev-servers/update_server.py --root "$work/server" --port-file "$work/port" >/dev/null &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "screenshots: the update server did not start" >&2; exit 1; }
awk '/^\[/ { skip = ($0 ~ /^\[Update\]/) } !skip' "$program_dir/vendor.ini" >"$work/program/vendor.ini"
printf '\n[Update]\nBaseUrl=http://127.0.0.1:%s/\nPublisherKey=%s\n' "$(cat "$work/port")" "$public_key" \
  >>"$work/program/vendor.ini"
chmod 600 "$work/program/vendor.ini"

pages=(scan-system threat-net submit-sample update-manager settings view-log contact-us)
XDG_RUNTIME_DIR="$work/runtime" PEXA_AUTOSTART_DIR="$work/autostart" LC_ALL=C PROGRAM="$work/program/PexaVazaZaruzir" \
  OUTPUT_DIR="$output_dir" PAGES="${pages[*]}" \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    "$PROGRAM" &
    console=$!
    trap "kill $console 2>/dev/null || true" EXIT
    window=""
    for _ in $(seq 50); do
      window="$(xdotool search --onlyvisible --name "^Pexa VazaZaruzir 4.0$" 2>/dev/null | head -n1 || true)"
      [ -n "$window" ] && break
      sleep 0.2
    done
    [ -n "$window" ] || { echo "screenshots: the console window did not appear" >&2; xwininfo -root -tree >&2; exit 1; }
    sleep 1
    for page in $PAGES; do
      import -window "$window" "$OUTPUT_DIR/console-$page.png"
      # The next page: Ctrl+Tab on the page control.
      xdotool windowfocus --sync "$window" key ctrl+Tab
      sleep 0.5
    done
    # Back on "Scan System": to "Update Manager", click "Check for Updates" (its place in the window),
    # close "Update Successful!", which shows "Scan System" again, and return to the page.
    xdotool windowfocus --sync "$window" key ctrl+Tab ctrl+Tab ctrl+Tab
    sleep 0.5
    xdotool mousemove --window "$window" 428 500 click 1
    sleep 3
    xdotool key Return
    sleep 0.5
    xdotool windowfocus --sync "$window" key ctrl+Tab ctrl+Tab ctrl+Tab
    sleep 0.5
    xdotool mousemove --window "$window" 700 20
    import -window "$window" "$OUTPUT_DIR/console-update-run.png"
  '
echo "screenshots: wrote ${#pages[@]} pages and the page after an update run to $output_dir"
