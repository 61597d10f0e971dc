#!/usr/bin/env bash
# Installs, builds and runs every test: the unit tests and the end-to-end suite
# under AddressSanitizer and UBSan, the end-to-end tests (each release profile) and
# the slow tests with the optimized program, the cross-check with the vendor's
# drivers, the Windows build under Wine and the fuzz targets briefly. Each step
# prints its wall and CPU time; docs/testing.md has the timings and the reasons.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Runs a step and prints its wall time, its CPU time (user + sys of all it
# started) and the load of the machine as it began.
step() {
  local name=$1 load
  shift
  load=$(cut -d' ' -f1 /proc/loadavg)
  local TIMEFORMAT="time: $name: %0R s wall, %0U s user + %0S s sys (load $load at the start)"
  time "$@"
}

step setup bash scripts/setup.sh

# The optimized build: the program, the test server, the end-to-end test
# program and the slow unit tests' program. The end-to-end tests spend most of
# their time waiting for the program and the server, so more of them run at
# once than there are cores; the nine runs of the suite (one per release
# profile) go first, as the longest.
step "plain build" bash scripts/build.sh e2e_test_programs
step "plain tests (end-to-end, slow)" bash -c \
  "cd build && ctest --output-on-failure -j $((jobs * 2)) -L 'e2e|slow'"

# The cross-check mostly waits for the vendor's drivers to start and for the
# test server's replies: it runs while the sanitizer and Windows builds keep
# the cores busy (no test runs beside it), its output kept in a file and shown
# when it ends.
crosscheck_log=$(mktemp)
crosscheck_pid=
if [ -f tests/crosscheck/run.sh ]; then
  step "cross-check" bash tests/crosscheck/run.sh build/oracle-test-server >"$crosscheck_log" 2>&1 &
  crosscheck_pid=$!
fi

# The unit tests under AddressSanitizer and UBSan: the client against the
# in-process test server (tests/oracle), every message, codec and the export,
# scheduling and console code. The end-to-end suite runs here once more (at
# the scenarios' default release, not the eight others), so the real program's
# paths, signals and files are checked by the sanitizers too. Built now, run
# once the cross-check has ended. A failed build is reported then too, so
# that the cross-check is not left running.
sanitizer_built=0
step "sanitizer build" bash scripts/build.sh --sanitize unit_test_programs e2e_test_programs || sanitizer_built=$?

# --- Windows build under Wine ------------------------------------------------
# dumpwell.exe cross-built with MinGW-w64 (OpenSSL from Debian's source once,
# then cached in build-windows/deps), its unit tests and the end-to-end subset
# under Wine against the Linux test server. Timings: docs/windows.md.
windows_built=0
step "windows build" bash scripts/build-windows.sh || windows_built=$?

if [ -n "$crosscheck_pid" ]; then
  crosscheck_status=0
  wait "$crosscheck_pid" || crosscheck_status=$?
  cat "$crosscheck_log"
  rm -f "$crosscheck_log"
  [ "$crosscheck_status" -eq 0 ] || { echo "the cross-check failed" >&2; exit "$crosscheck_status"; }
fi
[ "$sanitizer_built" -eq 0 ] || { echo "the sanitizer build failed" >&2; exit "$sanitizer_built"; }
[ "$windows_built" -eq 0 ] || { echo "the Windows build failed" >&2; exit "$windows_built"; }
step "sanitizer tests (unit, end-to-end)" bash -c "cd build-sanitize &&
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j $((jobs * 2)) -L 'unit|e2e' -E '^e2e_release_'"

step "windows tests" bash scripts/test-windows.sh
# ---------------------------------------------------------------------------

# --- Fuzz smoke test -------------------------------------------------------
# Every libFuzzer target, built with clang, runs briefly from its seeds (about
# 5 s each, under two minutes in all) to show that it builds, starts and finds
# nothing at once. Only the fuzz targets are built here, not the test
# programs. Long runs: fuzz/run_all.sh and docs/fuzzing.md.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDUMPWELL_FUZZ=ON -DDUMPWELL_SANITIZE=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
step "fuzz build" cmake --build build-fuzz -j "$jobs" --target fuzz_targets
fuzz_work=$(mktemp -d)  # kept when a target finds something, for its crash file
step "fuzz runs" env BUILD_DIR=build-fuzz WORK_DIR="$fuzz_work" bash fuzz/run_all.sh 5
rm -rf "$fuzz_work"
# ---------------------------------------------------------------------------

echo "all tests passed"
