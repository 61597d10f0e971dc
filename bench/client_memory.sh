#!/usr/bin/env bash
# Manual check that memory stays flat while exporting many rows: exports a
# generated table of N rows (default 10^5 and 10^7) from the test server and
# prints dumpwell's peak resident set size for each. The two peaks should be
# about the same. Usage: bench/client_memory.sh [build-dir]
#   SKIP_LARGE=1 measures 10^5 rows only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
source "$root/bench/common.sh"
work="$(mktemp -d)"
trap 'kill ${dumpwell_pid:-} ${server_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

sizes=(100000 10000000)
[ "${SKIP_LARGE:-0}" = 1 ] && sizes=(100000)
for rows in "${sizes[@]}"; do
  write_big_scenario "$work/scenario-$rows.json" "$rows"
  start_test_server "$build" "$work/scenario-$rows.json" "$work/server-$rows.log"
  dumpwell_export "$build" "$work/$rows" "$big_sql" || exit 1
  stop_test_server
  rm -f "$dw_file"
  echo "$rows rows: $dw_rows rows exported, peak RSS $dw_hwm kB"
done
