#!/usr/bin/env bash
# Measures how much of the vendor's Node.js thin driver the test server makes
# run: the Node cross-check (crosscheck.test.js, as run.sh starts it: once with
# the scenarios' own releases, then once per release profile) runs under
# NODE_V8_COVERAGE, and c8 reports the line coverage of the driver files that
# a login, a query and its fetches can reach on a real server.
# Not part of CI's pass/fail: it prints a table (docs/test-server.md keeps it).
# Usage: tests/crosscheck/coverage.sh <path to oracle-test-server>
# COVERAGE_VERSIONS (default "26.0.0 7.0.1") and CROSSCHECK_RELEASES narrow
# the run; the lcov and JSON reports stay in tests/crosscheck/coverage/out/<version>/.
set -uo pipefail
server="$(realpath "${1:?usage: coverage.sh <oracle-test-server binary>}")"
cd "$(dirname "$0")"
here="$(pwd)"

versions=(${COVERAGE_VERSIONS:-26.0.0 7.0.1})
releases=(${CROSSCHECK_RELEASES:-11.2.0.4.0 12.1.0.2.0 12.2.0.1.0 19.3.0.0.0 21.3.0.0.0 23.4.0.24.5 23.26.0.0.0})
files=(
  lib/thin/protocol/messages/base.js lib/thin/protocol/messages/withData.js
  lib/thin/protocol/messages/execute.js lib/thin/protocol/messages/fetch.js
  lib/thin/protocol/messages/lobOp.js lib/thin/protocol/messages/auth.js
  lib/thin/protocol/messages/fastAuth.js lib/thin/protocol/messages/protocol.js
  lib/thin/protocol/messages/dataType.js
  lib/thin/protocol/capabilities.js lib/thin/protocol/packet.js lib/thin/protocol/protocol.js
  lib/thin/sqlnet/networkSession.js lib/thin/sqlnet/packet.js lib/thin/sqlnet/ANO.js
)

# c8, pinned, in a folder of its own.
c8="$here/coverage/node_modules/.bin/c8"
if [ ! -x "$c8" ]; then
  (cd coverage && npm install --no-audit --no-fund --loglevel=error) || { echo "cannot install c8" >&2; exit 1; }
fi

status=0
for v in "${versions[@]}"; do
  driver="$(realpath "node_modules/oracledb-$v")" || { echo "oracledb $v is not installed (scripts/setup.sh)" >&2; status=1; continue; }
  out="$here/coverage/out/$v"
  rm -rf "$out"
  mkdir -p "$out/v8"
  runs=("")
  runs+=("${releases[@]}")
  for r in "${runs[@]}"; do
    label="${r:-scenario releases}"
    if env NODE_V8_COVERAGE="$out/v8" ORACLEDB_MODULE="oracledb-$v" DB_VERSION="$r" SERVER_BINARY="$server" \
        node --test crosscheck.test.js >"$out/run.log" 2>&1; then
      echo "ok - node oracledb $v, $label" >&2
    else
      echo "not ok - node oracledb $v, $label (coverage still counted)" >&2
      grep -E "^not ok|Error" "$out/run.log" | head -10 >&2
      status=1
    fi
  done
  includes=()
  for f in "${files[@]}"; do includes+=(--include "$f"); done
  (cd "$driver" && "$c8" report --temp-directory "$out/v8" --report-dir "$out" --exclude-node-modules=false \
    --reporter=json-summary --reporter=json --reporter=lcovonly "${includes[@]}" >/dev/null) ||
    { echo "c8 report failed for $v" >&2; status=1; continue; }
  rm -rf "$out/v8"
  node - "$out/coverage-summary.json" "$driver" "$v" "${files[@]}" <<'JS'
const [summaryPath, driver, version, ...files] = process.argv.slice(2);
const summary = require(summaryPath);
const rows = [];
let covered = 0, total = 0;
for (const f of files) {
  const entry = summary[`${driver}/${f}`];
  const lines = entry ? entry.lines : { covered: 0, total: 0 };
  covered += lines.covered;
  total += lines.total;
  rows.push([f.replace('lib/thin/', ''), lines.covered, lines.total]);
}
const pct = (c, t) => (t ? (100 * c / t).toFixed(1) : '0.0');
console.log(`oracledb ${version}: line coverage of the in-scope driver files`);
console.log('| file | lines run | lines | % |');
console.log('|---|---:|---:|---:|');
for (const [f, c, t] of rows) console.log(`| ${f} | ${c} | ${t} | ${pct(c, t)} |`);
console.log(`| total | ${covered} | ${total} | ${pct(covered, total)} |`);
JS
done
exit $status
