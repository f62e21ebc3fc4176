#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what .clang-format
# makes of it, naming each such file. `tools/check_format.sh --fix` formats
# them in place instead. The files go to a few clang-format runs side by
# side, many files each: one run per file costs more in starting than in
# formatting.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
present=()
for f in "${files[@]}"; do [ -f "$f" ] && present+=("$f"); done
[ ${#present[@]} -gt 0 ] || exit 0
runs=4
per_run=$(( (${#present[@]} + runs - 1) / runs ))
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${present[@]}" | xargs -0 -P "$runs" -n "$per_run" clang-format -i
  exit 0
fi
# Each file that differs gets "FILE:LINE:COLUMN: error: code should be
# clang-formatted" on standard error, then the line itself; a run that fails
# otherwise (a file it cannot read) says so on a line of its own that starts
# with the word, which is shown as it is.
report=$(printf '%s\0' "${present[@]}" |
  xargs -0 -P "$runs" -n "$per_run" clang-format --dry-run --Werror 2>&1 >/dev/null || true)
bad=0
differing=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
for f in $differing; do
  echo "check_format: $f differs from .clang-format (tools/check_format.sh --fix formats it)"
  bad=1
done
other=$(printf '%s\n' "$report" | grep -iE '^(error|fatal)' || true)
if [ -n "$other" ]; then
  echo "check_format: clang-format failed: $other"
  bad=1
fi
exit $bad
