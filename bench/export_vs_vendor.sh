#!/usr/bin/env bash
# dumpwell against the vendor's thin driver on the same export: one test
# server with a generated table (by default "orders": NUMBER id, NUMBER(12,2)
# amount, VARCHAR2 name, DATE, TIMESTAMP WITH TIME ZONE) serves both;
# dumpwell exports it to CSV as a task due at once, then bench/vendor_export.js (node, `oracledb`
# thin) fetches the same rows and writes an equivalent CSV. Prints rows per
# second and peak resident memory of each, and the ratios dumpwell/vendor.
#
# dumpwell's time runs from its task start line to its summary line (read
# as they arrive), its peak memory is VmHWM of /proc/<pid>/status read before
# it is stopped; the vendor script times itself and reports its maxRSS. CPU
# seconds (user + system) of each client and of the server while serving it
# show which side bounds the rate on a small machine.
#
# Usage: bench/export_vs_vendor.sh [build-dir] [rows]
#   TABLE=wide exports the 30-column "wide" table of bench/common.sh instead.
#   DUMPWELL=<binary> measures another dumpwell binary against the same server
#   (before/after comparisons); VENDOR=0 skips the vendor's driver.
#   DELAY_MS=<n> makes the server wait n ms before every reply, as a remote
#   server's latency would (the same for both clients).
#   rows defaults to 10^6; for 10^7:  bench/export_vs_vendor.sh build 10000000
#   (needs about 2 x 1.1 GB of free space under $TMPDIR for the two CSV files).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rows="${2:-1000000}"
fetch=1000
source "$root/bench/common.sh"
table="${TABLE:-orders}"
case "$table" in
  orders) sql="$orders_sql" ;;
  wide) sql="$wide_sql" ;;
  *) echo "TABLE is orders or wide" >&2; exit 2 ;;
esac
work="$(mktemp -d)"
trap 'kill ${dumpwell_pid:-} ${server_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

"write_${table}_scenario" "$work/scenario.json" "$rows" "${DELAY_MS:-0}"
start_test_server "$build" "$work/scenario.json" "$work/server.log"

server_cpu0="$(cpu_seconds "$server_pid")"
dumpwell_export "$build" "$work/dw" "$sql" "?PREFETCH_ROWS=$fetch"
dw_csv="$dw_file"
server_cpu1="$(cpu_seconds "$server_pid")"

if [ "${VENDOR:-1}" = 0 ]; then
  awk -v dr="$dw_rows" -v ds="$(echo "$dw_summary - $dw_start" | bc -l)" -v dm="$dw_hwm" -v dc="$dw_cpu" \
      -v sd="$(echo "$server_cpu1 - $server_cpu0" | bc)" 'BEGIN {
    printf "%-22s %12s %10s %14s %12s %14s %14s\n", "", "rows/s", "seconds", "peak RSS kB", "client CPU s", "server CPU s", "client us/row"
    printf "%-22s %12.0f %10.2f %14d %12.2f %14.2f %14.3f\n", "dumpwell", dr / ds, ds, dm, dc, sd, dc * 1e6 / dr
  }'
  [ "$dw_rows" = "$rows" ] || { echo "row count differs from $rows" >&2; exit 1; }
  exit 0
fi

# The vendor's driver on the same server.
vendor_export "$sql" "$work/vendor.csv" "$fetch"
server_cpu2="$(cpu_seconds "$server_pid")"
stop_test_server

echo "$table table, rows: $rows (fetch size $fetch); CSV lines: dumpwell $(wc -l < "$dw_csv"), vendor $(wc -l < "$work/vendor.csv")"
echo "first data line, dumpwell: $(sed -n 2p "$dw_csv" | tr -d '\0')"
echo "first data line, vendor:   $(sed -n 2p "$work/vendor.csv")"
awk -v dr="$dw_rows" -v ds="$(echo "$dw_summary - $dw_start" | bc -l)" -v dm="$dw_hwm" \
    -v vr="$v_rows" -v vs="$v_seconds" -v vm="$v_rss" \
    -v dc="$dw_cpu" -v vc="$v_cpu" -v sd="$(echo "$server_cpu1 - $server_cpu0" | bc)" \
    -v sv="$(echo "$server_cpu2 - $server_cpu1" | bc)" 'BEGIN {
  printf "%-22s %12s %10s %14s %12s %14s\n", "", "rows/s", "seconds", "peak RSS kB", "client CPU s", "server CPU s"
  printf "%-22s %12.0f %10.2f %14d %12.2f %14.2f\n", "dumpwell", dr / ds, ds, dm, dc, sd
  printf "%-22s %12.0f %10.2f %14d %12.2f %14.2f\n", "vendor oracledb thin", vr / vs, vs, vm, vc, sv
  printf "%-22s %12.2f %10.2f %14.2f %12.2f %14.2f\n", "ratio dumpwell/vendor", (dr / ds) / (vr / vs), ds / vs, dm / vm, (vc > 0 ? dc / vc : 0), (sv > 0 ? sd / sv : 0)
}'
[ "$dw_rows" = "$rows" ] && [ "$v_rows" = "$rows" ] || { echo "row counts differ from $rows" >&2; exit 1; }
