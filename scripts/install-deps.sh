#!/usr/bin/env bash
# Installs from Debian's packages what one of the project's commands needs:
#
#   scripts/install-deps.sh demo      the build and what the programs and the demo run on (the default)
#   scripts/install-deps.sh test      the same and every tool the tests start: Wine, clang for the
#                                     sanitizer builds, a virtual display, polkit, udisks2, ntfs-3g, ...
#   scripts/install-deps.sh package   the same as demo and what makes and checks the Debian package
#   scripts/install-deps.sh lint      the build and clang-format and clang-tidy (scripts/lint.sh)
#   scripts/install-deps.sh all       everything (CI)
#
# As root it installs; otherwise through sudo. Without either it says in one line what to run as root
# and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-demo}"

# The compiler, the libraries the programs link, and the test framework and the libraries its disk
# image tools link (the dev build builds the tests).
build=(
  g++ cmake ninja-build pkgconf git
  qt6-base-dev qt6-svg-dev qt6-webengine-dev libgl-dev
  libarchive-dev nettle-dev libcurl4-openssl-dev libssl-dev libsystemd-dev libsodium-dev libisal-dev
  libtsk-dev libqcow-dev libvmdk-dev libvhdi-dev libbde-dev libbfio-dev
  googletest libgtest-dev libgmock-dev
  ntfs-3g-dev libbde-dev
)
# What the programs and the demo's servers run on: 7-Zip packs samples, the demo's FTP server is
# pyftpdlib, and the console's windows need Qt's platform plugins and the web engine's process.
runtime=(7zip python3 python3-pyftpdlib qt6-qpa-plugins libqt6webenginecore6-bin fonts-dejavu-core)
# What the tests start besides the programs.
test_tools=(
  clang libclang-rt-14-dev zip unzip vsftpd ntfs-3g gdisk xz-utils locales groff-base python3-jsonschema python3-yaml
  ewf-tools qemu-utils mtools dosfstools cryptsetup-bin exfatprogs
  xvfb xauth openbox trayer x11-utils xdotool imagemagick dbus-daemon udisks2 udev polkitd pkexec
  wine64 wine
  libbenchmark-dev time bc
  slurm-wlm munge
  fonts-noto-core qt6ct
  fdisk
  at-spi2-core python3-pyatspi
)
# What checks the sources (scripts/lint.sh); clang-tidy brings run-clang-tidy.
lint_tools=(clang-format clang-tidy)
# What makes the Debian package (icons, compressed pages) and checks it.
package_tools=(dpkg-dev librsvg2-bin lintian desktop-file-utils appstream)

case "$what" in
  demo) packages=("${build[@]}" "${runtime[@]}") ;;
  test) packages=("${build[@]}" "${runtime[@]}" "${test_tools[@]}") ;;
  package) packages=("${build[@]}" "${runtime[@]}" "${package_tools[@]}") ;;
  lint) packages=("${build[@]}" "${lint_tools[@]}") ;;
  all) packages=("${build[@]}" "${runtime[@]}" "${test_tools[@]}" "${lint_tools[@]}" "${package_tools[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [demo|test|package|lint|all]" >&2
    exit 2
    ;;
esac

# Nothing to do when every package is installed already (then no root is needed either).
missing=()
for package in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
    missing+=("$package")
  fi
done
[ "${#missing[@]}" -gt 0 ] || exit 0

hint="Installing needs root: run \"su -c '$PWD/scripts/install-deps.sh $what'\" (or the same as root), then this again."
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$hint" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${SUDO[@]}" apt-get update -o DPkg::Lock::Timeout=600 ||
  ! "${SUDO[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"; then
  # sudo refused (no such right, no password) or apt failed: say what root must run.
  [ "${#SUDO[@]}" -eq 0 ] || echo "$hint" >&2
  exit 1
fi
