#!/usr/bin/env bash
# The speed table in one run: dumpwell against every peer a user could pick
# instead, and against what the machine allows, on loopback, with the test
# server of the build (the same server and scenario for every contender).
# Prints the figures behind each row on stderr, then on stdout two markdown
# tables (the rows/s of every contender per table; the goals: measured, goal,
# met), and writes a bar chart of the rows/s (SVG) to $PLOT.
#
# Contenders, each exporting the same query to a CSV file:
#   dumpwell      the task due at once, PREFETCH_ROWS=1000; time from the task
#                 start line to the summary line
#   Node          the vendor's Node driver oracledb 26.0.0, thin, fetch size
#                 1000 (bench/vendor_export.js)
#   Python        the vendor's Python driver oracledb, thin, arraysize and
#                 prefetchrows 1000, NUMBER as strings, csv module
#                 (bench/vendor_export.py)
#   JDBC fresh    the vendor's JDBC thin driver ojdbc17, fetch size 1000,
#                 getString() into a BufferedWriter (bench/VendorExport.java),
#                 a new JVM per export: the java command's wall time, the
#                 JVM's start included
#   JDBC warm     the same program exporting 5 times in one JVM: the mean of
#                 the last 3 runs (QUICK: 2 runs, the last one)
# The peers time themselves from before the connection to the closed file.
# Tables: "orders" (5 columns) 10^6 rows, "wide" (30 mixed columns, about 330
# bytes of CSV per row) 2x10^5 rows, "orders" 10^5 rows with the server
# waiting 5 ms before every reply (bench/common.sh). Every round runs each
# contender once, the order turned by one each round; a rate is the median of
# the rounds, "dumpwell ÷ X" the median of the rounds' ratios, "÷ best peer"
# the median of each round's dumpwell ÷ that round's fastest peer (the best
# peer named is the one with the highest median rate).
#
# Limit rows, per table:
#   server CPU       the test server's user + system CPU while it served
#                    dumpwell's export: producing the stream, as rows/s
#   discard reader   the server's reply stream of one dumpwell export,
#                    recorded through a relay (bench/reply_stream.py, that
#                    export untimed), sent again over loopback from memory by
#                    one process to a reader that receives it into a 64 KiB
#                    buffer and throws it away: its wall time as rows/s and
#                    its CPU (reading the bytes, parsing none)
#   CSV write        dd (1 MiB blocks) of the CSV file dumpwell wrote to a
#                    new file on the same file system, without and with
#                    conv=fsync
#   machine limit    server CPU + CSV write with fsync; dumpwell's wall time
#                    over it is the "orders wall time" goal
#
# Kept from before: client CPU per row, dumpwell's wall time over its CPU plus
# the server's (overlap), peak RSS with one 50 MB CLOB (inline and LOB
# FETCH=POST), the zip rows (zipped over plain, also with the server pinned
# to a CPU of its own by taskset; the archive against gzip -5; the anchors
# gzip -5 and pigz -5 -p 2), peak RSS at 10^5 and 10^7 rows (SKIP_LARGE=1:
# 10^5 only).
#
# Usage: bench/speed_table.sh [build-dir] [rows] [rounds]
#   rows (orders) defaults to 10^6, the wide table has rows / 5, rounds
#   defaults to 3. DUMPWELL=<binary> measures another dumpwell binary.
#   PLOT=<file.svg> is where the chart goes (default docs/speed_table.svg).
#   QUICK=1 checks the script end to end in a few minutes: 2x10^4 orders rows,
#   4x10^3 wide, 5x10^3 with 5 ms replies, one round, a 5 MB CLOB, memory at
#   10^5 rows only, the chart to $TMPDIR/speed_table-quick.svg unless PLOT
#   is set; its figures mean nothing.
# Needs node with tests/crosscheck/node_modules, Python's oracledb, a JDK with
# tests/crosscheck/java/lib/ojdbc17.jar (scripts/setup.sh), gzip, pigz, unzip.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
source "$root/bench/common.sh"
if [ "${QUICK:-0}" = 1 ]; then
  rows="${2:-20000}" rounds="${3:-1}" delay_rows=5000 clob_mb=5 SKIP_LARGE=1
  jdbc_warm_runs=2 jdbc_warm_kept=1
  plot="${PLOT:-${TMPDIR:-/tmp}/speed_table-quick.svg}"
else
  rows="${2:-1000000}" rounds="${3:-3}" delay_rows=100000 clob_mb=50
  plot="${PLOT:-$root/docs/speed_table.svg}"
fi
wide_rows=$((rows / 5))
work="$(mktemp -d)"
relay_pid=''
trap 'kill ${dumpwell_pid:-} ${server_pid:-} ${relay_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

[ -d "$root/tests/crosscheck/node_modules/oracledb-26.0.0" ] ||
  { say "tests/crosscheck/node_modules/oracledb-26.0.0 is missing (scripts/setup.sh; a worktree may symlink node_modules)"; exit 1; }
python3 -c 'import oracledb' 2> /dev/null || { say "Python's oracledb is missing (scripts/setup.sh)"; exit 1; }
[ -f "$jdbc_jar" ] && command -v javac > /dev/null || { say "$jdbc_jar or javac is missing (scripts/setup.sh)"; exit 1; }

contenders=(dumpwell node python jdbc-fresh jdbc-warm)
peers=(node python jdbc-fresh jdbc-warm)
declare -A name=(
  [dumpwell]="dumpwell (PREFETCH_ROWS=1000)"
  [node]="Node oracledb 26.0.0 thin, fetch 1000"
  [python]="Python oracledb $(python3 -c 'import oracledb; print(oracledb.__version__)') thin, fetch 1000"
  [jdbc-fresh]="JDBC ojdbc17, fetch 1000, fresh JVM"
  [jdbc-warm]="JDBC ojdbc17, fetch 1000, warm JVM")
declare -A short=([dumpwell]=dumpwell [node]=Node [python]=Python [jdbc-fresh]="JDBC fresh" [jdbc-warm]="JDBC warm")

# "10^6", "2×10^5" or the number itself.
count_text() {
  awk -v n="$1" 'BEGIN { k = 0; m = n; while (m >= 10 && m % 10 == 0) { m /= 10; k++ }
    if (k < 2) print n; else if (m == 1) printf "10^%d\n", k; else printf "%d×10^%d\n", m, k }'
}
# A rate in whole rows with its thousands apart: 1 234 567.
rate_text() { printf '%.0f' "$1" | sed ':a; s/\B[0-9]\{3\}\b/ &/; ta'; }
# `n` rows in `seconds` as rate_text, or "—" for a time too short to measure
# (CPU time is counted in clock ticks of 10 ms).
per_second() { if [ "$(echo "$2 > 0" | bc -l)" = 1 ]; then rate_text "$(ratio "$1" "$2")"; else echo "—"; fi; }

keys=(orders wide delay)
declare -A title rows_of
declare -A rate cpu_us ratio best_ratio best_peer server_cpu dw_wall overlap
declare -A stream_mb discard_s discard_cpu floor_plain floor_sync

# `rounds` interleaved rounds of every contender on `sql` (table `key`, `n`
# rows) from the server running now; keeps dumpwell's CSV file of the last
# round as "$work/$key.csv" and fills the arrays above for `key`.
contender_rounds() {
  local key="$1" sql="$2" n="$3"
  local -A rates=() cpus=() peer_ratios=() this=()
  local best_ratios=() servers=() walls=() overlaps=()
  local round c p turn s0 s1 wall best
  for round in $(seq 1 "$rounds"); do
    turn=$(((round - 1) % ${#contenders[@]}))
    this=()
    for c in "${contenders[@]:$turn}" "${contenders[@]:0:$turn}"; do
      if [ "$c" = dumpwell ]; then
        s0="$(cpu_seconds "$server_pid")"
        dumpwell_export "$build" "$work/dw" "$sql" '?PREFETCH_ROWS=1000' || exit 1
        s1="$(cpu_seconds "$server_pid")"
        [ "$dw_rows" = "$n" ] || { say "dumpwell exported $dw_rows rows, not $n"; exit 1; }
        mv "$dw_file" "$work/$key.csv"
        rm -rf "$work/dw"
        wall="$(echo "$dw_summary - $dw_start" | bc -l)"
        this[$c]="$(ratio "$n" "$wall")"
        cpus[$c]+=" $dw_cpu"
        servers+=("$(echo "$s1 - $s0" | bc)") walls+=("$wall")
        # CPU below one clock tick (tiny QUICK tables) has no overlap figure.
        [ "$(echo "$dw_cpu + $s1 - $s0 > 0" | bc -l)" = 0 ] || overlaps+=("$(ratio "$wall" "$dw_cpu + $s1 - $s0")")
      else
        peer_export "$c" "$sql" "$work/peer.csv" 1000 || { say "${name[$c]} failed"; exit 1; }
        rm -f "$work/peer.csv"
        [ "$v_rows" = "$n" ] || { say "${name[$c]} fetched $v_rows rows, not $n"; exit 1; }
        this[$c]="$(ratio "$n" "$v_seconds")"
        cpus[$c]+=" $v_cpu"
      fi
      rates[$c]+=" ${this[$c]}"
    done
    best=0
    for p in "${peers[@]}"; do
      peer_ratios[$p]+=" $(ratio "${this[dumpwell]}" "${this[$p]}")"
      [ "$(echo "${this[$p]} > $best" | bc -l)" = 1 ] && best="${this[$p]}"
    done
    best_ratios+=("$(ratio "${this[dumpwell]}" "$best")")
    say "$(printf '%s round %d: dumpwell %.0f rows/s (CPU %.2f s, server %.2f s, wall %.2f s)' \
      "$key" "$round" "${this[dumpwell]}" "$dw_cpu" "${servers[-1]}" "$wall")$(for p in "${peers[@]}"; do
      printf ', %s %.0f' "${short[$p]}" "${this[$p]}"; done); ÷ best peer $(fmt "${best_ratios[-1]}")x"
  done
  local top=0
  for c in "${contenders[@]}"; do
    # The lists are numbers separated by blanks, split on purpose.
    rate[$key,$c]="$(median ${rates[$c]})"
    cpu_us[$key,$c]="$(echo "$(median ${cpus[$c]}) * 1000000 / $n" | bc -l)"
  done
  for p in "${peers[@]}"; do
    ratio[$key,$p]="$(median ${peer_ratios[$p]})"
    if [ "$(echo "${rate[$key,$p]} > $top" | bc -l)" = 1 ]; then top="${rate[$key,$p]}" best_peer[$key]="$p"; fi
  done
  best_ratio[$key]="$(median "${best_ratios[@]}")"
  server_cpu[$key]="$(median "${servers[@]}")" dw_wall[$key]="$(median "${walls[@]}")"
  overlap[$key]=''
  [ "${#overlaps[@]}" = 0 ] || overlap[$key]="$(median "${overlaps[@]}")"
}

# The limit rows of `key` (`sql`, `n` rows) from the server running now: the
# reply stream of one more dumpwell export, recorded through the relay and
# read back bare, and the CSV file of the rounds written again by dd.
limit_rows() {
  local key="$1" sql="$2" n="$3" stream="$work/$key.stream" server_port="$port" relay_port=''
  python3 "$root/bench/reply_stream.py" record "$server_port" "$stream" > "$work/relay.out" &
  relay_pid=$!
  for _ in $(seq 1 100); do
    relay_port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/relay.out")"
    [ -n "$relay_port" ] && break
    sleep 0.1
  done
  [ -n "$relay_port" ] || { say "the relay did not start"; exit 1; }
  port="$relay_port"
  dumpwell_export "$build" "$work/relayed" "$sql" '?PREFETCH_ROWS=1000' || exit 1
  port="$server_port"
  [ "$dw_rows" = "$n" ] || { say "dumpwell exported $dw_rows rows through the relay, not $n"; exit 1; }
  rm -rf "$work/relayed"
  for _ in $(seq 1 300); do kill -0 "$relay_pid" 2> /dev/null || break; sleep 0.1; done
  kill "$relay_pid" 2> /dev/null && { say "the relay did not see the connection end"; exit 1; }
  wait "$relay_pid" || { say "the relay failed"; exit 1; }
  relay_pid=''

  local secs=() cpus=() plain=() synced=() json round
  for round in $(seq 1 "$rounds"); do
    json="$(python3 "$root/bench/reply_stream.py" discard "$stream")" || exit 1
    secs+=("$(json_field "$json" seconds)") cpus+=("$(json_field "$json" cpuSeconds)")
    plain+=("$(csv_write "$work/$key.csv")") synced+=("$(csv_write "$work/$key.csv" conv=fsync)")
  done
  stream_mb[$key]="$(echo "$(stat -c %s "$stream") / 1000000" | bc -l)"
  discard_s[$key]="$(median "${secs[@]}")" discard_cpu[$key]="$(median "${cpus[@]}")"
  floor_plain[$key]="$(median "${plain[@]}")" floor_sync[$key]="$(median "${synced[@]}")"
  say "$(printf '%s limits: server CPU %.3f s; reply stream %.1f MB, bare reader %.3f s wall, %.3f s CPU; CSV %.1f MB written in %.3f s, %.3f s with fsync' \
    "$key" "${server_cpu[$key]}" "${stream_mb[$key]}" "${discard_s[$key]}" "${discard_cpu[$key]}" \
    "$(echo "$(stat -c %s "$work/$key.csv") / 1000000" | bc -l)" "${floor_plain[$key]}" "${floor_sync[$key]}")"
  rm -f "$stream"
}

# Wall seconds of dd writing `file` to a new file beside the rounds' files,
# with the dd options given (conv=fsync).
csv_write() {
  local TIMEFORMAT='%R' t
  rm -f "$work/floor.csv"
  t="$({ time dd if="$1" of="$work/floor.csv" bs=1M status=none "${@:2}"; } 2>&1)"
  rm -f "$work/floor.csv"
  echo "$t"
}

# --- the three tables, every contender ------------------------------------
title[orders]="orders, $(count_text "$rows") rows" rows_of[orders]="$rows"
title[wide]="wide, 30 columns, $(count_text "$wide_rows") rows" rows_of[wide]="$wide_rows"
title[delay]="orders, $(count_text "$delay_rows") rows, 5 ms before every reply" rows_of[delay]="$delay_rows"

write_orders_scenario "$work/orders.json" "$rows"
write_wide_scenario "$work/wide.json" "$wide_rows"
write_orders_scenario "$work/delay.json" "$delay_rows" 5
declare -A sql_of=([orders]="$orders_sql" [wide]="$wide_sql" [delay]="$orders_sql")
for key in "${keys[@]}"; do
  start_test_server "$build" "$work/$key.json" "$work/$key.log"
  contender_rounds "$key" "${sql_of[$key]}" "${rows_of[$key]}"
  limit_rows "$key" "${sql_of[$key]}" "${rows_of[$key]}"
  stop_test_server
  rm -f "$work/$key.csv"
done

machine_limit() { echo "${server_cpu[$1]} + ${floor_sync[$1]}" | bc -l; }

# The rows/s of every contender per table.
contender_table=()
line="| rows/s, median of $rounds interleaved round(s) |"
for key in "${keys[@]}"; do line+=" ${title[$key]} |"; done
contender_table+=("$line" "|---|$(printf -- '---:|%.0s' "${keys[@]}")")
for c in "${contenders[@]}"; do
  line="| ${name[$c]} |"
  for key in "${keys[@]}"; do
    line+=" $(rate_text "${rate[$key,$c]}")"
    [ "$c" = dumpwell ] || line+=" (dumpwell $(fmt "${ratio[$key,$c]}")x)"
    line+=" |"
  done
  contender_table+=("$line")
done
# One more line of that table: its label, and the function that gives its cell
# for a key.
add_line() {
  local line="| $1 |" key
  for key in "${keys[@]}"; do line+=" $("$2" "$key") |"; done
  contender_table+=("$line")
}
best_text() { echo "**$(fmt "${best_ratio[$1]}")x** (${short[${best_peer[$1]}]})"; }
server_text() { echo "$(per_second "${rows_of[$1]}" "${server_cpu[$1]}") ($(fmt "${server_cpu[$1]}" 3) s)"; }
discard_text() {
  echo "$(per_second "${rows_of[$1]}" "${discard_s[$1]}") ($(fmt "${stream_mb[$1]}" 1) MB: $(fmt "${discard_s[$1]}" 3) s wall, $(fmt "${discard_cpu[$1]}" 3) s CPU)"
}
floor_text() {
  echo "$(per_second "${rows_of[$1]}" "${floor_plain[$1]}") / $(per_second "${rows_of[$1]}" "${floor_sync[$1]}") ($(fmt "${floor_plain[$1]}" 3) s / $(fmt "${floor_sync[$1]}" 3) s)"
}
limit_text() {
  echo "$(per_second "${rows_of[$1]}" "$(machine_limit "$1")") (dumpwell's wall time $(fmt "$(ratio "${dw_wall[$1]}" "$(machine_limit "$1")")")x it)"
}
cpu_text() {
  local c out=''
  for c in "${contenders[@]}"; do out+="${out:+, }${short[$c]} $(fmt "${cpu_us[$1,$c]}")"; done
  echo "$out"
}
add_line "dumpwell ÷ best peer" best_text
add_line "limit: the test server's CPU producing the stream" server_text
add_line "limit: a bare reader of the recorded reply stream" discard_text
add_line "limit: writing the same CSV bytes (dd), without / with fsync" floor_text
add_line "limit: server CPU + CSV write with fsync" limit_text
add_line "client CPU per row, µs" cpu_text

row "rows/s, ${title[orders]}: dumpwell ÷ best peer" "$(fmt "${best_ratio[orders]}")x (${short[${best_peer[orders]}]})" \
    "≥ 10x" "$(yes_if "${best_ratio[orders]} >= 10")"
row "rows/s, ${title[wide]}: dumpwell ÷ best peer" "$(fmt "${best_ratio[wide]}")x (${short[${best_peer[wide]}]})" \
    "≥ 6x" "$(yes_if "${best_ratio[wide]} >= 6")"
row "rows/s, ${title[delay]}: dumpwell ÷ best peer" "$(fmt "${best_ratio[delay]}")x (${short[${best_peer[delay]}]})" \
    "≥ 6x" "$(yes_if "${best_ratio[delay]} >= 6")"
orders_limit="$(ratio "${dw_wall[orders]}" "$(machine_limit orders)")"
row "orders wall time / (server CPU + CSV write with fsync)" \
    "$(fmt "$orders_limit")x ($(fmt "${dw_wall[orders]}" 3) s / ($(fmt "${server_cpu[orders]}" 3) s + $(fmt "${floor_sync[orders]}" 3) s))" \
    "≤ 1.3x" "$(yes_if "$orders_limit <= 1.3")"
row "client CPU per row, orders" "$(fmt "${cpu_us[orders,dumpwell]}") µs" "—" "—"
row "loopback wall time / (client CPU + server CPU), orders" \
    "$([ -n "${overlap[orders]}" ] && fmt "${overlap[orders]}" || echo "— (CPU below one clock tick)")" "—" "—"

# The chart: one panel per table, a bar per contender and the machine limit
# (not for the table with 5 ms replies, whose waits it leaves out).
write_plot() {
  local key c
  {
    for key in "${keys[@]}"; do
      for c in "${contenders[@]}"; do
        printf '%s\t%s\t%s\t%s\n' "${title[$key]}" "${name[$c]}" "${rate[$key,$c]}" "$c"
      done
      [ "$key" = delay ] ||
        printf '%s\t%s\t%s\t%s\n' "${title[$key]}" "limit: server CPU + CSV write with fsync" \
          "$(ratio "${rows_of[$key]}" "$(machine_limit "$key")")" limit
    done
  } | awk -F'\t' -v caption="dumpwell and its peers, rows/s (median of $rounds round(s)), $(date -u '+%Y-%m-%d %H:%M UTC')" '
    function esc(s) { gsub(/&/, "\\&amp;", s); gsub(/</, "\\&lt;", s); return s }
    function group(v,   s, out) { s = sprintf("%.0f", v); out = ""
      while (length(s) > 3) { out = " " substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
      return s out }
    { if (!($1 in max)) { order[++panels] = $1 }
      n[$1]++; label[$1, n[$1]] = $2; value[$1, n[$1]] = $3; kind[$1, n[$1]] = $4
      if ($3 > max[$1]) max[$1] = $3 }
    END {
      color["dumpwell"] = "#1f77b4"; color["node"] = "#2ca02c"; color["python"] = "#ff7f0e"
      color["jdbc-fresh"] = "#d62728"; color["jdbc-warm"] = "#9467bd"; color["limit"] = "#7f7f7f"
      left = 300; width = 420; bar = 18; gap = 6; y = 40
      body = ""
      for (p = 1; p <= panels; p++) {
        t = order[p]
        body = body sprintf("<text x=\"10\" y=\"%d\" font-weight=\"bold\">%s</text>\n", y + 14, esc(t))
        y += 24
        for (i = 1; i <= n[t]; i++) {
          w = max[t] > 0 ? value[t, i] / max[t] * width : 0
          body = body sprintf("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", left - 8, y + 13, esc(label[t, i]))
          body = body sprintf("<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", left, y, w, bar, color[kind[t, i]])
          body = body sprintf("<text x=\"%.1f\" y=\"%d\">%s</text>\n", left + w + 6, y + 13, group(value[t, i]))
          y += bar + gap
        }
        y += 14
      }
      printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"820\" height=\"%d\" font-family=\"sans-serif\" font-size=\"12\">\n", y + 10
      printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
      printf "<text x=\"10\" y=\"22\" font-size=\"14\">%s</text>\n", esc(caption)
      printf "%s</svg>\n", body
    }' > "$plot"
  say "chart: $plot"
}
mkdir -p "$(dirname "$plot")"
write_plot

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

echo "Tables: ${title[orders]}; ${title[wide]}; ${title[delay]}. $rounds interleaved round(s), $(nproc) CPUs, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%s\n' "${contender_table[@]}"
echo
echo "| | measured | goal | met |"
echo "|---|---|---|---|"
printf '%s\n' "${table[@]}"
