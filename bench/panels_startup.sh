#!/usr/bin/env bash
# What the console's eight web panels cost: the time until all eight have loaded and been checked, and
# the console's total memory (proportional set size of the console and its web engine processes, from
# /proc/<pid>/smaps_rollup), beside the same console started without panels (an empty [Web] SiteUrl).
# The site is the demo site on a loopback HTTP server. Five starts each on one virtual display, median.
# Goal: under 250 MB and under 2 s.
# Usage: bench/panels_startup.sh [BUILD_DIR]   (default build/dev; build the console and pexa-demo first)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/dev}")"
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
[ -x "$build/pexa/PexaVazaZaruzir" ] || { echo "bench: no $build/pexa/PexaVazaZaruzir; build first" >&2; exit 1; }
[ -f "$build/demo-site/pexa1.html" ] || { echo "bench: no $build/demo-site; build pexa-demo first" >&2; exit 1; }

work="$(mktemp -d)"
chmod 700 "$work"
server=""
cleanup() {
  [ -z "$server" ] || { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/program" "$work/runtime" "$work/autostart"
chmod 700 "$work/runtime"
cp "$build/pexa/PexaVazaZaruzir" "$build/pexa/vendor.ini" "$build/pexa/path1.ls" "$work/program/"

/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$build/demo-site" 0 >"$work/http.out" 2>/dev/null &
server=$!
for _ in $(seq 200); do grep -q "port [0-9]" "$work/http.out" && break; sleep 0.05; done
port="$(grep -oE 'port [0-9]+' "$work/http.out" | grep -oE '[0-9]+')"
[ -n "$port" ] || { echo "bench: the HTTP server did not start" >&2; exit 1; }

# The engine refuses to run as root with its sandbox; a benchmark is where it may run without one.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

XDG_RUNTIME_DIR="$work/runtime" PEXA_AUTOSTART_DIR="$work/autostart" PROGRAM="$work/program/PexaVazaZaruzir" \
  SITE="http://127.0.0.1:$port/" WORK="$work" QT_LOGGING_RULES="pexa.panels.debug=true" \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    unset PEXA_DOSDEVICES WINEPREFIX
    ini="$(dirname "$PROGRAM")/vendor.ini"
    tree() {  # a pid and all its descendants
      echo "$1"
      local child
      for child in $(pgrep -P "$1" || true); do tree "$child"; done
    }
    pss_kb() {  # the summed proportional set size of a process tree, KiB
      local total=0 pid kb
      for pid in $(tree "$1"); do
        kb=$(awk "/^Pss:/ {print \$2}" "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
        total=$((total + ${kb:-0}))
      done
      echo "$total"
    }
    measure() {  # site URL or empty -> "ms-since-start processes KiB ms-since-navigating"
      sed -i "s#^SiteUrl=.*#SiteUrl=$1#" "$ini"
      local start pid done_at log="$WORK/console.log" tries
      : >"$log"
      start=$(date +%s%N)
      "$PROGRAM" 2>"$log" &
      pid=$!
      for ((tries = 0; tries < 6000; tries++)); do
        if [ -n "$1" ]; then
          grep -q "all 8 panels checked" "$log" && break
        else
          xdotool search --onlyvisible --name "^Pexa VazaZaruzir 4.0\$" >/dev/null 2>&1 && break
        fi
        sleep 0.005
      done
      ((tries < 6000)) || { echo "bench: the console did not get ready within a minute" >&2; cat "$log" >&2; kill "$pid"; exit 1; }
      done_at=$(date +%s%N)
      if [ -n "$1" ] && grep -q "replaced" "$log"; then
        echo "bench: a panel did not show its page:" >&2; grep "replaced" "$log" >&2; kill "$pid"; exit 1
      fi
      sleep 2
      local processes kb
      processes=$(tree "$pid" | wc -l)
      kb=$(pss_kb "$pid")
      kill "$pid"
      wait "$pid" 2>/dev/null || true
      local navigated
      navigated=$(grep -oE "checked [0-9]+ ms" "$log" | grep -oE "[0-9]+" || echo 0)
      echo "$(( (done_at - start) / 1000000 )) $processes $kb $navigated"
    }
    median() { sort -n | sed -n 3p; }
    for site in "$SITE" ""; do
      times=(); counts=(); sizes=(); loads=()
      for _ in 1 2 3 4 5; do
        read -r ms n kb nav < <(measure "$site")
        times+=("$ms"); counts+=("$n"); sizes+=("$kb"); loads+=("$nav")
      done
      label="without panels"; what="window shown"
      if [ -n "$site" ]; then label="with 8 panels"; what="all 8 panels checked"; fi
      printf "console %-15s %-21s %5s ms after start; %s processes, PSS %4s MiB (median of 5)\n" "$label" \
        "$what" "$(printf "%s\n" "${times[@]}" | median)" "$(printf "%s\n" "${counts[@]}" | median)" \
        "$(( $(printf "%s\n" "${sizes[@]}" | median) / 1024 ))"
      if [ -n "$site" ]; then
        printf "%24s loading and checking alone: %s ms after the panels were told to navigate\n" "" \
          "$(printf "%s\n" "${loads[@]}" | median)"
      fi
    done
  '
