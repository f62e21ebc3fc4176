#!/usr/bin/env bash
# The include-direction check (tools/check_layers.sh) on a scratch tree: a
# tree that keeps the rule passes; each include that runs back up a layer,
# across to another program, or without its folder is reported and fails it.
set -u
check="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch" "$scratch.case"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$scratch"/{console,link,server,station,board,office,console/tests}
cat > "$scratch/console/screen.h" <<'X'
#include <cstdint>
#include "console/text.h"
X
echo '#include "console/screen.h"' > "$scratch/link/driver.h"
printf '#include "link/driver.h"\n#include "console/screen.h"\n#include "server/log.h"\n' \
  > "$scratch/server/server.cpp"
echo '#include "server/journal.h"' > "$scratch/board/journal_read.cpp"
echo '#include "server/server.h"' > "$scratch/console/tests/screen_test.cpp"
printf '#include "board/office.h"\n#include "server/journal.h"\n' > "$scratch/office/results.cpp"

out="$("$check" "$scratch")" || fail "a tree that keeps the rule fails: $out"
[ -z "$out" ] || fail "a tree that keeps the rule prints: $out"

# name, file, the include it gets
cases=(
  "console up to link|console/window.cpp|link/driver.h"
  "console up to a program|console/screen.h|server/journal.h"
  "link up to a program|link/driver.h|station/station.h"
  "a program across to another|station/station.cpp|server/log.h"
  "an include without its folder|link/agw.cpp|agw_frame.h"
  "the office across to race direction|office/results.cpp|server/log.h"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name file include <<< "$c"
  cp -r "$scratch" "$scratch.case"
  echo "#include \"$include\"" >> "$scratch.case/$file"
  out="$("$check" "$scratch.case")"
  rc=$?
  rm -rf "$scratch.case"
  [ "$rc" = 1 ] || fail "$name: exit $rc, not 1"
  [[ "$out" == *"$file:"*"\"$include\""* ]] || fail "$name: not reported: $out"
done
echo "PASS"
