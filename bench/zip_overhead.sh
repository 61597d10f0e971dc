#!/usr/bin/env bash
# The zip rows of bench/speed_table.sh on their own: dumpwell exports the
# generated "orders" table as a plain CSV task and as a zipped task in
# alternating rounds, as the processes come and again with the test server
# pinned to a CPU of its own and dumpwell to the others (taskset); each
# archive is checked with `unzip -t` and Python's zipfile against the CSV file
# of the plain round; the last one is set against `gzip -5` of the same file,
# and `gzip -5` and `pigz -5 -p 2` are timed on it. Per-round figures go to
# stderr (with "after last row": the time from the zipped task's summary line
# to its compression line), the table to stdout.
#
# Wall time runs from the task start line to the last line of the run, read
# as they arrive: the summary line for the plain task, the compression line
# ("已压缩并清理原始文件") for the zipped task.
#
# Usage: bench/zip_overhead.sh [build-dir] [rows] [rounds]
#   rows defaults to 10^6, rounds to 3 (medians).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rows="${2:-1000000}"
rounds="${3:-3}"
source "$root/bench/common.sh"
work="$(mktemp -d)"
trap 'kill ${dumpwell_pid:-} ${server_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

write_orders_scenario "$work/orders.json" "$rows"
zip_rows

echo "$rows orders rows, median of $rounds rounds, $(nproc) CPUs, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| | measured | goal | met |"
echo "|---|---|---|---|"
printf '%s\n' "${table[@]}"
