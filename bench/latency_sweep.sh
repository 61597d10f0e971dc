#!/usr/bin/env bash
# How dumpwell and the vendor's thin driver fare as the server's latency
# grows: bench/export_vs_vendor.sh once per delay (the test server waits that
# long before every reply), each round against the same server set-up, and a
# plot of the export times.
#
# Usage: bench/latency_sweep.sh [build-dir] [rows] [out-dir]
#   rows defaults to 10^5; DELAYS (default "0 1 2 5 10") lists the delays in
#   ms; ROUNDS (default 3) runs each delay that often and keeps the median.
#   Writes out-dir/latency.tsv and, when gnuplot is installed,
#   out-dir/latency.png (out-dir defaults to docs/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rows="${2:-100000}"
out="${3:-$root/docs}"
delays=(${DELAYS:-0 1 2 5 10})
rounds="${ROUNDS:-3}"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

table="$out/latency.tsv"
printf 'delay_ms\tdumpwell_s\tvendor_s\tratio\n' > "$table"
for delay in "${delays[@]}"; do
  dw=() vendor=()
  for _ in $(seq 1 "$rounds"); do
    result="$(DELAY_MS="$delay" bash "$root/bench/export_vs_vendor.sh" "$build" "$rows")"
    dw+=("$(awk '/^dumpwell /{print $3}' <<< "$result")")
    vendor+=("$(awk '/^vendor oracledb thin /{print $5}' <<< "$result")")
  done
  d="$(printf '%s\n' "${dw[@]}" | median)"
  v="$(printf '%s\n' "${vendor[@]}" | median)"
  printf '%s\t%s\t%s\t%.2f\n' "$delay" "$d" "$v" "$(echo "$v / $d" | bc -l)" | tee -a "$table"
done

if command -v gnuplot > /dev/null; then
  gnuplot <<GP
set terminal pngcairo size 800,480 font "sans,10"
set output "$out/latency.png"
set title "Export of $rows rows (fetch size 1000), median of $rounds rounds"
set xlabel "server delay before every reply (ms)"
set ylabel "export time (s)"
set key top left
set grid
plot "$table" using 1:2 with linespoints title "dumpwell", \
     "$table" using 1:3 with linespoints title "vendor oracledb thin"
GP
  echo "plot: $out/latency.png"
fi
