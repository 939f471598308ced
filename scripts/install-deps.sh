#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkgconf git clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev qt6-webengine-dev libgl-dev
  libarchive-dev nettle-dev libcurl4-openssl-dev libssl-dev libsystemd-dev libsodium-dev libisal-dev
  7zip zip unzip python3-pyftpdlib ntfs-3g locales
  xvfb xauth openbox trayer x11-utils xdotool imagemagick dbus-daemon udisks2 udev polkitd pkexec
  wine64 wine
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev librsvg2-bin lintian desktop-file-utils appstream
  fonts-dejavu-core fonts-noto-core qt6ct
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -o DPkg::Lock::Timeout=600
$SUDO apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${packages[@]}"
