#!/usr/bin/env bash
# Builds dumpwell and the test server into build/ (and, with --sanitize,
# build-sanitize/): everything, or only the targets named after the option,
# e.g. `scripts/build.sh --sanitize unit_test_programs`. With ccache installed
# (scripts/setup.sh installs it) compiler calls go through it, so a second
# build of the same sources takes seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DDUMPWELL_SANITIZE=ON)
fi
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
