#!/usr/bin/env bash
# Installs everything dumpwell needs to build and test (Debian, as root). Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake g++ pkg-config git ca-certificates
  libssl-dev openssl zlib1g-dev libicu-dev tzdata
  libhowardhinnant-date-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  unzip python3
  clang libclang-rt-14-dev faketime
)
# Node.js runs the cross-check; a machine that already has it keeps its own.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The vendor's thin driver, for the cross-check of the test server.
if [ ! -d tests/crosscheck/node_modules/oracledb ]; then
  (cd tests/crosscheck && npm install --no-audit --no-fund)
fi
