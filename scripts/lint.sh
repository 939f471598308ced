#!/usr/bin/env bash
# Checks the project's own sources with the configurations at the top of the tree and fails on any
# finding: clang-format (.clang-format) over every tracked C++ file, then clang-tidy (.clang-tidy) over
# every translation unit of the build, in parallel from the build's compile commands. The build is
# configured and built first: the windows' sources include headers Qt's tools generate.
# Usage: scripts/lint.sh [PRESET] (default: dev). PEXA_LINT_JOBS sets how many clang-tidy run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
jobs="${PEXA_LINT_JOBS:-$(nproc)}"

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}"

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
build="build/$preset"  # as CMakePresets.json puts it
# Every translation unit of the tree (nothing Qt generated into the build folder); headers are checked
# where they are included, as .clang-tidy's HeaderFilterRegex says. Findings are errors there.
echo "clang-tidy: $jobs at once"
run-clang-tidy -quiet -p "$build" -j "$jobs" "^$PWD/(bench|common|console|fuzz|platform|scanner|submitter|tests|tools)/"
