#!/usr/bin/env bash
# Installs what the build and the package need (scripts/install-deps.sh package), builds the release
# and makes the Debian package of it:
# build/release/pexa-vazazaruzir_<version>_amd64.deb (the version is the project's, in CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${PEXA_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh package
fi
cmake --preset release
cmake --build --preset release
cd build/release
cpack -G DEB
ls -1 "$PWD"/pexa-vazazaruzir_*_amd64.deb
