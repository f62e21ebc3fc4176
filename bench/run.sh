#!/usr/bin/env bash
# Runs every benchmark of a build folder: the Google Benchmark programs
# (bench/*_bench.cpp) and the whole-process runs (bench/*_run.sh). Each prints
# its figure and the figure it is compared with. The results of the run go to
# bench/RESULTS.md with the date and the machine's core count.
set -uo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
results="$here/RESULTS.md"
status=0
{
  echo "# Benchmark results"
  echo
  echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on a machine with $(nproc) cores."
  echo
  echo '```'
  for b in "$build"/bin/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" 2>&1 || status=1
  done
  for s in "$here"/*_run.sh; do
    [ -f "$s" ] || continue
    echo "== $(basename "$s")"
    bash "$s" "$build" 2>&1 || status=1
  done
  echo '```'
} | tee "$results.new"
mv "$results.new" "$results"
exit $status
