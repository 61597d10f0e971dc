#!/usr/bin/env bash
# Runs the cross-check of the test server with the vendor's thin driver.
# Usage: tests/crosscheck/run.sh <path to oracle-test-server>
set -euo pipefail
server="$(realpath "${1:?usage: run.sh <oracle-test-server binary>}")"
cd "$(dirname "$0")"
if [ ! -d node_modules/oracledb ]; then
  npm install --no-audit --no-fund
fi
SERVER_BINARY="$server" node --test crosscheck.test.js
