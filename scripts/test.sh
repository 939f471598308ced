#!/usr/bin/env bash
# Installs what the build and the tests need (scripts/install-deps.sh test), builds and runs every
# test. Usage: scripts/test.sh [PRESET] (default: dev).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
if [ "${PEXA_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh test
fi
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
