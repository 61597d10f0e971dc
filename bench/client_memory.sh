#!/usr/bin/env bash
# Manual check that memory stays flat while exporting many rows: exports a
# generated table of N rows (default 10^5 and 10^7) from the test server and
# prints dumpwell's peak resident set size for each. The two peaks should be
# about the same. Usage: bench/client_memory.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'kill "${server_pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

for rows in 100000 10000000; do
  dir="$work/$rows"
  mkdir -p "$dir"
  cat > "$dir/scenario.json" <<JSON
{"users": [{"name": "bench", "password": "bench"}],
 "statements": {"SELECT ID, NAME, CREATED FROM BIG": {
   "columns": [{"name": "ID", "type": "NUMBER"}, {"name": "NAME", "type": "VARCHAR2", "size": 40},
               {"name": "CREATED", "type": "DATE"}],
   "generate": {"count": $rows, "columns": [{"kind": "sequence"}, {"kind": "text", "prefix": "name-"},
                                            {"kind": "date", "stepSeconds": 1}]}}}}
JSON
  "$build/oracle-test-server" --port 0 --scenario "$dir/scenario.json" > "$dir/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do grep -q listening "$dir/server.log" && break; sleep 0.1; done
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dir/server.log")"
  while [ "$(date +%S)" -ge 55 ]; do sleep 1; done
  printf 'SELECT ID, NAME, CREATED FROM BIG' > "$dir/q.sql"
  printf 'big | oracle://bench:bench@127.0.0.1:%s/BENCH | q.sql | %s | out | false\n' \
    "$port" "$(date +%H:%M)" > "$dir/tasks.txt"
  ( cd "$dir" && /usr/bin/time -v "$build/dumpwell" > run.log 2> time.log ) &
  runner=$!
  # The run is over when the status line follows the summary.
  until grep -q $'\xe5\xae\x8c\xe6\x88\x90' "$dir/run.log" 2>/dev/null; do sleep 1; done
  sleep 1
  time_pid="$(pgrep -P "$runner" | head -n1)"
  kill "$(pgrep -P "$time_pid" | head -n1)" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
  echo "$rows rows: $(grep -a -o $'\xe5\x85\xb1\xe8\xae\xa1 [0-9]* ' "$dir/run.log" | tail -n1)" \
       "peak RSS $(grep 'Maximum resident' "$dir/time.log" | awk '{print $6}') kB"
done
