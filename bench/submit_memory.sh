#!/bin/sh
# The submitter's memory and upload speed: three sparse files of 1 GiB each (64 MiB of pseudo-random
# bytes at the start of each, the rest a hole) are packed and uploaded to the development FTP server on
# 127.0.0.1 as PexaSubmit does; its peak resident memory is printed beside the goal (under 64 MB). Then
# the archive that arrived is uploaded again, by pexa and by `curl -T` (passive mode, as pexa sends),
# best of five each (the machine may be busy); pexa's throughput is printed beside curl's (goal: at
# least 0.9x).
#
#   bench/submit_memory.sh [BUILD_DIR] [GIB_PER_FILE]
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/bench}
gib=${2:-1}

command -v curl >/dev/null 2>&1 || apt-get install -y curl >/dev/null
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

# PEXA_BENCH_NO_BUILD=1 measures the binaries already in BUILD_DIR.
if [ -z "${PEXA_BENCH_NO_BUILD:-}" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEXA_WITH_QT=OFF \
    -DPEXA_BUILD_TESTS=OFF -DPEXA_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target pexa-bench-submit >"$build/bench-build.log" 2>&1 || {
    cat "$build/bench-build.log" >&2
    exit 1
  }
fi
bench="$build/bench/pexa-bench-submit"

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

user=bench@pexa.test
password=Bench1234567
/usr/bin/python3 "$repo/tools/dev-servers/ftp_server.py" --root "$work/server" --user "$user" \
  --password "$password" --port-file "$work/port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# A program directory whose C: drive holds the three files, listed in SF.txt.
dir="$work/pexa"
mkdir -p "$dir/Temp" "$dir/dosdevices" "$work/drive/Samples"
ln -s "$work/drive" "$dir/dosdevices/c:"
sed -e "s/^Host=.*/Host=127.0.0.1/" -e "s/^Port=.*/Port=$port/" -e "s/^User=.*/User=$user/" \
  -e "/^\[Upload\]/,/^\[/ s/^Password=.*/Password=$password/" "$build/pexa/vendor.ini" >"$dir/vendor.ini"
: >"$dir/SF.txt"
for n in 1 2 3; do
  file="$work/drive/Samples/sample$n.exe"
  head -c $((64 * 1048576)) /dev/urandom >"$file"
  truncate -s "${gib}G" "$file"
  printf 'C:\\Samples\\sample%s.exe\r\n' "$n" >>"$dir/SF.txt"
done

sent=$("$bench" send "$dir")
archive=$(ls "$work/server/dirsf"/*.zip)
size=$(stat -c %s "$archive")
echo "$sent" | awk -v gib="$gib" -v mb="$((size / 1048576))" '{
  printf "packing and sending 3 x %s GiB (sparse): %.1f s, peak %.1f MB (goal: under 64 MB); archive %s MB\n\n", gib, $1, $2, mb }'

# Best seconds of five uploads of the same archive.
best() {
  result=""
  for run in 1 2 3 4 5; do
    rm -f "$work/server/dirsf/again.zip"
    seconds=$("$@") || exit 1
    result=$(awk -v best="$result" -v s="$seconds" 'BEGIN { if (best == "" || s < best + 0) print s; else print best }')
  done
  echo "$result"
}
cp "$archive" "$work/again.zip"
ours=$(best sh -c '"$1" upload "$2" "$3" | cut -d" " -f1' sh "$bench" "$dir" "$work/again.zip")
peer=$(best sh -c 'curl -sS --ftp-pasv -T "$1" -u "$2" "$3" -w "%{time_total}\n" -o /dev/null' \
  sh "$work/again.zip" "$user:$password" "ftp://127.0.0.1:$port/dirsf/again.zip")
printf '%-28s %8s %10s\n' "" "seconds" "MB/s"
awk -v s="$ours" -v b="$size" 'BEGIN { printf "%-28s %8.2f %10.1f\n", "pexa upload", s, b / 1048576 / s }'
awk -v s="$peer" -v b="$size" 'BEGIN { printf "%-28s %8.2f %10.1f\n", "curl -T (passive mode)", s, b / 1048576 / s }'
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "\npexa uploads at %.2fx the throughput of curl -T (goal: at least 0.9x)\n", (o > 0 ? p / o : 0) }'
