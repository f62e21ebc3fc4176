#!/usr/bin/env bash
# Runs the unit tests of the Windows build (BUILD/tests/*_tests.exe) under
# Wine, each program in turn; fails when any test fails. Exits 77 (a skip, for
# ctest) with the reason on standard output when Wine or the Windows build is
# not there: then nothing was tried, and nothing counts as passed.
# Usage: wine_tests.sh BUILD
set -uo pipefail
build=$(realpath -m "$1")
wine=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
if [ -z "$wine" ]; then
  echo "SKIPPED: Wine (wine64) is not installed: make windows installs it"
  exit 77
fi
shopt -s nullglob
tests=("$build"/tests/*_tests.exe)
if [ ${#tests[@]} -eq 0 ]; then
  echo "SKIPPED: no Windows build in $build (make windows makes it)"
  exit 77
fi
# A Wine configuration of the build's own, made once before any use.
bash "$(dirname "$0")/wine_prefix.sh" "$build" || exit 1
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for t in "${tests[@]}"; do
  name=$(basename "$t" .exe)
  if (cd "$scratch" && "$wine" "$t" --gtest_brief=1 >"$scratch/$name.out" 2>&1); then
    echo "$name.exe: $(grep -E '^\[  PASSED  \]' "$scratch/$name.out" | tail -1)"
  else
    echo "$name.exe FAILED:"
    cat "$scratch/$name.out"
    failed=1
  fi
done
exit $failed
