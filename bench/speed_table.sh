#!/usr/bin/env bash
# The speed table in one run: every row measured against its peer in the same
# run (the vendor's thin driver `oracledb` through bench/vendor_export.js, or
# dumpwell itself in another mode), on loopback, with the test server of the
# build. Prints the figures behind each row, then a markdown table: row,
# measured, goal, met.
#
#   orders, wide   rows/s of dumpwell (PREFETCH_ROWS=1000) and of the vendor's
#                  driver tuned (fetch size 1000), paired in each round; the
#                  ratio is the median of the rounds' ratios
#   CPU per row    user + system CPU of each client per row, orders
#   5 ms replies   10^5 orders rows from a server that waits 5 ms before
#                  every reply, dumpwell vs the vendor tuned
#   overlap        dumpwell's wall time (task start to summary line) over its
#                  CPU plus the server's CPU during its export, orders
#   CLOB           peak RSS (VmHWM) exporting one 50 MB CLOB, inline and
#                  LOB FETCH=POST, as a multiple of the value's size
#   zip            wall time of the zipped export (start to compression line)
#                  over the same export unzipped, orders, alternating rounds;
#                  again with the test server pinned to a CPU of its own and
#                  dumpwell to the others (taskset); the archive (checked with
#                  unzip -t and Python's zipfile against the CSV file) against
#                  gzip -5 of the same CSV file; gzip -5 and pigz -5 -p 2 on it
#   memory         peak RSS exporting 10^5 and 10^7 rows (SKIP_LARGE=1: 10^5
#                  only)
#
# Usage: bench/speed_table.sh [build-dir] [rows] [rounds]
#   rows defaults to 10^6, rounds to 3 (medians). DUMPWELL=<binary> measures
#   another dumpwell binary. Needs node with tests/crosscheck/node_modules.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rows="${2:-1000000}"
rounds="${3:-3}"
delay_rows=100000
clob_mb=50
source "$root/bench/common.sh"
work="$(mktemp -d)"
trap 'kill ${dumpwell_pid:-} ${server_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

# Rounds of dumpwell and the vendor's driver, tuned, on `sql` from the server
# running now; fills rate_ratios, dw_us, v_us, overlaps.
paired_rounds() {
  local sql="$1" label="$2" n="$3"
  rate_ratios=() dw_us=() v_us=() overlaps=()
  local round s0 s1 dw_rate v_rate wall
  for round in $(seq 1 "$rounds"); do
    s0="$(cpu_seconds "$server_pid")"
    dumpwell_export "$build" "$work/dw" "$sql" '?PREFETCH_ROWS=1000' || exit 1
    s1="$(cpu_seconds "$server_pid")"
    [ "$dw_rows" = "$n" ] || { say "dumpwell exported $dw_rows rows, not $n"; exit 1; }
    rm -rf "$work/dw"
    wall="$(echo "$dw_summary - $dw_start" | bc -l)"
    dw_rate="$(ratio "$n" "$wall")"
    vendor_export "$sql" "$work/vendor.csv" 1000 || exit 1
    rm -f "$work/vendor.csv"
    [ "$v_rows" = "$n" ] || { say "the vendor's driver fetched $v_rows rows, not $n"; exit 1; }
    v_rate="$(ratio "$n" "$v_seconds")"
    rate_ratios+=("$(ratio "$dw_rate" "$v_rate")")
    dw_us+=("$(echo "$dw_cpu * 1000000 / $n" | bc -l)")
    v_us+=("$(echo "$v_cpu * 1000000 / $n" | bc -l)")
    overlaps+=("$(ratio "$wall" "$dw_cpu + $s1 - $s0")")
    say "$(printf '%s round %d: dumpwell %.0f rows/s (CPU %.2f s, server %.2f s, wall %.2f s), vendor %.0f rows/s (CPU %.2f s): %.2fx' \
      "$label" "$round" "$dw_rate" "$dw_cpu" "$(echo "$s1 - $s0" | bc)" "$wall" "$v_rate" "$v_cpu" "${rate_ratios[-1]}")"
  done
}

# --- orders and wide, paired with the vendor tuned -------------------------
write_orders_scenario "$work/orders.json" "$rows"
start_test_server "$build" "$work/orders.json" "$work/orders.log"
paired_rounds "$orders_sql" orders "$rows"
stop_test_server
orders_ratio="$(median "${rate_ratios[@]}")"
orders_dw_us="$(median "${dw_us[@]}")" orders_v_us="$(median "${v_us[@]}")"
overlap="$(median "${overlaps[@]}")"

write_wide_scenario "$work/wide.json" "$rows"
start_test_server "$build" "$work/wide.json" "$work/wide.log"
paired_rounds "$wide_sql" wide "$rows"
stop_test_server
wide_ratio="$(median "${rate_ratios[@]}")"

# --- 5 ms per reply ---------------------------------------------------------
write_orders_scenario "$work/delay.json" "$delay_rows" 5
start_test_server "$build" "$work/delay.json" "$work/delay.log"
paired_rounds "$orders_sql" "5 ms replies" "$delay_rows"
stop_test_server
delay_ratio="$(median "${rate_ratios[@]}")"

row "rows/s vs vendor \`oracledb\` thin, tuned (fetch 1000), \"orders\" table (5 columns)" \
    "$(fmt "$orders_ratio")x" "≥ 5x" "$(yes_if "$orders_ratio >= 5")"
row "rows/s vs vendor tuned, \"wide\" table (30 mixed columns)" \
    "$(fmt "$wide_ratio")x" "≥ 5x" "$(yes_if "$wide_ratio >= 5")"
row "client CPU per row, orders" \
    "$(fmt "$orders_dw_us") µs (vendor $(fmt "$orders_v_us") µs: $(fmt "$(ratio "$orders_dw_us" "$orders_v_us")")x the vendor's)" \
    "≤ 0.4 µs" "$(yes_if "$orders_dw_us <= 0.4")"
row "with 5 ms per server reply, $delay_rows rows, vs vendor tuned" \
    "$(fmt "$delay_ratio")x" "≥ 4x" "$(yes_if "$delay_ratio >= 4")"
row "loopback wall time / (client CPU + server CPU)" "$(fmt "$overlap")" "≤ 0.65" "$(yes_if "$overlap <= 0.65")"

# --- one large CLOB ----------------------------------------------------------
mkdir -p "$work/clob"
write_clob_scenario "$work/clob" "$clob_mb"
start_test_server "$build" "$work/clob/scenario.json" "$work/clob.log"
clob_peak "$build" "$work/clob" "$clob_mb" inline || exit 1
clob_inline="$clob_multiple" inline_kb="$clob_kb" inline_whole="$clob_whole"
clob_peak "$build" "$work/clob" "$clob_mb" post || exit 1
clob_post="$clob_multiple" post_kb="$clob_kb" post_whole="$clob_whole"
stop_test_server
rm -rf "$work/clob"
say "CLOB $clob_mb MB: inline peak $inline_kb kB (whole: $inline_whole), post peak $post_kb kB (whole: $post_whole)"
[ "$inline_whole" = yes ] && [ "$post_whole" = yes ] || { say "the CLOB was not exported whole"; exit 1; }
row "peak RSS with one $clob_mb MB CLOB, inline / post mode" "$(fmt "$clob_inline")x / $(fmt "$clob_post")x the value" \
    "≤ 1.3x in both" "$(yes_if "$clob_inline <= 1.3 && $clob_post <= 1.3")"

# --- zipped against plain, the zip anchors -------------------------------------
zip_rows

# --- memory at 10^5 and 10^7 rows -------------------------------------------
sizes=(100000 10000000)
[ "${SKIP_LARGE:-0}" = 1 ] && sizes=(100000)
peaks=()
for n in "${sizes[@]}"; do
  write_big_scenario "$work/big.json" "$n"
  start_test_server "$build" "$work/big.json" "$work/big.log"
  dumpwell_export "$build" "$work/big" "$big_sql" || exit 1
  stop_test_server
  [ "$dw_rows" = "$n" ] || { say "dumpwell exported $dw_rows rows, not $n"; exit 1; }
  rm -rf "$work/big"
  peaks+=("$dw_hwm")
  say "memory: $n rows, peak RSS $dw_hwm kB"
done
small_mb="$(echo "${peaks[0]} / 1024" | bc -l)"
if [ "${#peaks[@]}" = 2 ]; then
  large_mb="$(echo "${peaks[1]} / 1024" | bc -l)"
  row "peak RSS, 10^5 vs 10^7 rows" "$(fmt "$small_mb" 1) MB vs $(fmt "$large_mb" 1) MB" "stays flat, ≤ 12 MB" \
      "$(yes_if "$large_mb <= 12 && $large_mb <= $small_mb * 1.1")"
else
  row "peak RSS, 10^5 vs 10^7 rows" "$(fmt "$small_mb" 1) MB at 10^5 (10^7 skipped: SKIP_LARGE=1)" \
      "stays flat, ≤ 12 MB" "$(yes_if "$small_mb <= 12") (10^5 only)"
fi

echo "$rows rows (5 ms row: $delay_rows rows), median of $rounds rounds, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| | measured | goal | met |"
echo "|---|---|---|---|"
printf '%s\n' "${table[@]}"
