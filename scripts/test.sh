#!/usr/bin/env bash
# Installs, builds and runs every test: unit and end-to-end tests, the same
# under AddressSanitizer and UBSan, and the cross-check with the vendor's driver.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# The slow tests (a Zip64 archive of a 4 GiB file) run once, in the plain build.
(cd build && DUMPWELL_SLOW_TESTS=1 ctest --output-on-failure -j 2)
bash scripts/build.sh --sanitize
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j 2)
if [ -f tests/crosscheck/run.sh ]; then
  bash tests/crosscheck/run.sh build/oracle-test-server
fi

# --- Windows build under Wine ------------------------------------------------
# dumpwell.exe cross-built with MinGW-w64 (OpenSSL from Debian's source once,
# then cached in build-windows/deps), its unit tests and the end-to-end subset
# under Wine against the Linux test server. Timings: docs/windows.md.
windows_start=$(date +%s)
bash scripts/build-windows.sh
windows_built=$(date +%s)
bash scripts/test-windows.sh
echo "windows: build $((windows_built - windows_start)) s, tests $(( $(date +%s) - windows_built )) s"
# ---------------------------------------------------------------------------

# --- Fuzz smoke test -------------------------------------------------------
# Every libFuzzer target, built with clang, runs briefly from its seeds (about
# 5 s each, under two minutes in all) to show that it builds, starts and finds
# nothing at once. Long runs: fuzz/run_all.sh and docs/fuzzing.md.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDUMPWELL_FUZZ=ON -DDUMPWELL_SANITIZE=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j 2
fuzz_work=$(mktemp -d)  # kept when a target finds something, for its crash file
BUILD_DIR=build-fuzz WORK_DIR="$fuzz_work" bash fuzz/run_all.sh 5
rm -rf "$fuzz_work"
# ---------------------------------------------------------------------------

echo "all tests passed"
