#!/usr/bin/env bash
# Installs everything dumpwell needs to build and test (Debian, as root). Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake g++ pkg-config git ca-certificates
  libssl-dev openssl zlib1g-dev libdeflate-dev libicu-dev tzdata
  libhowardhinnant-date-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  unzip python3 python3-pip
  default-jdk-headless maven tshark
  clang libclang-rt-14-dev faketime
  iproute2 nftables
  gnuplot-nox pigz ccache
)
# Node.js runs the cross-check; a machine that already has it keeps its own.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
install_missing_packages "${packages[@]}"

# The vendor's clients, for the cross-check of the test server: the npm driver
# in three versions side by side (aliases in package.json), the Python driver
# and the JDBC thin driver. A registry that refuses is reported by name.
crosscheck=tests/crosscheck
for v in 6.10.0 7.0.1 26.0.0; do
  if [ ! -d "$crosscheck/node_modules/oracledb-$v" ]; then
    (cd "$crosscheck" && npm install --no-audit --no-fund) || { echo "setup: npm did not serve oracledb" >&2; exit 1; }
    break
  fi
done
if ! python3 -c 'import oracledb' 2>/dev/null; then
  python3 -m pip install --quiet oracledb || pip3 install --quiet --break-system-packages oracledb ||
    { echo "setup: PyPI did not serve oracledb" >&2; exit 1; }
fi
# ojdbc17 for the current releases, ojdbc6 11.2.0.4 (11.2's own driver) for
# the 11.2 profile.
for artifact in ojdbc17:23.26.0.0.0 ojdbc6:11.2.0.4; do
  jdbc_jar="$crosscheck/java/lib/${artifact%%:*}.jar"
  if [ ! -f "$jdbc_jar" ]; then
    mkdir -p "$(dirname "$jdbc_jar")"
    mvn -q dependency:copy -Dartifact="com.oracle.database.jdbc:$artifact" \
      -DoutputDirectory="$(dirname "$jdbc_jar")" -Dmdep.stripVersion=true ||
      { echo "setup: Maven Central did not serve com.oracle.database.jdbc:$artifact" >&2; exit 1; }
  fi
done
