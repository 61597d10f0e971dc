#!/usr/bin/env bash
# Installs, builds and starts dumpwell in a working directory (default: demo-run/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
workdir="${1:-$root/demo-run}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
mkdir -p "$workdir"
cd "$workdir"
exec "$root/build/dumpwell"
