#!/usr/bin/env bash
# Installs what the build and the programs need (scripts/install-deps.sh demo), builds, and shows the
# whole product on this machine: the vendor's web site, its update server and its sample upload server
# run on free ports of 127.0.0.1, the program directory's vendor.ini points at them while the demo
# runs, and the console opens where there is a display (its panels show the site, "Quick Scan" scans
# the demo Windows drive that the build lays out beside the program directory, "Submit Sample" uploads
# to the local FTP server). Without a display the command-line programs run in turn and print what
# they found. The servers stop when the demo ends.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${PEXA_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh demo
fi
cmake --preset dev
# The demo update server's manifest lasts 31 days, the longest an installation accepts: one signed
# more than 29 days ago is made again by the build.
update_stamp="build/dev/demo/demo-update-server.stamp"
if [ -f "$update_stamp" ] && [ -n "$(find "$update_stamp" -mtime +29)" ]; then
  rm -f "$update_stamp"
fi
cmake --build --preset dev
build_dir="$PWD/build/dev"
program_dir="$build_dir/pexa"
vendor_ini="$program_dir/vendor.ini"
# The demo drive is the program directory's own drive map; a map from the environment would hide it.
unset PEXA_DOSDEVICES
export PEXA_WINUSER=Demo

work="$(mktemp -d)"
chmod 700 "$work"
server_pids=()
# Everything the demo changed goes back: the servers stop (each by its own pid) and vendor.ini is the
# build's again.
cleanup() {
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -f "$work/vendor.ini" ]; then
    cp -p "$work/vendor.ini" "$vendor_ini"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits until `file` holds a line matching the extended regex `pattern` and prints its first number.
port_from() {
  local file="$1" pattern="$2" pid="$3"
  for _ in $(seq 200); do
    if grep -qE "$pattern" "$file" 2>/dev/null; then
      grep -oE "$pattern" "$file" | head -n1 | grep -oE '[0-9]+$'
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "demo: a server did not start; its output:" >&2
  cat "$file" >&2 || true
  return 1
}

# Serves a folder over HTTP on a free loopback port; sets http_port.
start_http_server() {
  local folder="$1" name="$2"
  /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$folder" 0 \
    >"$work/$name.out" 2>"$work/$name.log" &
  server_pids+=("$!")
  http_port="$(port_from "$work/$name.out" 'port [0-9]+' "$!")"
}

start_site_server() {
  start_http_server "$build_dir/demo-site" site
  site_url="http://127.0.0.1:$http_port/"
}

# The update server: the development update server over the folder the build made (a database package
# and the signed manifest announcing it), logging what it is asked for.
start_update_server() {
  /usr/bin/python3 -u tools/dev-servers/update_server.py --root "$build_dir/demo-update-server" \
    --log "$work/updates.log" >"$work/updates.out" 2>"$work/updates.err" &
  server_pids+=("$!")
  update_url="http://127.0.0.1:$(port_from "$work/updates.out" '^[0-9]+' "$!")/"
}

# The sample upload server, with the account the installation's vendor.ini names.
start_ftp_server() {
  local user password
  user="$(ini_value Upload User)"
  password="$(ini_value Upload Password)"
  mkdir -p "$build_dir/demo-uploads"
  /usr/bin/python3 tools/dev-servers/ftp_server.py --root "$build_dir/demo-uploads" --user "$user" \
    --password "$password" --port-file "$work/ftp.port" >"$work/ftp.out" 2>&1 &
  server_pids+=("$!")
  ftp_port="$(port_from "$work/ftp.port" '^[0-9]+' "$!")"
}

# A value of vendor.ini.
ini_value() {
  /usr/bin/python3 - "$vendor_ini" "$1" "$2" <<'PY'
import sys
path, section, key = sys.argv[1:]
current = None
for line in open(path, encoding="utf-8"):
    line = line.strip()
    if line.startswith("[") and line.endswith("]"):
        current = line[1:-1]
    elif current == section and line.partition("=")[0] == key:
        print(line.partition("=")[2])
        break
PY
}

# Sets Section/Key=value pairs in vendor.ini, keeping every other line (comments included) as it is.
set_ini_values() {
  /usr/bin/python3 - "$vendor_ini" "$@" <<'PY'
import sys
path, pairs = sys.argv[1], sys.argv[2:]
wanted = {}
for pair in pairs:
    name, _, value = pair.partition("=")
    section, _, key = name.partition("/")
    wanted.setdefault(section, {})[key] = value
out, current = [], None

def add_missing(section):
    # Keys the section lacked go after its last line.
    at = len(out)
    while at > 0 and not out[at - 1].strip():
        at -= 1
    missing = [f"{key}={value}" for key, value in wanted.pop(section, {}).items()]
    out[at:at] = missing

for line in open(path, encoding="utf-8").read().splitlines():
    text = line.strip()
    if text.startswith("[") and text.endswith("]"):
        add_missing(current)
        current = text[1:-1]
        out.append(line)
        continue
    key = text.partition("=")[0]
    if "=" in text and key in wanted.get(current, {}):
        out.append(f"{key}={wanted[current].pop(key)}")
    else:
        out.append(line)
add_missing(current)
for section in list(wanted):
    out.append(f"[{section}]")
    add_missing(section)
with open(path, "w", encoding="utf-8") as file:
    file.write("\n".join(out) + "\n")
PY
}

start_site_server
start_update_server
start_ftp_server
cp -p "$vendor_ini" "$work/vendor.ini"
set_ini_values "Web/SiteUrl=$site_url" "Update/BaseUrl=$update_url" "Upload/Host=127.0.0.1" \
  "Upload/Port=$ftp_port"
echo "demo: web site $site_url, updates $update_url, uploads ftp://127.0.0.1:$ftp_port/ (into $build_dir/demo-uploads)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
    echo "demo: running as root, the web panels stay on \"Error Connecting...\" (no browser runs as root)"
  fi
  # The console's exit status is the demo's; the servers stop once it has ended.
  "$program_dir/PexaVazaZaruzir"
  exit
fi

set +e
echo "demo: pexa-scan a (a Quick scan of the demo drive)"
"$program_dir/pexa-scan" a
scan_status=$?
for tool in pexa-update pexa-threatnet; do
  if [ -x "$program_dir/$tool" ]; then
    echo "demo: $tool"
    "$program_dir/$tool"
    echo "demo: $tool ended with status $?"
  fi
done
set -e
# pexa-scan exits 1 when it found something, which is what the demo drive is for.
[ "$scan_status" -le 1 ]
