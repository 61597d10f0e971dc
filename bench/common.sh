# Shared by the benchmark scripts (sourced): the generated "orders" table that
# dumpwell and the vendor's driver export, the test server that serves it, and
# CPU time per process.

orders_sql='SELECT ID, AMOUNT, NAME, CREATED, UPDATED FROM ORDERS'

# Writes a scenario with `rows` generated orders rows (NUMBER id,
# NUMBER(12,2) amount, VARCHAR2 name, DATE, TIMESTAMP WITH TIME ZONE) to
# `file`; `delay_ms` makes the server wait that long before every reply.
write_orders_scenario() {
  local file="$1" rows="$2" delay_ms="${3:-0}"
  cat > "$file" <<JSON
{"users": [{"name": "bench", "password": "bench"}],
 "faults": {"delayMs": $delay_ms},
 "statements": {"$orders_sql": {
   "columns": [{"name": "ID", "type": "NUMBER"},
               {"name": "AMOUNT", "type": "NUMBER", "precision": 12, "scale": 2},
               {"name": "NAME", "type": "VARCHAR2", "size": 40},
               {"name": "CREATED", "type": "DATE"},
               {"name": "UPDATED", "type": "TIMESTAMP WITH TIME ZONE", "scale": 6}],
   "generate": {"count": $rows, "columns": [
     {"kind": "sequence"},
     {"kind": "cycle", "values": ["12.50", "999.99", "0.01", "-42", "123456789.05"]},
     {"kind": "text", "prefix": "customer-"},
     {"kind": "date", "stepSeconds": 61},
     {"kind": "cycle", "values": ["2024-03-15 05:07:09.123456 +08:00", "2024-03-15 21:30:00 Z",
                                  "2023-12-31 23:59:59.5 -03:30"]}]}}}}
JSON
}

# Starts the test server of `build` with `scenario`, logging to `log`; sets
# server_pid and port, or ends the script when it does not start.
start_test_server() {
  local build="$1" scenario="$2" log="$3"
  "$build/oracle-test-server" --port 0 --scenario "$scenario" > "$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do grep -q listening "$log" && break; sleep 0.1; done
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")"
  [ -n "$port" ] || { echo "the test server did not start:" >&2; cat "$log" >&2; exit 1; }
}

# User plus system CPU seconds a process (all its threads) has used so far.
cpu_seconds() {
  local fields
  read -r -a fields <<< "$(sed 's/.*) //' "/proc/$1/stat")"
  echo "scale=2; (${fields[11]} + ${fields[12]}) / $(getconf CLK_TCK)" | bc
}
