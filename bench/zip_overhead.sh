#!/usr/bin/env bash
# What the archive costs: dumpwell exports the same generated table (the
# "orders" table of bench/export_vs_vendor.sh) as a plain CSV task and as a
# zipped task, in alternating rounds against one test server, and prints the
# median wall time of each, their ratio, and the rows per second of the plain
# export.
#
# Wall time runs from the task start line to the last line of the run, read
# as they arrive: the summary line for the plain task, the compression line
# ("已压缩并清理原始文件") for the zipped task. "after last row" is the time
# from the zipped task's summary line to its compression line: what finishing
# the archive costs once every row is written.
#
# Usage: bench/zip_overhead.sh [build-dir] [rows] [rounds]
#   rows defaults to 10^6, rounds to 3. CPU is user + system time of dumpwell
#   (every thread) from its start to the last line of the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rows="${2:-1000000}"
rounds="${3:-3}"
source "$root/bench/common.sh"
sql="$orders_sql"
work="$(mktemp -d)"
trap 'kill ${dumpwell_pid:-} ${server_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

write_orders_scenario "$work/scenario.json" "$rows"
start_test_server "$build" "$work/scenario.json" "$work/server.log"

# One export as a task due at once; sets wall (seconds to the last line),
# to_summary (seconds to the summary line) and cpu (CPU seconds of dumpwell).
export_once() {
  local zip="$1"
  local dir="$work/run-$zip"
  dumpwell_export "$build" "$dir" "$sql" "?PREFETCH_ROWS=1000" "$zip" || exit 1
  if [ "$zip" = true ]; then
    ls "$dir"/out/bench_*.csv.zip > /dev/null
    ! ls "$dir"/out/bench_*.csv > /dev/null 2>&1 || { echo "the CSV file stayed" >&2; exit 1; }
  fi
  wall="$(echo "$dw_end - $dw_start" | bc -l)" to_summary="$(echo "$dw_summary - $dw_start" | bc -l)" cpu="$dw_cpu"
}

plain=() zipped=() tails=() plain_cpu=() zipped_cpu=()
for round in $(seq 1 "$rounds"); do
  export_once false
  p="$wall" pc="$cpu"
  export_once true
  z="$wall" s="$to_summary" zc="$cpu"
  plain+=("$p") zipped+=("$z") tails+=("$(echo "$z - $s" | bc -l)") plain_cpu+=("$pc") zipped_cpu+=("$zc")
  printf 'round %d: plain %.2f s (CPU %.2f s), zipped %.2f s (CPU %.2f s, after last row %.2f s)\n' \
    "$round" "$p" "$pc" "$z" "$zc" "${tails[-1]}"
done

mp="$(median "${plain[@]}")" mz="$(median "${zipped[@]}")" mt="$(median "${tails[@]}")"
mpc="$(median "${plain_cpu[@]}")" mzc="$(median "${zipped_cpu[@]}")"
awk -v r="$rows" -v p="$mp" -v z="$mz" -v t="$mt" -v n="$rounds" -v pc="$mpc" -v zc="$mzc" 'BEGIN {
  printf "%d rows, median of %d rounds:\n", r, n
  printf "  plain:  %.2f s, %.0f rows/s, dumpwell CPU %.2f s (%.2f us per row)\n", p, r / p, pc, pc * 1e6 / r
  printf "  zipped: %.2f s, dumpwell CPU %.2f s, after last row %.2f s\n", z, zc, t
  printf "  zipped/plain wall time: %.2f\n", z / p
}'
