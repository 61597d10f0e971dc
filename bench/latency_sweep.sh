#!/usr/bin/env bash
# How dumpwell and the vendor's thin driver fare as the server's latency
# grows: for each delay the test server waits that long before every reply
# and serves the generated "orders" table (bench/common.sh) to dumpwell
# (PREFETCH_ROWS=1000), to the vendor's driver tuned (fetch size 1000) and to
# the vendor's driver with its default fetch settings (bench/vendor_export.js
# "default"), in turn in each round; the median rows per second of each go
# into a table and a plot.
#
# Usage: bench/latency_sweep.sh [build-dir] [rows] [out-dir]
#   rows defaults to 10^5; DELAYS (default "0 1 5 20") lists the delays in
#   ms; ROUNDS (default 3) runs each delay that often and keeps the median.
#   Writes out-dir/latency.tsv and, with gnuplot, out-dir/latency.png
#   (out-dir defaults to docs/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rows="${2:-100000}"
out="$(mkdir -p "${3:-$root/docs}" && cd "${3:-$root/docs}" && pwd)"
delays=(${DELAYS:-0 1 5 20})
rounds="${ROUNDS:-3}"
source "$root/bench/common.sh"
work="$(mktemp -d)"
trap 'kill ${dumpwell_pid:-} ${server_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

table="$out/latency.tsv"
printf 'delay_ms\tdumpwell_rows_s\tvendor_tuned_rows_s\tvendor_default_rows_s\tdumpwell/tuned\tdumpwell/default\n' > "$table"
for delay in "${delays[@]}"; do
  write_orders_scenario "$work/scenario.json" "$rows" "$delay"
  start_test_server "$build" "$work/scenario.json" "$work/server.log"
  dw=() tuned=() default=()
  for _ in $(seq 1 "$rounds"); do
    dumpwell_export "$build" "$work/dw" "$orders_sql" '?PREFETCH_ROWS=1000' || exit 1
    [ "$dw_rows" = "$rows" ] || { echo "dumpwell exported $dw_rows rows, not $rows" >&2; exit 1; }
    dw+=("$(echo "$rows / ($dw_summary - $dw_start)" | bc -l)")
    rm -rf "$work/dw"
    for fetch in 1000 default; do
      vendor_export "$orders_sql" "$work/vendor.csv" "$fetch" || exit 1
      [ "$v_rows" = "$rows" ] || { echo "the vendor's driver fetched $v_rows rows, not $rows" >&2; exit 1; }
      rate="$(echo "$rows / $v_seconds" | bc -l)"
      if [ "$fetch" = default ]; then default+=("$rate"); else tuned+=("$rate"); fi
      rm -f "$work/vendor.csv"
    done
  done
  stop_test_server
  d="$(median "${dw[@]}")" t="$(median "${tuned[@]}")" f="$(median "${default[@]}")"
  printf '%s\t%.0f\t%.0f\t%.0f\t%.2f\t%.2f\n' "$delay" "$d" "$t" "$f" "$(echo "$d / $t" | bc -l)" \
    "$(echo "$d / $f" | bc -l)" | tee -a "$table"
done

if command -v gnuplot > /dev/null; then
  xtics="$(IFS=,; echo "${delays[*]}")"
  gnuplot <<GP
set terminal pngcairo size 800,480 font "sans,10" noenhanced
set output "$out/latency.png"
set title "Export of $rows rows, median of $rounds rounds"
set xlabel "server delay before every reply (ms)"
set ylabel "rows per second"
set logscale y
set xtics ($xtics)
set key top right
set grid
plot "$table" using 1:2 with linespoints title "dumpwell (PREFETCH_ROWS=1000)", \
     "$table" using 1:3 with linespoints title "vendor oracledb thin, fetch size 1000", \
     "$table" using 1:4 with linespoints title "vendor oracledb thin, default fetch settings"
GP
  echo "plot: $out/latency.png"
fi
