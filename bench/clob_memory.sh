#!/usr/bin/env bash
# Manual check of memory while exporting one large CLOB: exports a row holding
# a CLOB of SIZE_MB megabytes (default 50) from the test server, once with
# LOBs inline (the default) and once with LOB FETCH=POST, checks that the CSV
# field holds the whole value, and prints dumpwell's peak resident set size
# as a multiple of the value's size (measured at 50 MB: 1.46x inline, where
# the received string grows by doubling, and 1.18x post, where the content is
# reserved once from the LOB's length; see docs/benchmarks.md).
# Usage: bench/clob_memory.sh [build-dir] [size-mb]
#   DUMPWELL=<binary> measures another dumpwell binary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size_mb="${2:-50}"
source "$root/bench/common.sh"
work="$(mktemp -d)"
trap 'kill ${dumpwell_pid:-} ${server_pid:-} 2>/dev/null || true; [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

write_clob_scenario "$work" "$size_mb"
start_test_server "$build" "$work/scenario.json" "$work/server.log"
for mode in inline post; do
  clob_peak "$build" "$work" "$size_mb" "$mode" || exit 1
  awk -v mode="$mode" -v kb="$clob_kb" -v mb="$size_mb" -v m="$clob_multiple" -v whole="$clob_whole" 'BEGIN {
    printf "%-6s CLOB %d MB: whole in CSV: %s; peak RSS %.1f MB = %.2f x value size\n", mode, mb, whole, kb / 1024, m }'
done
