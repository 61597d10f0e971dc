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
work="$(mktemp -d)"
server_pid=0
program_pid=0
cleanup() {
  [ "$program_pid" -gt 0 ] && kill "$program_pid" 2>/dev/null || true
  [ "$server_pid" -gt 0 ] && kill "$server_pid" 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

size=$((size_mb * 1024 * 1024))
# The value: lines of 63 letters and a line feed, cut to the size.
python3 - "$work/scenario.json" "$size" <<'PY'
import json, sys
path, size = sys.argv[1], int(sys.argv[2])
line = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.\n"
value = (line * (size // len(line) + 1))[:size]
scenario = {"users": [{"name": "bench", "password": "bench"}],
            "statements": {"SELECT ID, DOC FROM BIG_CLOB": {
                "columns": [{"name": "ID", "type": "NUMBER"}, {"name": "DOC", "type": "CLOB"}],
                "rows": [["1", value]]}}}
with open(path, "w") as f:
    json.dump(scenario, f)
with open(path.replace("scenario.json", "expected.csv"), "w", newline="") as f:
    f.write('ID,DOC\n1,"' + value + '"\n')
PY

"$build/oracle-test-server" --port 0 --scenario "$work/scenario.json" > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do grep -q listening "$work/server.log" && break; sleep 0.1; done
port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")"

for mode in inline post; do
  dir="$work/$mode"
  mkdir -p "$dir"
  options=""
  [ "$mode" = post ] && options="?LOB%20FETCH=POST"
  printf 'SELECT ID, DOC FROM BIG_CLOB' > "$dir/q.sql"
  while [ "$(date +%S)" -ge 55 ]; do sleep 1; done
  printf 'big | oracle://bench:bench@127.0.0.1:%s/BENCH%s | q.sql | %s | out | false\n' \
    "$port" "$options" "$(date +%H:%M)" > "$dir/tasks.txt"
  ( cd "$dir" && exec "${DUMPWELL:-$build/dumpwell}" > run.log 2>&1 ) &
  program_pid=$!
  # The run is over when the summary line (完成) appears; the program then polls on.
  for _ in $(seq 1 1200); do
    kill -0 "$program_pid" 2>/dev/null || break
    grep -q $'\xe5\xae\x8c\xe6\x88\x90\|\[Error\]' "$dir/run.log" 2>/dev/null && break
    sleep 0.1
  done
  peak_kb="$(awk '/^VmHWM/ {print $2}' "/proc/$program_pid/status")"
  kill "$program_pid"; wait "$program_pid" 2>/dev/null || true
  program_pid=0
  csv="$(ls "$dir"/out/*.csv)"
  whole="yes"
  cmp -s "$csv" "$work/expected.csv" || whole="NO ($(stat -c %s "$csv") bytes)"
  awk -v mode="$mode" -v kb="$peak_kb" -v size="$size" -v whole="$whole" 'BEGIN {
    printf "%-6s CLOB %d MB: whole in CSV: %s; peak RSS %.1f MB = %.2f x value size\n",
           mode, size / 1048576, whole, kb / 1024, kb * 1024 / size }'
done
