#!/usr/bin/env bash
# Saves a picture of each of the console's seven pages, taken on a virtual display, into docs/; the web
# panels show the demo site, served on 127.0.0.1 for the occasion. Then the Submit Sample page during an
# upload and the Update Manager page after an update run, both against the development servers.
# Builds nothing: build first (cmake --preset dev && cmake --build --preset dev).
# Usage: scripts/console-screenshots.sh [PROGRAM_DIR] [OUTPUT_DIR] [SITE_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
program_dir="$(realpath "${1:-build/dev/pexa}")"
output_dir="$(realpath -m "${2:-docs}")"
site_dir="$(realpath -m "${3:-$program_dir/../demo-site}")"

for tool in xvfb-run import xdotool; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
[ -x "$program_dir/PexaVazaZaruzir" ] || { echo "screenshots: no $program_dir/PexaVazaZaruzir; build first" >&2; exit 1; }
[ -f "$site_dir/pexa1.html" ] || { echo "screenshots: no demo site in $site_dir; build first" >&2; exit 1; }
mkdir -p "$output_dir"

# A program directory of its own with the state an installation has after an update and a scan, and a
# private runtime folder: a console already running on this desktop must not be the one raised.
work="$(mktemp -d)"
server=""
ftp_server=""
update_server=""
cleanup() {
  [ -z "$server" ] || { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  [ -z "$ftp_server" ] || { kill "$ftp_server" 2>/dev/null || true; wait "$ftp_server" 2>/dev/null || true; }
  [ -z "$update_server" ] || { kill "$update_server" 2>/dev/null || true; wait "$update_server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
chmod 700 "$work"
mkdir "$work/program" "$work/runtime" "$work/autostart"
chmod 700 "$work/runtime"
cp "$program_dir/PexaVazaZaruzir" "$program_dir/vendor.ini" "$program_dir/path1.ls" "$work/program/"
# The Threat Net page is shown after a run over the build tree's demo drive, with its lists.
cp -r "$program_dir/lib" "$program_dir/data" "$work/program/"
cp -P -r "$program_dir/dosdevices" "$work/program/"
today="$(LC_ALL=C date +%m/%d/%y)"
printf '[Ver]\r\nup1=1.0.25\r\nup3=4.0\r\ndate1=%s\r\ndate3=%s\r\ndate4=7\r\n' "$today" "$today" >"$work/program/up.ini"
printf '[Scan]\r\nDate=%s\r\nmode=Quick Scan\r\n' "$today" >"$work/program/Scan.ini"
printf 'Trojan.Demo.A,C:\\Windows\\system32\\pexatest.exe,%s\r\nAdware.Demo.Toolbar,C:\\Program Files\\Pexa Demo Toolbar\\toolbar.dll,%s\r\n' \
  "$today" "$today" >"$work/program/his.log"

/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$site_dir" 0 >"$work/http.out" 2>/dev/null &
server=$!
for _ in $(seq 200); do grep -q "port [0-9]" "$work/http.out" && break; sleep 0.05; done
port="$(grep -oE 'port [0-9]+' "$work/http.out" | grep -oE '[0-9]+')"
[ -n "$port" ] || { echo "screenshots: the HTTP server did not start" >&2; exit 1; }
sed -i "s#^SiteUrl=.*#SiteUrl=http://127.0.0.1:$port/#" "$work/program/vendor.ini"
# No web engine runs as root with its sandbox on; for pictures of our own site it may run without.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# Starts $PROGRAM on the virtual display (its standard error into $LOG, when set) and sets `console` and
# `window`. The shells that xvfb-run starts below get its text through the environment (xvfb-run, a
# POSIX shell script, would drop an exported function).
open_console() {
  "$PROGRAM" 2>"${LOG:-/dev/null}" &
  console=$!
  trap "kill $console 2>/dev/null || true" EXIT
  window=""
  for _ in $(seq 50); do
    window="$(xdotool search --onlyvisible --name "^Pexa VazaZaruzir 4.0$" 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "screenshots: the console window did not appear" >&2; xwininfo -root -tree >&2; exit 1; }
}
export OPEN_CONSOLE="$(declare -f open_console)"

pages=(scan-system threat-net submit-sample update-manager settings view-log contact-us)
XDG_RUNTIME_DIR="$work/runtime" PEXA_AUTOSTART_DIR="$work/autostart" LC_ALL=C PROGRAM="$work/program/PexaVazaZaruzir" \
  OUTPUT_DIR="$output_dir" PAGES="${pages[*]}" LOG="$work/console.log" QT_LOGGING_RULES="pexa.panels.debug=true" \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    eval "$OPEN_CONSOLE"
    open_console
    for _ in $(seq 300); do grep -q "all 8 panels checked" "$LOG" && break; sleep 0.1; done
    grep -q "all 8 panels checked" "$LOG" || { echo "screenshots: the panels did not load" >&2; cat "$LOG" >&2; exit 1; }
    ! grep "replaced" "$LOG" >&2 || { echo "screenshots: a panel did not show its page" >&2; exit 1; }
    sleep 1
    for page in $PAGES; do
      if [ "$page" = threat-net ]; then
        # "Start" lies at 90,365 (80 by 27) on the page, whose top left is at 11,129 in the window.
        xdotool mousemove --window "$window" 170 508 click 1
        sleep 2
      fi
      import -window "$window" "$OUTPUT_DIR/console-$page.png"
      # The next page: Ctrl+Tab on the page control.
      xdotool windowfocus --sync "$window" key ctrl+Tab
      sleep 0.5
    done
  '

# The Submit Sample page while an upload runs: a file is chosen with "Browse...", a contact typed, and
# "Submit" clicked; the FTP development server takes the data slowly, so the wait box shows the upload's
# progress when the picture is taken. The places clicked are those of the page's buttons and box.
mkdir "$work/ftp" "$work/samples"
head -c 4000000 /dev/urandom >"$work/samples/toolbar.dll"
ln -s "$work/samples" "$work/program/dosdevices/d:"  # the file offered must lie on a Windows drive
/usr/bin/python3 tools/dev-servers/ftp_server.py --root "$work/ftp" --user "samples@pexa.example" \
  --password "$(sed -n '/^\[Upload\]/,/^\[/s/^Password=//p' "$work/program/vendor.ini" | tr -d '\r')" \
  --mode slow --port-file "$work/ftp.port" >/dev/null &
ftp_server=$!
for _ in $(seq 50); do [ -s "$work/ftp.port" ] && break; sleep 0.1; done
# This picture is about the page's own controls: no panels (an empty SiteUrl), so no browser windows.
sed -i -e "/^\[Upload\]/,/^\[/{s/^Host=.*/Host=127.0.0.1/;s/^Port=.*/Port=$(cat "$work/ftp.port")/;s/^User=.*/User=samples@pexa.example/}" \
  -e "s/^SiteUrl=.*/SiteUrl=/" "$work/program/vendor.ini"
XDG_RUNTIME_DIR="$work/runtime" PEXA_AUTOSTART_DIR="$work/autostart" LC_ALL=C PROGRAM="$work/program/PexaVazaZaruzir" \
  SAMPLE="$work/samples/toolbar.dll" OUTPUT="$output_dir/console-submit-uploading.png" \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    eval "$OPEN_CONSOLE"
    open_console
    sleep 1
    xdotool windowfocus --sync "$window" key ctrl+Tab ctrl+Tab
    sleep 0.5
    windows() { xdotool search --onlyvisible --pid "$console" 2>/dev/null | sort || true; }
    before="$(windows)"
    xdotool mousemove --window "$window" 93 497 click 1  # Browse...
    dialog=""
    for _ in $(seq 100); do
      dialog="$(comm -13 <(echo "$before") <(windows) | head -n1)"
      [ -n "$dialog" ] && break
      sleep 0.1
    done
    [ -n "$dialog" ] || { echo "screenshots: the file dialog did not open" >&2; exit 1; }
    sleep 0.5
    xdotool windowfocus --sync "$dialog" type --delay 20 "$SAMPLE"
    xdotool key Return
    for _ in $(seq 100); do [ "$(windows)" = "$before" ] && break; sleep 0.1; done
    xdotool mousemove --window "$window" 240 452 click 1 key ctrl+a  # the contact box
    xdotool type --delay 20 "me@example.org"
    xdotool mousemove --window "$window" 326 497 click 1  # Submit
    sleep 6
    import -window "$window" "$OUTPUT"
  '

# The Update Manager page after an update run: the demo database's search list as a database package,
# packed and signed by pexa-sigtool with a key of this run and served by the development update server.
cp -r "$program_dir/deep" "$work/program/"
cp "$program_dir"/lib*.dat "$work/program/"
mkdir -p "$work/program/Temp" "$work/updates/ver" "$work/updates/data"
sigtool="$program_dir/pexa-sigtool"
public_key="$("$sigtool" keygen "$work/publisher.key")"
"$sigtool" pack-update "$work/updates/data/data.7z" "$program_dir/data/lib70.dat"
{
  printf '1.0.26\r\n0\r\n4.0\r\n0\r\n0\r\n'
  "$sigtool" sign "$work/publisher.key" "$work/updates/data/data.7z" | sed 's/$/\r/'
} >"$work/updates/ver/up.txt"
/usr/bin/python3 tools/dev-servers/update_server.py --root "$work/updates" --port-file "$work/update.port" >/dev/null &
update_server=$!
for _ in $(seq 100); do [ -s "$work/update.port" ] && break; sleep 0.1; done
[ -s "$work/update.port" ] || { echo "screenshots: the update server did not start" >&2; exit 1; }
sed -i -e "s#^BaseUrl=.*#BaseUrl=http://127.0.0.1:$(cat "$work/update.port")/#" \
  -e "s#^PublisherKey=.*#PublisherKey=$public_key#" "$work/program/vendor.ini"
# A runtime folder of its own: the console of the upload picture may still be on its way out.
mkdir -m 700 "$work/runtime-update"
XDG_RUNTIME_DIR="$work/runtime-update" PEXA_AUTOSTART_DIR="$work/autostart" LC_ALL=C \
  PROGRAM="$work/program/PexaVazaZaruzir" OUTPUT="$output_dir/console-update-run.png" \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    eval "$OPEN_CONSOLE"
    open_console
    sleep 1
    # To "Update Manager", click "Check for Updates", close "Update Successful!" (which shows "Scan
    # System" again) and return to the page.
    xdotool windowfocus --sync "$window" key ctrl+Tab ctrl+Tab ctrl+Tab
    sleep 0.5
    xdotool mousemove --window "$window" 428 500 click 1
    sleep 3
    xdotool key Return
    sleep 0.5
    xdotool windowfocus --sync "$window" key ctrl+Tab ctrl+Tab ctrl+Tab
    sleep 0.5
    xdotool mousemove --window "$window" 700 20
    import -window "$window" "$OUTPUT"
  '
echo "screenshots: wrote ${#pages[@]} pages, the upload and the update run to $output_dir"
