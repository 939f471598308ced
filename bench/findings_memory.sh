#!/usr/bin/env bash
# Memory per finding: pexa-scan over 20,000 executables with long Windows-like paths, once with a
# database that names all of them (10,000 threats, 10,000 suspicious files) and once with a database of
# the same size that names none; the difference in peak resident memory over 20,000 is what one finding
# costs. clamscan -r is measured the same way beside it (the same digests as a .hdb database).
# Usage: bench/findings_memory.sh [BUILD_DIR]   (default build/release; configured with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [ "$build" = build/release ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target pexa-scan pexa-sigtool >/dev/null
fi
command -v clamscan >/dev/null || apt-get install -y -o DPkg::Lock::Timeout=600 clamav >/dev/null

work=$(mktemp -d /var/tmp/pexa-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive" "$work/source-all" "$work/source-none"
count=20000

# Each file's content is its own, so each has its own digest; the "none" sources name the digests of
# contents that are not on the drive.
/usr/bin/python3 - "$work/drive" "$work" "$count" <<'PY'
import hashlib, os, sys
drive, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
def lines(kind, bodies):
    threats = ["%s,Bench.Threat.%d\n" % (hashlib.md5(b).hexdigest().upper(), i)
               for i, b in enumerate(bodies[: count // 2])]
    suspicious = ["%s\n" % hashlib.md5(b).hexdigest().upper() for b in bodies[count // 2 :]]
    open(os.path.join(work, "source-" + kind, "threats.txt"), "w").writelines(threats)
    open(os.path.join(work, "source-" + kind, "suspicious.txt"), "w").writelines(suspicious)
    with open(os.path.join(work, kind + ".hdb"), "w") as f:
        for i, b in enumerate(bodies):
            f.write("%s:%d:Bench.Finding.%d\n" % (hashlib.md5(b).hexdigest(), len(b), i))
present = []
for i in range(count):
    folder = os.path.join(drive, "Program Files", "Vendor Application Suite", "Component %03d" % (i % 100),
                          "Shared Libraries")
    os.makedirs(folder, exist_ok=True)
    body = b"MZ finding %d" % i
    with open(os.path.join(folder, "application-module-%05d.exe" % i), "wb") as f:
        f.write(body)
    present.append(body)
lines("all", present)
lines("none", [b"MZ elsewhere %d" % i for i in range(count)])
PY
for kind in all none; do
  mkdir -p "$work/program-$kind/dosdevices"
  cp "$build/pexa/vendor.ini" "$work/program-$kind/"
  ln -s "$work/drive" "$work/program-$kind/dosdevices/c:"
  "$build/pexa/pexa-sigtool" --program-dir "$work/program-$kind" build "$work/source-$kind" \
    "$work/program-$kind" >/dev/null
done

peak() {  # the smallest peak resident memory (KiB) of three runs of a command
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    local kib
    kib=$(tail -n 1 "$work/time")
    if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
  done
  echo "$best"
}
report() {  # label, KiB with findings, KiB without
  printf '%-10s %8d KiB with %d findings, %8d KiB with none: %6.0f bytes per finding\n' "$1" "$2" "$count" \
    "$3" "$(echo "($2 - $3) * 1024 / $count" | bc -l)"
}
ours() { echo env -u PEXA_DOSDEVICES "$build/pexa/pexa-scan" --program-dir "$work/program-$1"; }
target='C:\Program Files'
found=$($(ours all) --target "$target" 2>/dev/null | grep -c . || true)
echo "pexa-scan lists $found findings"
report pexa-scan "$(peak $(ours all) --target "$target")" "$(peak $(ours none) --target "$target")"
report clamscan "$(peak clamscan --no-summary -r -d "$work/all.hdb" "$work/drive")" \
  "$(peak clamscan --no-summary -r -d "$work/none.hdb" "$work/drive")"
