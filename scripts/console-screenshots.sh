#!/usr/bin/env bash
# Saves a picture of each of the console's seven pages, taken on a virtual display, into docs/; the web
# panels show the demo site, served on 127.0.0.1 for the occasion. Then the first page at a 12-point font
# and under a dark palette beside the default, the Submit Sample page during an upload and the Update
# Manager page after an update run, both against the development servers.
# Builds nothing: build first (cmake --preset dev && cmake --build --preset dev).
# Usage: scripts/console-screenshots.sh [PROGRAM_DIR] [OUTPUT_DIR] [SITE_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
shot_tag=screenshots
# shellcheck source=scripts/screenshot-steps.sh
source scripts/screenshot-steps.sh
program_dir="$(realpath "${1:-build/dev/pexa}")"
output_dir="$(realpath -m "${2:-docs}")"
site_dir="$(realpath -m "${3:-$program_dir/../demo-site}")"

need_tools xvfb-run import xdotool
[ -x "$program_dir/PexaVazaZaruzir" ] || fail "no $program_dir/PexaVazaZaruzir; build first"
[ -f "$site_dir/pexa1.html" ] || fail "no demo site in $site_dir; build first"
mkdir -p "$output_dir"

# A program directory of its own with the state an installation has after an update and a scan, and a
# private runtime folder: a console already running on this desktop must not be the one raised.
work="$(mktemp -d)"
server=""
ftp_server=""
update_server=""
cleanup() {
  stop_process "$server"
  stop_process "$ftp_server"
  stop_process "$update_server"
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
[ -n "$port" ] || fail "the HTTP server did not start"
sed -i "s#^SiteUrl=.*#SiteUrl=http://127.0.0.1:$port/#" "$work/program/vendor.ini"
# No web engine runs as root with its sandbox on; for pictures of our own site it may run without.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# The console's pages, in the order that Ctrl+Tab on its page control walks them; it opens on the first.
console_pages() {
  echo scan-system threat-net submit-sample update-manager settings view-log contact-us
}

# On the display: starts $PROGRAM (its standard error into $LOG, when set) and waits for its window.
open_console() {
  start_program "$PROGRAM" 2>"${LOG:-/dev/null}"
  wait_for_window "Pexa VazaZaruzir 4.0"
}

# On the display: Ctrl+Tab on the page control, COUNT times (once when not given).
next_page() {
  local keys=()
  for _ in $(seq "${1:-1}"); do keys+=(ctrl+Tab); done
  xdotool windowfocus --sync "$window" key "${keys[@]}"
  sleep 0.5
}

# On the display: from the first page (where the console opens, where it returns after an update and
# where Ctrl+Tab on the last page leads) to the page NAME.
show_page() {
  local steps=0 page
  for page in $(console_pages); do
    if [ "$page" = "$1" ]; then
      [ "$steps" -eq 0 ] || next_page "$steps"
      return 0
    fi
    steps=$((steps + 1))
  done
  fail "the console has no page $1"
}

# On the display: waits until all eight web panels show their pages.
wait_for_panels() {
  for _ in $(seq 300); do grep -q "all 8 panels checked" "$LOG" && break; sleep 0.1; done
  grep -q "all 8 panels checked" "$LOG" || { echo "$shot_tag: the panels did not load" >&2; cat "$LOG" >&2; exit 1; }
  ! grep "replaced" "$LOG" >&2 || fail "a panel did not show its page"
  sleep 1
}

# On the display: each page into FOLDER once all eight web panels show their pages; Threat Net after a
# run, last: the click on its "Start" leaves the keyboard focus on the pages, and from there Ctrl+Tab
# would put it into the View Log page's table, which keeps Ctrl+Tab for itself.
shoot_pages() {
  local folder="$1" page
  open_console
  wait_for_panels
  for page in $(console_pages); do
    [ "$page" = threat-net ] || shoot "$folder/console-$page.png"
    next_page
  done
  show_page threat-net
  # "Start" lies at 90,365 (80 by 27) on the page, whose top left is at 11,129 in the window.
  click_at 170 508
  sleep 2
  shoot "$folder/console-threat-net.png"
}
XDG_RUNTIME_DIR="$work/runtime" PEXA_AUTOSTART_DIR="$work/autostart" LC_ALL=C PROGRAM="$work/program/PexaVazaZaruzir" \
  LOG="$work/console.log" QT_LOGGING_RULES="pexa.panels.debug=true" \
  on_display shoot_pages "$output_dir"

# The first page under settings users make with qt6ct: a 12-point application font, and a dark palette
# (qt6ct's "darker" scheme) beside the default one. The skin brings its own colours, so the two look
# alike; the window grows with the font.
need_tools convert
[ -f /usr/share/qt6ct/colors/darker.conf ] || fail "qt6ct is missing; run scripts/install-deps.sh test"
# Writes qt6ct's settings into FOLDER: the application font at POINTS, the colour scheme SCHEME (none:
# the style's own palette).
qt6ct_settings() {
  local folder="$1" points="$2" scheme="$3"
  mkdir -p "$folder/qt6ct"
  {
    echo "[Appearance]"
    echo "style=Fusion"
    if [ -n "$scheme" ]; then
      echo "color_scheme_path=/usr/share/qt6ct/colors/$scheme.conf"
      echo "custom_palette=true"
    else
      echo "custom_palette=false"
    fi
    echo "[Fonts]"
    echo "general=\"DejaVu Sans,$points,-1,5,50,0,0,0,0,0\""
  } >"$folder/qt6ct/qt6ct.conf"
}
# On the display: the first page, once the panels show, pictured in OUTPUT.
shoot_first_page() {
  open_console
  wait_for_panels
  shoot "$1"
}
for variant in "12pt 12 -" "default 9 -" "dark 9 darker"; do
  read -r name points scheme <<<"$variant"
  [ "$scheme" != - ] || scheme=""
  qt6ct_settings "$work/config-$name" "$points" "$scheme"
  mkdir -m 700 "$work/runtime-$name"
  XDG_RUNTIME_DIR="$work/runtime-$name" XDG_CONFIG_HOME="$work/config-$name" QT_QPA_PLATFORMTHEME=qt6ct \
    PEXA_AUTOSTART_DIR="$work/autostart" LC_ALL=C PROGRAM="$work/program/PexaVazaZaruzir" LOG="$work/console-$name.log" \
    QT_LOGGING_RULES="pexa.panels.debug=true" on_display shoot_first_page "$work/$name.png"
done
# Fewer colours keep the pictures small; the windows use few.
convert "$work/12pt.png" -colors 256 "$output_dir/console-font-12pt.png"
convert "$work/default.png" "$work/dark.png" -background white -splice 12x0 +append -chop 12x0 +repage -colors 256 \
  "$output_dir/console-default-and-dark-palette.png"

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
wait_for_port_file "$work/ftp.port" "the FTP server"
# This picture is about the page's own controls: no panels (an empty SiteUrl), so no browser windows.
sed -i -e "/^\[Upload\]/,/^\[/{s/^Host=.*/Host=127.0.0.1/;s/^Port=.*/Port=$(cat "$work/ftp.port")/;s/^User=.*/User=samples@pexa.example/}" \
  -e "s/^SiteUrl=.*/SiteUrl=/" "$work/program/vendor.ini"

# On the display: the console's visible windows.
console_windows() {
  xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | sort || true
}

# On the display: the upload of SAMPLE, pictured in OUTPUT.
shoot_upload() {
  local sample="$1" output="$2"
  open_console
  sleep 1
  show_page submit-sample
  local before dialog=""
  before="$(console_windows)"
  click_at 93 497  # Browse...
  for _ in $(seq 100); do
    dialog="$(comm -13 <(echo "$before") <(console_windows) | head -n1)"
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "the file dialog did not open"
  sleep 0.5
  xdotool windowfocus --sync "$dialog" type --delay 20 "$sample"
  xdotool key Return
  for _ in $(seq 100); do [ "$(console_windows)" = "$before" ] && break; sleep 0.1; done
  click_at 240 452  # the contact box
  xdotool key ctrl+a type --delay 20 "me@example.org"
  click_at 326 497  # Submit
  sleep 6
  shoot "$output"
}
XDG_RUNTIME_DIR="$work/runtime" PEXA_AUTOSTART_DIR="$work/autostart" LC_ALL=C PROGRAM="$work/program/PexaVazaZaruzir" \
  on_display shoot_upload "$work/samples/toolbar.dll" "$output_dir/console-submit-uploading.png"

# The Update Manager page after an update run: the demo database's search list as a database package,
# packed by pexa-sigtool, with a manifest it signs with a key of this run, served by the development
# update server.
cp -r "$program_dir/deep" "$work/program/"
cp "$program_dir"/lib*.dat "$work/program/"
mkdir -p "$work/program/Temp" "$work/updates/ver" "$work/updates/data"
sigtool="$program_dir/pexa-sigtool"
public_key="$("$sigtool" keygen "$work/publisher.key")"
"$sigtool" pack-update "$work/updates/data/data.7z" "$program_dir/data/lib70.dat"
"$sigtool" sign-manifest "$work/publisher.key" "$work/updates" --versions 1.0.26,0,4.0,0,0
/usr/bin/python3 tools/dev-servers/update_server.py --root "$work/updates" --port-file "$work/update.port" >/dev/null &
update_server=$!
wait_for_port_file "$work/update.port" "the update server"
sed -i -e "s#^BaseUrl=.*#BaseUrl=http://127.0.0.1:$(cat "$work/update.port")/#" \
  -e "s#^PublisherKey=.*#PublisherKey=$public_key#" "$work/program/vendor.ini"

# On the display, pictured in OUTPUT: to "Update Manager", click "Check for Updates", close "Update
# Successful!" (which shows "Scan System" again) and return to the page.
shoot_update_run() {
  local output="$1"
  open_console
  sleep 1
  show_page update-manager
  click_at 428 500
  sleep 3
  xdotool key Return
  sleep 0.5
  show_page update-manager
  # The pointer away from the buttons, so that none is drawn hovered.
  xdotool mousemove --window "$window" 700 20
  shoot "$output"
}
# A runtime folder of its own: the console of the upload picture may still be on its way out.
mkdir -m 700 "$work/runtime-update"
XDG_RUNTIME_DIR="$work/runtime-update" PEXA_AUTOSTART_DIR="$work/autostart" LC_ALL=C \
  PROGRAM="$work/program/PexaVazaZaruzir" on_display shoot_update_run "$output_dir/console-update-run.png"
echo "screenshots: wrote $(console_pages | wc -w) pages, the 12-point and dark-palette pictures, the upload and the update run to $output_dir"
