# Shared by the benchmark scripts (sourced): the generated tables that
# dumpwell and the vendor's driver export ("orders": 5 columns, "wide": 30
# mixed columns, "big": 3 columns for the memory check), the test server that
# serves them, one dumpwell export as a task due at once, one export by the
# vendor's driver, CPU time per process and medians. Everything runs on
# loopback; a script that starts a server or dumpwell kills "$server_pid" and
# "$dumpwell_pid" in its EXIT trap.

server_pid=''
dumpwell_pid=''
# Commands put before the test server and before dumpwell, such as
# (taskset -c 1) to pin them to CPUs; empty: as they come.
server_launch=()
dumpwell_launch=()

orders_sql='SELECT ID, AMOUNT, NAME, CREATED, UPDATED FROM ORDERS'
wide_sql='SELECT * FROM WIDE'
big_sql='SELECT ID, NAME, CREATED FROM BIG'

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

# Writes a scenario with `rows` generated rows of 30 mixed columns: numbers of
# several scales, VARCHAR2 of several lengths (some needing CSV quotes),
# NVARCHAR2, CHAR, DATE, TIMESTAMP, TIMESTAMP WITH TIME ZONE, RAW,
# BINARY_DOUBLE, BINARY_FLOAT, both intervals and some nulls (an always-null
# column and nulls in cycles). About 330 bytes of CSV per row.
write_wide_scenario() {
  local file="$1" rows="$2" delay_ms="${3:-0}"
  cat > "$file" <<JSON
{"users": [{"name": "bench", "password": "bench"}],
 "faults": {"delayMs": $delay_ms},
 "statements": {"$wide_sql": {
   "columns": [
     {"name": "ID", "type": "NUMBER"},
     {"name": "QTY", "type": "NUMBER", "precision": 10},
     {"name": "PRICE", "type": "NUMBER", "precision": 12, "scale": 2},
     {"name": "RATE", "type": "NUMBER", "precision": 9, "scale": 6},
     {"name": "BIG", "type": "NUMBER"},
     {"name": "CODE", "type": "VARCHAR2", "size": 8},
     {"name": "NAME", "type": "VARCHAR2", "size": 40},
     {"name": "EMAIL", "type": "VARCHAR2", "size": 100},
     {"name": "NOTE", "type": "VARCHAR2", "size": 400},
     {"name": "CITY", "type": "NVARCHAR2", "size": 30},
     {"name": "FLAG", "type": "CHAR", "size": 1},
     {"name": "COUNTRY", "type": "CHAR", "size": 3},
     {"name": "CREATED", "type": "DATE"},
     {"name": "SHIPPED", "type": "DATE"},
     {"name": "UPDATED", "type": "TIMESTAMP", "scale": 6},
     {"name": "LOGGED", "type": "TIMESTAMP WITH TIME ZONE", "scale": 3},
     {"name": "EVENT_AT", "type": "TIMESTAMP WITH TIME ZONE", "scale": 6},
     {"name": "HASH", "type": "RAW", "size": 16},
     {"name": "SCORE", "type": "BINARY_DOUBLE"},
     {"name": "RATIO", "type": "BINARY_FLOAT"},
     {"name": "WAIT", "type": "INTERVAL DAY TO SECOND", "precision": 2, "scale": 6},
     {"name": "TERM", "type": "INTERVAL YEAR TO MONTH", "precision": 2},
     {"name": "DISCOUNT", "type": "NUMBER", "precision": 5, "scale": 2},
     {"name": "STATUS", "type": "VARCHAR2", "size": 12},
     {"name": "COMMENTS", "type": "VARCHAR2", "size": 200},
     {"name": "REGION", "type": "NUMBER", "precision": 3},
     {"name": "TOTAL", "type": "NUMBER", "precision": 15, "scale": 4},
     {"name": "REF_CODE", "type": "VARCHAR2", "size": 30},
     {"name": "DUE", "type": "DATE"},
     {"name": "VERSION", "type": "NUMBER", "precision": 9}],
   "generate": {"count": $rows, "columns": [
     {"kind": "sequence"},
     {"kind": "cycle", "values": ["1", "17", "250", "-3", "99999"]},
     {"kind": "cycle", "values": ["12.50", "999.99", "0.01", "-42", "123456789.05"]},
     {"kind": "cycle", "values": ["0.000125", "3.141593", "-0.5"]},
     {"kind": "cycle", "values": ["1234567890123456789012.5", "-7", "0.000000000123"]},
     {"kind": "cycle", "values": ["A1", "B22", "C333", "D4444"]},
     {"kind": "text", "prefix": "customer-"},
     {"kind": "cycle", "values": ["alice.wong@example.com", "bob@example.org", "chen.xiaoming@example.cn"]},
     {"kind": "cycle", "values": ["Deliver to the back door, ring twice", "Fragile: \"glass\" inside",
                                  "Standard delivery; no notes were given by the customer at the time of ordering, so the warehouse picks the usual carrier and packaging for this size of parcel",
                                  null]},
     {"kind": "cycle", "values": ["北京", "Zürich", "São Paulo", "Москва", null]},
     {"kind": "cycle", "values": ["Y", "N"]},
     {"kind": "constant", "value": "CHN"},
     {"kind": "date", "stepSeconds": 61},
     {"kind": "cycle", "values": ["2024-03-17 10:00:00", null, "2024-04-01 08:30:15"]},
     {"kind": "cycle", "values": ["2024-03-15 05:07:09.123456", "2024-03-15 21:30:00", "1999-12-31 23:59:59.999999"]},
     {"kind": "cycle", "values": ["2024-03-15 05:07:09.123 +08:00", "2024-03-15 21:30:00 Z"]},
     {"kind": "cycle", "values": ["2024-03-15 05:07:09.123456 +08:00", "2024-03-15 21:30:00 Z",
                                  "2023-12-31 23:59:59.5 -03:30"]},
     {"kind": "cycle", "values": ["00112233445566778899AABBCCDDEEFF", "DEADBEEF", null]},
     {"kind": "cycle", "values": ["3.5", "-0.125", "1234567.875", "6.02e23"]},
     {"kind": "cycle", "values": ["0.5", "-2.25", "100"]},
     {"kind": "cycle", "values": ["+01 02:03:04.5", "-00 00:00:01", "+10 23:59:59.999999"]},
     {"kind": "cycle", "values": ["+01-06", "-00-03", "+12-11"]},
     {"kind": "cycle", "values": ["0.05", null, "12.5", null]},
     {"kind": "cycle", "values": ["NEW", "SHIPPED", "CANCELLED", "RETURNED"]},
     {"kind": "null"},
     {"kind": "cycle", "values": ["1", "86", "852", "7"]},
     {"kind": "cycle", "values": ["1234.5678", "-0.0001", "99999999999.9999"]},
     {"kind": "text", "prefix": "REF-2024-"},
     {"kind": "date", "startEpochSeconds": 1735689600, "stepSeconds": 86400},
     {"kind": "sequence", "start": 1000, "step": 3}]}}}}
JSON
}

# Writes a scenario with `rows` generated rows of NUMBER id, VARCHAR2 name
# and DATE (the table of the memory check).
write_big_scenario() {
  local file="$1" rows="$2"
  cat > "$file" <<JSON
{"users": [{"name": "bench", "password": "bench"}],
 "statements": {"$big_sql": {
   "columns": [{"name": "ID", "type": "NUMBER"}, {"name": "NAME", "type": "VARCHAR2", "size": 40},
               {"name": "CREATED", "type": "DATE"}],
   "generate": {"count": $rows, "columns": [{"kind": "sequence"}, {"kind": "text", "prefix": "name-"},
                                            {"kind": "date", "stepSeconds": 1}]}}}}
JSON
}

# Starts the test server of `build` with `scenario`, logging to `log`; sets
# server_pid and port, or ends the script when it does not start.
start_test_server() {
  local build="$1" scenario="$2" log="$3"
  "${server_launch[@]}" "$build/oracle-test-server" --port 0 --scenario "$scenario" > "$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 300); do grep -qs listening "$log" && break; sleep 0.1; done
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")"
  [ -n "$port" ] || { echo "the test server did not start:" >&2; cat "$log" >&2; exit 1; }
}

stop_test_server() {
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=''
}

# User plus system CPU seconds a process (all its threads) has used so far;
# "<pid>/task/<tid>" gives those of one thread.
cpu_seconds() {
  local fields
  read -r -a fields <<< "$(sed 's/.*) //' "/proc/$1/stat")"
  echo "scale=3; (${fields[11]} + ${fields[12]}) / $(getconf CLK_TCK)" | bc
}

# Median of the numbers given as arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One dumpwell export of `sql` as a task named "bench" due at once, run in
# `dir` (made afresh) by `${DUMPWELL:-$build/dumpwell}` against the test
# server on $port; `options` is the connection string's query part (such as
# "?PREFETCH_ROWS=1000"), `zip` the task's zip flag. The console is read as
# it arrives; on success sets
#   dw_start, dw_summary, dw_end  EPOCHREALTIME of the task start line, of
#                                 the summary line and of the run's last line
#                                 (the compression line when zipped)
#   dw_rows  rows of the summary;  dw_cpu  CPU seconds of dumpwell;
#   dw_main_cpu  CPU seconds of its main thread, which runs the export;
#   dw_hwm   its peak resident set size in kB (VmHWM);  dw_file  the output
# and returns 0; prints the error line and returns 1 when the run fails.
dumpwell_export() {
  local build="$1" dir="$2" sql="$3" options="${4:-}" zip="${5:-false}"
  rm -rf "$dir"; mkdir -p "$dir"
  printf '%s' "$sql" > "$dir/q.sql"
  # Not started in a minute's last seconds, so the task cannot miss its minute.
  while [ "$(date +%S)" -ge 55 ]; do sleep 1; done
  printf 'bench | oracle://bench:bench@127.0.0.1:%s/BENCH%s | q.sql | %s | out | %s\n' \
    "$port" "$options" "$(date +%H:%M)" "$zip" > "$dir/tasks.txt"
  mkfifo "$dir/console"
  ( cd "$dir" && exec "${dumpwell_launch[@]}" "${DUMPWELL:-$build/dumpwell}" > console 2>&1 ) &
  dumpwell_pid=$!
  dw_start='' dw_summary='' dw_end='' dw_rows='' dw_cpu='' dw_main_cpu='' dw_hwm='' dw_file=''
  local line
  while IFS= read -r line; do
    case "$line" in
      *任务启动*) dw_start="$EPOCHREALTIME" ;;
      *"[Error]"*) echo "dumpwell: $line" >&2; break ;;
      *"完成: 共计"*)
        dw_summary="$EPOCHREALTIME"
        dw_rows="$(sed -n 's/.*完成: 共计 \([0-9]*\) 行.*/\1/p' <<< "$line")"
        [ "$zip" = true ] && continue
        dw_end="$dw_summary"; break ;;
      *已压缩并清理原始文件*) dw_end="$EPOCHREALTIME"; break ;;
    esac
  done < "$dir/console"
  if [ -n "$dw_end" ]; then
    dw_hwm="$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$dumpwell_pid/status")"
    dw_cpu="$(cpu_seconds "$dumpwell_pid")"
    dw_main_cpu="$(cpu_seconds "$dumpwell_pid/task/$dumpwell_pid")"
  fi
  kill "$dumpwell_pid" 2>/dev/null || true
  wait "$dumpwell_pid" 2>/dev/null || true
  dumpwell_pid=''
  [ -n "$dw_end" ] && [ -n "$dw_start" ] || { echo "dumpwell did not finish the export" >&2; return 1; }
  dw_file="$(ls "$dir"/out/bench_* 2>/dev/null | head -n1)"
}

# A number field of the one-line JSON the peers print: json_field JSON KEY.
json_field() { sed -n "s/.*\"$2\":\([0-9.]*\).*/\1/p" <<< "$1"; }

# One export of `sql` by the vendor's thin driver (bench/vendor_export.js)
# from the test server on $port into `csv`; `fetch` is the rows per round
# trip, or "default" for the driver's own fetch settings. Sets v_rows,
# v_seconds, v_rss (kB), v_cpu (seconds).
vendor_export() { peer_export node "$@"; }

# The vendor's JDBC thin driver, and the runs of one warm JVM: the figures of
# a warm export are the mean of its last jdbc_warm_kept runs out of
# jdbc_warm_runs (the earlier ones warm the JIT up).
jdbc_jar="$root/tests/crosscheck/java/lib/ojdbc17.jar"
jdbc_warm_runs=5
jdbc_warm_kept=3

# One export of `sql` by a peer of dumpwell from the test server on $port into
# `csv`, `fetch` rows per round trip; sets v_rows, v_seconds (wall), v_rss
# (peak RSS in kB), v_cpu (user + system seconds). Peers:
#   node        the vendor's Node driver, thin (bench/vendor_export.js);
#               `fetch` may be "default"
#   python      the vendor's Python driver, thin (bench/vendor_export.py)
#   jdbc-fresh  the vendor's JDBC thin driver (bench/VendorExport.java) in a
#               new JVM: wall and CPU time of the whole java command, the
#               JVM's start included
#   jdbc-warm   the same, one JVM exporting jdbc_warm_runs times: the mean
#               wall and CPU time of the last jdbc_warm_kept runs, each from
#               before its connection to its closed file
# The Java program is compiled into "$work/jdbc-classes" on first use.
peer_export() {
  local peer="$1" sql="$2" csv="$3" fetch="${4:-1000}" json
  case "$peer" in
    node) json="$(node "$root/bench/vendor_export.js" "$port" "$sql" "$csv" "$fetch")" || return 1 ;;
    python) json="$(python3 "$root/bench/vendor_export.py" "$port" "$sql" "$csv" "$fetch")" || return 1 ;;
    jdbc-fresh | jdbc-warm)
      if [ ! -f "$work/jdbc-classes/VendorExport.class" ]; then
        mkdir -p "$work/jdbc-classes"
        javac -encoding UTF-8 -d "$work/jdbc-classes" -cp "$jdbc_jar" "$root/bench/VendorExport.java" || return 1
      fi
      local java=(java -Dfile.encoding=UTF-8 -cp "$jdbc_jar:$work/jdbc-classes" VendorExport "$port" "$sql" "$csv" "$fetch")
      if [ "$peer" = jdbc-fresh ]; then
        local TIMEFORMAT='%R %U %S' times wall user system
        times="$({ time "${java[@]}" 1 > "$work/jdbc.out"; } 2>&1)" || { echo "$times" >&2; return 1; }
        read -r wall user system <<< "$(tail -n1 <<< "$times")"
        json="$(cat "$work/jdbc.out")"
        v_rows="$(json_field "$json" rows)" v_rss="$(json_field "$json" maxRssKb)"
        v_seconds="$wall" v_cpu="$(echo "$user + $system" | bc)"
        return 0
      fi
      json="$("${java[@]}" "$jdbc_warm_runs" | tail -n "$jdbc_warm_kept")" || return 1
      v_rows="$(json_field "$(tail -n1 <<< "$json")" rows)"
      v_rss="$(json_field "$(tail -n1 <<< "$json")" maxRssKb)"
      v_seconds="$(sed -n 's/.*"seconds":\([0-9.]*\).*/\1/p' <<< "$json" | awk '{ t += $1 } END { print t / NR }')"
      v_cpu="$(sed -n 's/.*"cpuSeconds":\([0-9.]*\).*/\1/p' <<< "$json" | awk '{ t += $1 } END { print t / NR }')"
      return 0 ;;
    *) echo "peer_export: no peer $peer" >&2; return 1 ;;
  esac
  v_rows="$(json_field "$json" rows)" v_seconds="$(json_field "$json" seconds)"
  v_rss="$(json_field "$json" maxRssKb)" v_cpu="$(json_field "$json" cpuSeconds)"
}

clob_sql='SELECT ID, DOC FROM BIG_CLOB'

# Writes a scenario with one row holding a CLOB of `size_mb` MB to
# `dir`/scenario.json and the CSV file dumpwell must make of it to
# `dir`/expected.csv.
write_clob_scenario() {
  local dir="$1" size_mb="$2"
  # The value: lines of 63 letters and a line feed, cut to the size.
  python3 - "$dir" "$((size_mb * 1024 * 1024))" "$clob_sql" <<'PY'
import json, sys
dir, size, sql = sys.argv[1], int(sys.argv[2]), sys.argv[3]
line = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.\n"
value = (line * (size // len(line) + 1))[:size]
scenario = {"users": [{"name": "bench", "password": "bench"}],
            "statements": {sql: {"columns": [{"name": "ID", "type": "NUMBER"}, {"name": "DOC", "type": "CLOB"}],
                                 "rows": [["1", value]]}}}
with open(dir + "/scenario.json", "w") as f:
    json.dump(scenario, f)
with open(dir + "/expected.csv", "w", newline="") as f:
    f.write('ID,DOC\n1,"' + value + '"\n')
PY
}

# Peak resident set size of dumpwell exporting the CLOB of
# write_clob_scenario (in `dir`) from the test server on $port with LOBs
# `mode` (inline or post), as a multiple of the value's `size_mb`; checks that
# the CSV field holds the whole value. Sets clob_multiple, clob_kb and
# clob_whole ("yes" or "NO (<bytes> bytes)"); runs in the calling shell so
# that its EXIT trap sees "$dumpwell_pid".
clob_peak() {
  local build="$1" dir="$2" size_mb="$3" mode="$4" options=''
  [ "$mode" = post ] && options='?LOB%20FETCH=POST'
  dumpwell_export "$build" "$dir/$mode" "$clob_sql" "$options" || return 1
  clob_whole=yes
  cmp -s "$dw_file" "$dir/expected.csv" || clob_whole="NO ($(stat -c %s "$dw_file") bytes)"
  clob_kb="$dw_hwm"
  clob_multiple="$(echo "scale=2; $dw_hwm * 1024 / ($size_mb * 1048576)" | bc)"
}

# Figures and table rows (bench/speed_table.sh, bench/zip_overhead.sh).
say() { echo "$*" >&2; }
ratio() { echo "scale=6; ($1) / ($2)" | bc -l; }
table=()
# One row of the table: name, measured text, goal text, met (yes/no).
row() { table+=("| $1 | $2 | $3 | $4 |"); }
yes_if() { [ "$(echo "$1" | bc -l)" = 1 ] && echo yes || echo no; }
fmt() { printf "%.${2:-2}f" "$1"; }

# One run of a compressor: the command given writes a gzip file to stdout;
# sets anchor_wall, anchor_cpu
# (user + system seconds) and anchor_bytes (its Deflate data: the gzip file
# less its 18 bytes of header and trailer, without a name: -n).
zip_anchor() {
  local out="$work/anchor.gz" times
  local TIMEFORMAT='%R %U %S'
  times="$({ time "$@" > "$out"; } 2>&1)"
  read -r anchor_wall anchor_user anchor_system <<< "$times"
  anchor_cpu="$(echo "$anchor_user + $anchor_system" | bc)"
  anchor_bytes=$(( $(stat -c %s "$out") - 18 ))
  rm -f "$out"
}

# Checks dumpwell's archive `zip` with `unzip -t` and Python's zipfile
# against `csv` byte for byte; sets zip_deflate_bytes (the entry's compressed
# size); returns 1 when the archive is not whole or holds other bytes.
zip_entry_check() {
  unzip -tqq "$1" > /dev/null || return 1
  zip_deflate_bytes="$(python3 - "$1" "$2" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    (entry,) = z.infolist()
    assert z.read(entry) == open(sys.argv[2], "rb").read(), "the entry is not the CSV file"
    print(entry.compress_size)
PY
)" || return 1
}

# `rounds` alternating rounds of the plain and the zipped export of the orders
# table from the server running now; wall time from the task start line to the
# run's last line (the compression line when zipped). Keeps the CSV file of the
# last plain round as "$work/zip-anchor.csv" and checks every archive against
# it. Fills zip_ratios, plain_walls, zipped_walls, plain_hwms, zipped_hwms
# (peak RSS in kB), extra_cpus (dumpwell's CPU
# zipped less plain), main_ratios (the CPU of dumpwell's exporting thread,
# zipped over plain), worker_cpus (zipped: the CPU of every other thread,
# the Deflate workers).
zip_rounds() {
  local label="$1" round plain plain_cpu plain_main zipped tail_s
  zip_ratios=() plain_walls=() zipped_walls=() extra_cpus=() main_ratios=() worker_cpus=()
  plain_hwms=() zipped_hwms=()
  for round in $(seq 1 "$rounds"); do
    dumpwell_export "$build" "$work/plain" "$orders_sql" '?PREFETCH_ROWS=1000' false || exit 1
    plain="$(echo "$dw_end - $dw_start" | bc -l)" plain_cpu="$dw_cpu" plain_main="$dw_main_cpu"
    plain_hwms+=("$dw_hwm")
    mv "$dw_file" "$work/zip-anchor.csv"
    rm -rf "$work/plain"
    dumpwell_export "$build" "$work/zip" "$orders_sql" '?PREFETCH_ROWS=1000' true || exit 1
    zipped="$(echo "$dw_end - $dw_start" | bc -l)" tail_s="$(echo "$dw_end - $dw_summary" | bc -l)"
    case "$dw_file" in *.zip) ;; *) say "the zipped export left $dw_file"; exit 1 ;; esac
    zip_entry_check "$dw_file" "$work/zip-anchor.csv" || { say "the archive does not hold the CSV file"; exit 1; }
    rm -rf "$work/zip"
    zip_ratios+=("$(ratio "$zipped" "$plain")") plain_walls+=("$plain") zipped_walls+=("$zipped")
    extra_cpus+=("$(echo "$dw_cpu - $plain_cpu" | bc -l)") zipped_hwms+=("$dw_hwm")
    main_ratios+=("$(ratio "$dw_main_cpu" "$plain_main")") worker_cpus+=("$(echo "$dw_cpu - $dw_main_cpu" | bc -l)")
    say "$(printf 'zip %s round %d: plain %.2f s (CPU %.2f s, export thread %.2f s), zipped %.2f s (CPU %.2f s, export thread %.2f s, after last row %.2f s): %.2fx' \
      "$label" "$round" "$plain" "$plain_cpu" "$plain_main" "$zipped" "$dw_cpu" "$dw_main_cpu" "$tail_s" "${zip_ratios[-1]}")"
  done
}

# The zip rows: zipped over plain wall time as the processes come, and with
# the test server pinned to a CPU of its own and dumpwell to the others
# (`taskset`; skipped on one CPU); the archive's Deflate data against
# `gzip -5` of the same CSV file; the anchors `gzip -5` and `pigz -5 -p 2` on
# that file. Needs `build`, `work` (with orders.json of the orders scenario),
# `rounds`.
zip_rows() {
  start_test_server "$build" "$work/orders.json" "$work/zip.log"
  zip_rounds "as they come"
  stop_test_server
  local zip_ratio extra_cpu plain_wall
  zip_ratio="$(median "${zip_ratios[@]}")" extra_cpu="$(median "${extra_cpus[@]}")"
  plain_wall="$(median "${plain_walls[@]}")"
  row "zipped export wall time / the same export unzipped" \
      "$(fmt "$zip_ratio")x (plain $(fmt "$plain_wall") s; zipping adds $(fmt "$extra_cpu") s of dumpwell's CPU)" \
      "≤ 1.15x" "$(yes_if "$zip_ratio <= 1.15")"
  # Where the workers find free cores, the exporting thread's own work sets the pace.
  local main_ratio worker_cpu
  main_ratio="$(median "${main_ratios[@]}")" worker_cpu="$(median "${worker_cpus[@]}")"
  row "CPU of dumpwell's exporting thread, zipped / plain (the zipped run's other threads, the Deflate workers: $(fmt "$worker_cpu") s)" \
      "$(fmt "$main_ratio")x" "—" "—"
  local plain_mb zipped_mb
  plain_mb="$(echo "$(median "${plain_hwms[@]}") / 1024" | bc -l)"
  zipped_mb="$(echo "$(median "${zipped_hwms[@]}") / 1024" | bc -l)"
  row "peak RSS, zipped vs plain export" "$(fmt "$zipped_mb" 1) MB vs $(fmt "$plain_mb" 1) MB" \
      "≤ plain + 4 MB (blocks in flight bounded)" "$(yes_if "$zipped_mb <= $plain_mb + 4")"

  local cpus server_cpu dumpwell_cpus
  cpus="$(nproc)"
  if [ "$cpus" -ge 2 ]; then
    server_cpu=$((cpus - 1)) dumpwell_cpus=0
    [ "$cpus" -gt 2 ] && dumpwell_cpus="0-$((cpus - 2))"
    server_launch=(taskset -c "$server_cpu") dumpwell_launch=(taskset -c "$dumpwell_cpus")
    start_test_server "$build" "$work/orders.json" "$work/zip-pinned.log"
    zip_rounds "server on CPU $server_cpu"
    stop_test_server
    server_launch=() dumpwell_launch=()
    local pinned
    pinned="$(median "${zip_ratios[@]}")"
    row "the same, test server on CPU $server_cpu of its own, dumpwell on CPU $dumpwell_cpus (\`taskset\`)" \
        "$(fmt "$pinned")x (plain $(fmt "$(median "${plain_walls[@]}")") s)" "≤ 1.15x" "$(yes_if "$pinned <= 1.15")"
  fi

  # The archive of the last round against gzip -5 of the same CSV file.
  local csv="$work/zip-anchor.csv" csv_mb gzip_wall gzip_cpu gzip_bytes
  csv_mb="$(echo "$(stat -c %s "$csv") / 1000000" | bc -l)"
  zip_anchor gzip -5 -n -c "$csv"
  gzip_wall="$anchor_wall" gzip_cpu="$anchor_cpu" gzip_bytes="$anchor_bytes"
  zip_anchor pigz -5 -p 2 -n -c "$csv"
  say "$(printf 'zip anchors on %.1f MB: gzip -5 %.2f s wall, %.2f s CPU, %d bytes; pigz -5 -p 2 %.2f s wall, %.2f s CPU, %d bytes; dumpwell %d bytes' \
    "$csv_mb" "$gzip_wall" "$gzip_cpu" "$gzip_bytes" "$anchor_wall" "$anchor_cpu" "$anchor_bytes" "$zip_deflate_bytes")"
  local size_excess
  size_excess="$(echo "($zip_deflate_bytes - $gzip_bytes) * 100 / $gzip_bytes" | bc -l)"
  row "archive's Deflate data vs \`gzip -5\` of the same CSV file" \
      "$(fmt "$size_excess")% ($(fmt "$(echo "$zip_deflate_bytes / 1000000" | bc -l)") MB vs $(fmt "$(echo "$gzip_bytes / 1000000" | bc -l)") MB)" \
      "at most 1 % larger" "$(yes_if "$size_excess <= 1")"
  row "zip anchors on the same $(fmt "$csv_mb" 1) MB CSV file" \
      "\`gzip -5\` $(fmt "$gzip_wall") s wall ($(fmt "$gzip_cpu") s CPU); \`pigz -5 -p 2\` $(fmt "$anchor_wall") s wall ($(fmt "$anchor_cpu") s CPU, $(fmt "$(echo "$anchor_bytes / 1000000" | bc -l)") MB)" \
      "—" "—"
  rm -f "$csv"
}
