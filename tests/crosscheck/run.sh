#!/usr/bin/env bash
# Runs the cross-check of the test server with every vendor client it has:
# the npm oracledb versions (thin mode), the Python driver (thin mode) and the
# JDBC thin driver, each against every release profile. A release below a
# client's minimum is still run: the check then asserts the client's own refusal.
# Usage: tests/crosscheck/run.sh <path to oracle-test-server>
# CROSSCHECK_CLIENTS (default "node python jdbc") and CROSSCHECK_RELEASES narrow the run.
set -uo pipefail
server="$(realpath "${1:?usage: run.sh <oracle-test-server binary>}")"
cd "$(dirname "$0")"

releases=(${CROSSCHECK_RELEASES:-11.2.0.4.0 12.1.0.2.0 12.2.0.1.0 19.3.0.0.0 21.3.0.0.0 23.4.0.24.5 23.26.0.0.0})
# The JDBC program runs ojdbc17 (23.26) from 12.1 on and the 11.2 driver
# (ojdbc6 11.2.0.4) against 11.2. ojdbc17 sends no password for 11.2's login
# form (48-byte key half, no PBKDF2 fields): against 11.2 its refusal is asserted.
jdbc_releases=(${CROSSCHECK_JDBC_RELEASES:-11.2.0.4.0 12.1.0.2.0 12.2.0.1.0 19.3.0.0.0 21.3.0.0.0 23.4.0.24.5 23.26.0.0.0})
clients=(${CROSSCHECK_CLIENTS:-node python jdbc})
node_versions=(6.10.0 7.0.1 26.0.0)
jdbc_jar="java/lib/ojdbc17.jar"
jdbc11_jar="java/lib/ojdbc6.jar"

failures=()
passes=0
run() {  # name, command...
  local name="$1"
  shift
  local log
  log="$(mktemp)"
  if "$@" >"$log" 2>&1; then
    passes=$((passes + 1))
    echo "ok - $name"
  else
    failures+=("$name")
    echo "not ok - $name"
    sed 's/^/    /' "$log" | grep -E "not ok|error|Error|passed|fail" | head -40
  fi
  rm -f "$log"
}

for client in "${clients[@]}"; do
  case "$client" in
  node)
    for v in "${node_versions[@]}"; do
      if [ ! -d "node_modules/oracledb-$v" ]; then
        failures+=("node oracledb $v is not installed (scripts/setup.sh)")
        continue
      fi
      # The scenarios' own releases first, then each profile.
      run "node oracledb $v, scenario releases" env ORACLEDB_MODULE="oracledb-$v" SERVER_BINARY="$server" \
        node --test crosscheck.test.js
      for r in "${releases[@]}"; do
        run "node oracledb $v, release $r" env ORACLEDB_MODULE="oracledb-$v" DB_VERSION="$r" \
          SERVER_BINARY="$server" node --test crosscheck.test.js
      done
    done
    ;;
  python)
    if ! python3 -c 'import oracledb' 2>/dev/null; then
      failures+=("python oracledb is not installed (scripts/setup.sh)")
      continue
    fi
    for r in "${releases[@]}"; do
      run "python oracledb, release $r" python3 crosscheck.py "$server" "$r"
    done
    ;;
  jdbc)
    if [ ! -f "$jdbc_jar" ] || [ ! -f "$jdbc11_jar" ] || ! command -v javac >/dev/null; then
      failures+=("JDBC thin driver or JDK missing (scripts/setup.sh)")
      continue
    fi
    classes="$(mktemp -d)"
    javac -encoding UTF-8 -d "$classes" -cp "$jdbc_jar" java/CrossCheck.java
    for r in "${jdbc_releases[@]}"; do
      if [[ "$r" == 11.* ]]; then
        run "jdbc thin 11.2.0.4, release $r" java -Dfile.encoding=UTF-8 -Dscenarios=scenarios \
          -cp "$jdbc11_jar:$classes" CrossCheck "$server" "$r"
        run "jdbc thin 23.26 refused, release $r" java -DexpectRefusal=true -Dfile.encoding=UTF-8 \
          -Dscenarios=scenarios -cp "$jdbc_jar:$classes" CrossCheck "$server" "$r"
        continue
      fi
      run "jdbc thin, release $r" java -Dfile.encoding=UTF-8 -Dscenarios=scenarios -cp "$jdbc_jar:$classes" \
        CrossCheck "$server" "$r"
    done
    rm -rf "$classes"
    ;;
  esac
done

# Wireshark's TNS dissector reads the 11.2 profile's accept packet without a warning.
if command -v tshark >/dev/null; then
  run "tshark dissects the 11.2 connect and accept" python3 tns_dissector_check.py "$server"
else
  failures+=("tshark is not installed (scripts/setup.sh)")
fi

echo "crosscheck: ${passes} passed, ${#failures[@]} failed"
for f in "${failures[@]}"; do echo "  failed: $f"; done
[ ${#failures[@]} -eq 0 ]
