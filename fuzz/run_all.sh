#!/usr/bin/env bash
# Runs every fuzz target, one after another on one core, for SECONDS each, and
# prints one summary line per target. Exits non-zero when any target found
# something (its crash-/leak-/timeout- file is left in the work directory).
#
#   fuzz/run_all.sh SECONDS [TARGET...]
#
# BUILD_DIR (default build-fuzz) holds the targets built with DUMPWELL_FUZZ=ON;
# WORK_DIR (default /tmp/dumpwell-fuzz) gets a scratch corpus per target, so the
# committed seeds in fuzz/corpus stay as they are; RUN_LOG_DIR the full logs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run_all.sh SECONDS [TARGET...]}
shift
build=${BUILD_DIR:-build-fuzz}
work=${WORK_DIR:-/tmp/dumpwell-fuzz}
logs=${RUN_LOG_DIR:-$work/logs}
mkdir -p "$work" "$logs"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

failed=0
for t in "${targets[@]}"; do
  binary="$build/$t"
  if [ ! -x "$binary" ]; then
    echo "$t: not built in $build" >&2
    failed=1
    continue
  fi
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  status=0
  "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$t/" "$work/corpus/$t" "${seeds[@]}" \
    >"$logs/$t.log" 2>&1 || status=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$t.log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$logs/$t.log" | tail -1 | grep -o '[0-9]*' || true)
  if [ "$status" -eq 0 ]; then
    result="none"
  else
    result="FOUND (exit $status, see $logs/$t.log and $work/artifacts/$t/)"
    failed=1
  fi
  echo "$t: ${seconds} s, executions ${execs:-?}, coverage ${cov:-?} edges, findings: $result"
done
exit "$failed"
