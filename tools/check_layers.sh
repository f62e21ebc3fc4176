#!/usr/bin/env bash
# Checks the direction of the includes between the layers of the source tree:
# console/ includes only console/; link/ includes console/ and link/; each
# program's folder (station/, server/, node/, board/) includes console/, link/
# and itself; office/ (crresults) includes board/ too, whose results engine it
# publishes. A layer's Windows files (its win32/ folder) may include the
# Windows platform base, win32/, too; win32/ includes only itself. Tests, fuzz
# targets, benchmarks and tools may include anything.
# Every quoted include names its folder from the source root.
#
#   tools/check_layers.sh [SOURCE_ROOT]
#
# Prints every include that breaks the rule (file:line: the include) and exits
# 1 when there is one, 0 otherwise.
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || { echo "check_layers: no folder $root" >&2; exit 2; }

# The allowed include folders of each layer's folder.
declare -A allowed=(
  [console]="console"
  [link]="console link"
  [station]="console link station"
  [server]="console link server"
  [node]="console link node"
  [board]="console link board"
  [office]="console link board office"
  [win32]="win32"
)
# Includes across the programs that are part of the design, as
# "file include" (the file may be a pattern): crboard and crresults read the
# journal that crbase writes, and crresults prints on race direction's
# printer as crbase does.
exceptions=(
  "board/journal_read.cpp server/journal.h"
  "office/* server/journal.h"
  "office/printing.cpp server/printer.h"
)

bad=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r file; do
    line=0
    while IFS= read -r text; do
      line=$((line + 1))
      [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
      target="${BASH_REMATCH[1]}"
      folder="${target%%/*}"
      ok=0
      if [ "$folder" != "$target" ]; then
        for a in ${allowed[$layer]}; do
          [ "$folder" = "$a" ] && ok=1
        done
        [[ "$file" == */win32/* && "$folder" = win32 ]] && ok=1
        for e in "${exceptions[@]}"; do
          # shellcheck disable=SC2053 # the file of an exception is a pattern
          [[ "$file" == ${e% *} && "$target" = "${e#* }" ]] && ok=1
        done
      fi
      if [ "$ok" = 0 ]; then
        echo "$file:$line: #include \"$target\" (the $layer layer includes only ${allowed[$layer]// /, })"
        bad=1
      fi
    done < "$file"
  done < <(find "$layer" -path "$layer/tests" -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)
done
exit "$bad"
