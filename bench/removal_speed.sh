#!/usr/bin/env bash
# Removal speed: pexa-scan --remove over 2,000 threat files (one request per file to the force-delete
# helper over one open device), against the same scan without --remove, beside `rm` of the same files,
# all in one run. Must run as root. Usage: bench/removal_speed.sh [BUILD_DIR]   (default build/release)
# PEXA_BENCH_WRAP="perf record -g -o FILE" profiles the removing run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target pexa-scan pexa-sigtool pexa-force-delete >/dev/null
fi
[ "$(id -u)" = 0 ] || { echo "removal needs root" >&2; exit 1; }

# Below /tmp, not /var/tmp: the helper removes nothing below the installed system's folders.
work=$(mktemp -d /tmp/pexa-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
program="$work/program"
mkdir -p "$program/data" "$work/source" "$work/drive/Data"
cp "$build/pexa/vendor.ini" "$build/pexa/PexaScan.sys" "$program/"
mkdir -p "$program/dosdevices" && ln -s "$work/drive" "$program/dosdevices/c:"
export PEXA_RUNTIME_DIR="$work/run"

count=2000
/usr/bin/python3 - "$work/source" "$count" <<'PY'
import hashlib, sys
source, count = sys.argv[1], int(sys.argv[2])
with open(source + "/threats.txt", "w") as f:
    for i in range(count):
        body = b"MZ threat %d" % i
        f.write("%s,Bench.Threat.%d\n" % (hashlib.md5(body).hexdigest().upper(), i))
PY
"$build/pexa/pexa-sigtool" --program-dir "$program" build "$work/source" "$program" >/dev/null

lay() {  # the threat files, afresh
  rm -rf "$work/drive/Data" && mkdir -p "$work/drive/Data"
  /usr/bin/python3 -c '
import sys
for i in range(int(sys.argv[2])):
    open("%s/t%05d.exe" % (sys.argv[1], i), "wb").write(b"MZ threat %d" % i)' "$work/drive/Data" "$count"
  : >"$program/his.log"
}
seconds() {  # command...: wall seconds
  /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}
scan=(env -u PEXA_DOSDEVICES "$build/pexa/pexa-scan" --program-dir "$program" --target 'C:\Data')

lay; scanOnly=$(seconds "${scan[@]}")
lay; withRemove=$(seconds ${PEXA_BENCH_WRAP:-} "${scan[@]}" --remove)
left=$(find "$work/drive/Data" -type f | wc -l)
logged=$(wc -l <"$program/his.log")
lay; rmOnly=$(seconds sh -c "find '$work/drive/Data' -type f -print0 | xargs -0 rm -f")

printf 'files: %d; after --remove %d left, %d logged\n' "$count" "$left" "$logged"
printf 'scan only        %8.2f s\n' "$scanOnly"
printf 'scan + remove    %8.2f s\n' "$withRemove"
printf 'removal share    %8.2f s  %8.0f files/s\n' "$(echo "$withRemove - $scanOnly" | bc -l)" \
  "$(echo "$count / ($withRemove - $scanOnly + 0.0001)" | bc -l)"
printf 'rm (peer)        %8.2f s  %8.0f files/s\n' "$rmOnly" "$(echo "$count / ($rmOnly + 0.0001)" | bc -l)"
