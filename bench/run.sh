#!/usr/bin/env bash
# Runs every benchmark of a build folder: the Google Benchmark programs, then
# the whole-process runs (bench/*_run.sh). Each prints its figure and the
# figure it is compared with.
set -uo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for b in "$build"/bin/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
for s in "$here"/*_run.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  bash "$s" "$build" || status=1
done
exit $status
