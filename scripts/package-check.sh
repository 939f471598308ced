#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made, on this machine, as root: lintian finds no
# error, the desktop entries and the AppStream file validate; then it installs the package with apt,
# runs pexa-scan --version, the hand-over of a disk image run to pexa-scan-image, a Quick scan of a
# small Windows drive, a removal through polkit and the console's start as an ordinary user, purges the
# package and checks that nothing of it is left outside that user's home.
#
#   scripts/package-check.sh [PACKAGE.deb]     (default: build/release/pexa-vazazaruzir_*_amd64.deb)
#
# The user is $PEXA_CHECK_USER (default pexa-check), made with useradd when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package-check: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run it as root: it installs and purges the package"

deb="${1:-}"
if [ -z "$deb" ]; then
  debs=(build/release/pexa-vazazaruzir_*_amd64.deb)
  [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in build/release; run scripts/package.sh"
  deb="${debs[0]}"
fi
deb="$(realpath "$deb")"
package=pexa-vazazaruzir
work="$(mktemp -d)"
installed=0
# A failed check purges what it installed all the same.
cleanup() {
  if [ "$installed" = 1 ]; then
    apt-get purge -y -o DPkg::Lock::Timeout=600 "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== lintian"
lintian --fail-on error "$deb"

echo "== contents"
# The demo's drive, site and servers stay in the build tree.
if dpkg-deb -c "$deb" | grep -iE 'demo|dosdevices'; then
  fail "the package holds the demo's files"
fi

echo "== desktop entries and AppStream file"
dpkg-deb -x "$deb" "$work/content"
desktop-file-validate "$work"/content/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/content/usr/share/metainfo/*.metainfo.xml

# The ordinary user is made before the snapshot: what useradd writes (the backups of /etc/subuid and
# /etc/subgid among them) is the system's, not the package's.
user="${PEXA_CHECK_USER:-pexa-check}"
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$user"
fi

# What the package may leave behind is compared with what was there before it came.
snapshot() {
  find /usr /etc /opt /var/lib -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf \) -prune \
    -o -print 2>/dev/null | LC_ALL=C sort
}
snapshot >"$work/before"

echo "== install"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -o DPkg::Lock::Timeout=600 "$deb"
installed=1

home="$(getent passwd "$user" | cut -d: -f6)"
# setpriv and env each run the next command in their own place (no process in between), so the
# console started in the background is the process $! names, and a signal reaches it directly.
as_user_command=(setpriv --reuid="$user" --regid="$user" --init-groups
  env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin)
as_user() { "${as_user_command[@]}" "$@"; }

echo "== pexa-scan --version"
version="$(as_user pexa-scan --version)"
echo "$version"
# The version, then the database set the user's scans use: the shipped one, with its keys.
[ "$(head -n 1 <<<"$version")" = "pexa-scan $(dpkg-deb -f "$deb" Version)" ] ||
  fail "pexa-scan --version printed \"$version\""
grep -qE '^database set of .*: [1-9][0-9]* threat keys, [0-9]+ suspicious keys, in ' <<<"$version" ||
  fail "pexa-scan --version names no database set: \"$version\""

echo "== a disk image goes to pexa-scan-image, for $user and for root"
# pexa-scan loads none of the image layer's libraries; an image run goes on in the twin beside it, which
# answers for the image (here one that is not there) itself.
[ -x "/usr/lib/$package/pexa-scan-image" ] || fail "pexa-scan-image is not installed beside pexa-scan"
if ldd "/usr/lib/$package/pexa-scan" | grep -F libtsk; then fail "pexa-scan links The Sleuth Kit"; fi
for who in "$user" root; do
  status=0
  if [ "$who" = root ]; then
    pexa-scan --image "$work/no-such.img" --drives 2>"$work/image.err" || status=$?
  else
    as_user pexa-scan --image "$work/no-such.img" --drives 2>"$work/image.err" || status=$?
  fi
  { [ "$status" -eq 2 ] && grep -qF no-such.img "$work/image.err" &&
    ! grep -qF 'cannot be started' "$work/image.err"; } ||
    { cat "$work/image.err" >&2; fail "pexa-scan --image as $who did not reach pexa-scan-image (status $status)"; }
done

echo "== the shipped test file, as $user"
status=0
as_user pexa-scan --drive C=/usr/share/pexa-vazazaruzir --target 'C:\' >"$work/testfile.out" 2>"$work/testfile.err" ||
  status=$?
cat "$work/testfile.out"
[ "$status" -eq 1 ] || { cat "$work/testfile.err" >&2; fail "the scan of the shipped test file ended with status $status, not 1"; }
grep -qF 'THREAT	Pexa.TestFile.Demo	' "$work/testfile.out" || fail "the shipped test file was not found"

echo "== Quick scan of a Windows drive, as $user"
# The user's own drive: a Windows folder with the demo's harmless test file, which the shipped database
# names, and a clean file beside it.
drive="$home/package-check/drive_c"
as_user mkdir -p "$drive/Windows/system32" "$home/package-check/dosdevices"
as_user sh -c 'cat >"$1/Windows/system32/pexatest.exe" && printf "MZ clean" >"$1/Windows/notepad.exe"' - "$drive" \
  <demo/drive/c/Windows/system32/pexatest.exe
as_user ln -sfn "$drive" "$home/package-check/dosdevices/c:"
status=0
as_user env PEXA_DOSDEVICES="$home/package-check/dosdevices" PEXA_WINUSER=Demo pexa-scan a \
  >"$work/scan.out" 2>"$work/scan.err" || status=$?
cat "$work/scan.out"
[ "$status" -eq 1 ] || { cat "$work/scan.err" >&2; fail "the Quick scan ended with status $status, not 1"; }
grep -qxF 'THREAT	Pexa.TestFile.Demo	C:\\Windows\\system32\\pexatest.exe' "$work/scan.out" ||
  fail "the Quick scan did not report the test file"
userdir="$home/.local/share/pexa-vazazaruzir"
[ "$(stat -c %a "$userdir")" = 700 ] || fail "$userdir is not the user's private folder"
[ -f "$userdir/path.ls" ] && [ ! -L "$userdir/path.ls" ] || fail "the scan did not write path.ls into $userdir"

mkdir -m 0700 "$work/runtime" && chown "$user" "$work/runtime"
echo "== removal as $user, with the administrator's consent through polkit"
# A threat in a folder of root's, which the user cannot delete: pexa-scan starts the installed helper
# through pkexec under the installed polkit action, and a rule of this check's own consents for the
# user. pkexec talks to the system bus at its fixed address: the machine's, or one started here.
# The test file is the user's own, in a folder of root's: the helper may remove it for that user. A
# copy that belongs to root beside it is named as a threat too, and must stay: the consent covers no
# file of root's on the host.
rootdrive="$work/rootdrive"
mkdir -p "$rootdrive/c/Windows/system32" "$rootdrive/dosdevices"
cp demo/drive/c/Windows/system32/pexatest.exe "$rootdrive/c/Windows/system32/"
cp demo/drive/c/Windows/system32/pexatest.exe "$rootdrive/c/Windows/system32/pexaroot.exe"
chown "$user" "$rootdrive/c/Windows/system32/pexatest.exe"
ln -s "$rootdrive/c" "$rootdrive/dosdevices/c:"
chmod -R a+rX "$rootdrive"
grep -q '<allow_active>auth_admin</allow_active>' /usr/share/polkit-1/actions/org.pexa.vazazaruzir.policy ||
  fail "the installed action does not ask the administrator every time"
chmod 0711 "$work"
rule=/etc/polkit-1/rules.d/10-pexa-package-check.rules
cat >"$rule" <<RULE
polkit.addRule(function(action, subject) {
  if (action.id == "org.pexa.vazazaruzir.remove" && subject.user == "$user") { return polkit.Result.YES; }
});
RULE
daemons=()
stop_daemons() {
  rm -f "$rule"
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
}
trap 'stop_daemons; cleanup' EXIT
bus_answers() { dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; }
if ! bus_answers; then
  rm -f /run/dbus/system_bus_socket
  dbus-daemon --system --nofork --nopidfile --nosyslog &
  daemons+=($!)
  for _ in $(seq 100); do bus_answers && break; sleep 0.1; done
fi
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
  string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'; then
  /usr/lib/polkit-1/polkitd --no-debug &
  daemons+=($!)
fi
# Until polkitd knows the action and applies the rule (one that ran before reads new files a moment
# after they appear).
for _ in $(seq 100); do
  as_user sh -c 'pkcheck --action-id org.pexa.vazazaruzir.remove --process $$' >/dev/null 2>&1 && break
  sleep 0.1
done
status=0
as_user env PEXA_DOSDEVICES="$rootdrive/dosdevices" PEXA_WINUSER=Demo XDG_RUNTIME_DIR="$work/runtime" \
  pexa-scan --remove a >"$work/remove.out" 2>"$work/remove.err" || status=$?
cat "$work/remove.out"
[ "$status" -eq 2 ] || { cat "$work/remove.err" >&2; fail "the removing scan ended with status $status, not 2"; }
grep -qxF 'REMOVED	Pexa.TestFile.Demo	C:\\Windows\\system32\\pexatest.exe	gone' "$work/remove.out" ||
  fail "the test file was not removed"
[ ! -e "$rootdrive/c/Windows/system32/pexatest.exe" ] || fail "the test file is still there"
grep -qxF "REMOVED	Pexa.TestFile.Demo	C:\\\\Windows\\\\system32\\\\pexaroot.exe	still there	neither on a Windows file system nor the user's own file" \
  "$work/remove.out" || fail "root's copy was not refused with the reason"
[ -e "$rootdrive/c/Windows/system32/pexaroot.exe" ] || fail "root's copy was removed"
stop_daemons
trap cleanup EXIT

echo "== the console starts, as $user"
# Offscreen, without a tray: the console opens its window. It must still run after a while, and end
# cleanly on SIGTERM, as at the end of a session.
"${as_user_command[@]}" QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 XDG_RUNTIME_DIR="$work/runtime" \
  pexa-vazazaruzir >"$work/console.log" 2>&1 &
console=$!
sleep 10
kill -0 "$console" 2>/dev/null || { cat "$work/console.log" >&2; fail "the console ended by itself"; }
# A console held by an error box at its start would not end: its window never came to watch for the
# signal.
kill -TERM "$console"
for _ in $(seq 100); do kill -0 "$console" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$console" 2>/dev/null; then
  kill -KILL "$console"
  cat "$work/console.log" >&2
  fail "the console did not end on SIGTERM"
fi
status=0
wait "$console" || status=$?
[ "$status" -eq 0 ] || { cat "$work/console.log" >&2; fail "the console ended with status $status on SIGTERM"; }

echo "== purge"
apt-get purge -y -o DPkg::Lock::Timeout=600 "$package"
installed=0
if dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed; then
  fail "the package is still installed"
fi
snapshot >"$work/after"
# The desktop's caches are the system's own, rebuilt by triggers whoever installs what.
left="$(LC_ALL=C comm -13 "$work/before" "$work/after" |
  grep -vE '/(mimeinfo\.cache|icon-theme\.cache)$' || true)"
[ -z "$left" ] || fail "left behind after the purge:
$left"
echo "package-check: all checks passed"
