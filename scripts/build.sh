#!/usr/bin/env bash
# Builds dumpwell and the test server into build/ (and, with --sanitize, build-sanitize/).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DDUMPWELL_SANITIZE=ON >/dev/null
  cmake --build build-sanitize -j "$jobs"
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$jobs"
fi
