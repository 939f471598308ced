# shellcheck shell=bash
# The steps the screenshot scripts share; each sources this file from the source tree's root after
# setting `shot_tag`, the word its messages start with.
#
# A picture is taken on a virtual display that xvfb-run starts for a shell of its own. `on_display`
# hands that shell the text of every function defined so far (xvfb-run, a POSIX shell script, would
# drop an exported function), so what happens on the display is written as a function like any other,
# which gets the script's values as its arguments or, for the programs it starts, as environment.

# shellcheck disable=SC2154 # shot_tag is the sourcing script's
fail() {
  echo "$shot_tag: $*" >&2
  exit 1
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/install-deps.sh test"
  done
}

# Ends a process that this script started (none when PID is empty) and waits for it.
stop_process() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Waits until a development server has written the port it listens on into FILE; WHAT names the server.
wait_for_port_file() {
  local file="$1" what="$2"
  for _ in $(seq 100); do
    [ -s "$file" ] && return 0
    sleep 0.1
  done
  fail "$what did not start"
}

# Runs the function SESSION with ARGS in a shell of its own on a new 1024x768 virtual display, with the
# design font as the desktop's sans-serif (see design-font.conf).
on_display() {
  FONTCONFIG_FILE="$PWD/scripts/design-font.conf" xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c "$(declare -f)
$(declare -p shot_tag)
set -euo pipefail
\"\$@\"" on_display "$@"
}

# The steps below run on the display.

# Starts a program in the background and ends it when the shell ends; sets `program_pid`.
start_program() {
  "$@" &
  program_pid=$!
  trap 'kill "$program_pid" 2>/dev/null || true' EXIT
}

# Waits for a visible window whose title is TITLE; sets `window`.
wait_for_window() {
  local title="$1"
  window=""
  for _ in $(seq 50); do
    window="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && return 0
    sleep 0.2
  done
  echo "$shot_tag: the window \"$title\" did not appear; the windows there are:" >&2
  xwininfo -root -tree >&2
  exit 1
}

# Clicks at X,Y in `window`.
click_at() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

# Saves a picture of `window` as FILE.
shoot() {
  import -window "$window" "$1"
}
