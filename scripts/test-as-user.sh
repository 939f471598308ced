#!/usr/bin/env bash
# Runs the tests of a build once more as an ordinary user, as a developer's own clone would: run as
# root after scripts/test.sh (CI does). The user is $PEXA_TEST_USER (default pexa-test), made with
# useradd when missing. The build tree becomes that user's for the run, as a tree one builds oneself
# is (the program directory's vendor.ini is readable by its owner only), and its owner's again
# afterwards; the user has a home and a temporary folder, and no session of its own.
#
#   scripts/test-as-user.sh [PRESET]     (default: dev; the preset must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
user="${PEXA_TEST_USER:-pexa-test}"
build="build/$preset"

fail() { echo "test-as-user: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run it as root: it makes the user and hands the build tree over"
[ -f "$build/CTestTestfile.cmake" ] || fail "$build is not built; run scripts/test.sh $preset first"
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --create-home --user-group --shell /bin/bash "$user"
fi
# The user reads the sources where they are: every folder above them must let it through.
runuser -u "$user" -- test -r CMakePresets.json ||
  fail "$user cannot read $PWD; the checkout must be readable by other users"

work="$(mktemp -d)"
chown "$user:" "$work"
chmod 700 "$work"
owner="$(stat -c %u:%g "$build")"
cleanup() {
  chown -R "$owner" "$build"
  rm -rf "$work"
}
trap cleanup EXIT
chown -R "$user:" "$build"
home="$(getent passwd "$user" | cut -d: -f6)"
home_before="$(find "$home" -mindepth 1 | sort)"
# A clean environment, as a login would give it: no root's settings, no display, no session bus, no
# runtime folder (the programs then use a private folder of their own).
status=0
runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 HOME="$home" USER="$user" \
  LOGNAME="$user" TMPDIR="$work" ctest --preset "$preset" || status=$?

# A run leaves nothing behind: no process of the user, no file of it in the shared temporary and
# runtime folders, nothing new in its home.
for _ in $(seq 50); do
  pgrep -u "$user" >/dev/null || break
  sleep 0.1
done
if pgrep -u "$user" >/dev/null; then
  echo "test-as-user: processes left running by the tests:" >&2
  ps -o pid,args -u "$user" >&2
  for pid in $(pgrep -u "$user"); do kill "$pid" 2>/dev/null || true; done
  status=1
fi
left="$(find /tmp /var/tmp /dev/shm /run -xdev -mindepth 1 -maxdepth 1 -user "$user" ! -path "$work" 2>/dev/null)"
if [ -n "$left" ]; then
  printf 'test-as-user: left behind by the tests:\n%s\n' "$left" >&2
  status=1
fi
home_after="$(find "$home" -mindepth 1 | sort)"
if [ "$home_after" != "$home_before" ]; then
  echo "test-as-user: the tests wrote into $home:" >&2
  comm -13 <(echo "$home_before") <(echo "$home_after") >&2
  status=1
fi
exit "$status"
