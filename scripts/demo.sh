#!/usr/bin/env bash
# Installs and builds dumpwell, starts the test server with the demo scenario
# on loopback, and runs dumpwell in a demo directory (default: demo-run/) with
# a task due at once: a CSV file and its zip archive appear there. Stop it with
# Ctrl-C; the test server is stopped with it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
workdir="${1:-$root/demo-run}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

mkdir -p "$workdir"
cd "$workdir"

server_log="$workdir/test-server.log"
"$root/build/oracle-test-server" --port 0 --scenario "$root/demo/scenario.json" >"$server_log" 2>&1 &
server_pid=$!
stop_server() { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
trap stop_server EXIT
trap 'exit 130' INT TERM

port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$server_log" | head -n 1)"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the test server did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi

# A task due in the current minute; near the end of a minute, wait for the next.
while [ "$(date +%S)" -ge 55 ]; do sleep 1; done
printf 'SELECT ID, NAME, AMOUNT, CREATED FROM ORDERS' > query.sql
printf '# 任务名 | 数据库DSN | SQL文件路径 | 执行时间(HH:MM) | 输出目录 | 压缩(true/false)\n' > tasks.txt
printf 'demo | oracle://demo:demo@127.0.0.1:%s/DEMO | query.sql | %s | ./exports | true\n' \
  "$port" "$(date +%H:%M)" >> tasks.txt

"$root/build/dumpwell"
