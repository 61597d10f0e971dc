#!/usr/bin/env bash
# Runs the tests of the Windows build under Wine: the unit test programs of
# build-windows/, then the end-to-end tests of the Linux build (build/test_e2e)
# with dumpwell.exe under Wine as the program under test, against the Linux
# test server on loopback. Needs scripts/build-windows.sh and scripts/build.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's own set-up of its prefix runs once; its server ends with this script.
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
"$wineserver" --persistent=60 &
trap '"$wineserver" -k 2>/dev/null || true' EXIT

seconds() { date +%s; }
started=$(seconds)
failed=0
for test in "$out"/test_*.exe; do
  [ -f "$test" ] || continue
  echo "== $(basename "$test") (Wine)"
  (cd "$out" && "$wine" "$test" --gtest_brief=1) || failed=1
done
# The console's input mode (QuickEdit turned off) needs a console, which Wine
# makes of a terminal: the test runs under script(1)'s pseudo-terminal.
echo "== console set-up on a terminal (Wine)"
(cd "$out" && DUMPWELL_TEST_CONSOLE=1 script -qec \
  "$wine test_common.exe --gtest_filter=ConsoleSetUp.* --gtest_brief=1" /dev/null >/dev/null) || failed=1
echo "test-windows: unit tests took $(( $(seconds) - started )) s"

# The end-to-end tests that speak for the Windows build: exports (column
# types, failures, plain and zipped, Chinese names), one program per folder
# (LockFileEx), numbered names and the vanished output folder (MoveFileExW
# without replacing, CREATE_NEW), the first start, the
# connection set-up and connection-string faults with their exact texts, TLS
# and the comparison with the Linux build, client character sets, release
# profiles, the local zone. Left out: the scheduler (libfaketime), the trace's
# POSIX file modes, and a read-only mount's error text (Wine reports it as
# "permission denied").
started=$(seconds)
e2e_filter="${DUMPWELL_WINDOWS_E2E_FILTER:-ExportEndToEnd.*:ExportFailureEndToEnd.*:OnePerFolderEndToEnd.*:FinalNamesEndToEnd.*:ColumnTypesEndToEnd.*:FirstStart.*:ConnectionStringEndToEnd.*:ConnectionSetupEndToEnd.*:PlatformParityEndToEnd.*:ClientCharsetEndToEnd.*:NativeEncryptionEndToEnd.*:ReleaseProfilesEndToEnd.*:LocalZoneEndToEnd.*}"
e2e_filter="$e2e_filter-ExportFailureEndToEnd.CsvFileThatCannotBeMadeEndsTheRunBeforeTheRows"
DUMPWELL_E2E_PROGRAM="$wine $out/dumpwell.exe" "$root/build/test_e2e" --gtest_filter="$e2e_filter" || failed=1
for release in 11.2.0.4.0 12.1.0.2.0; do
  echo "== end-to-end as release $release"
  DUMPWELL_E2E_DB_VERSION=$release DUMPWELL_E2E_PROGRAM="$wine $out/dumpwell.exe" \
    "$root/build/test_e2e" --gtest_filter="ExportEndToEnd.ThreeColumnTableGivesExactCsv:PlatformParityEndToEnd.*" || failed=1
done
echo "test-windows: end-to-end tests took $(( $(seconds) - started )) s"
exit $failed
