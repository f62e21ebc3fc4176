#!/usr/bin/env bash
# The README's table of configuration keys and the programs agree: every key
# the table gives for crpost.cfg or crbase.cfg is one that program reads, and
# every key a program reads is in the table. The sample files (doc/examples)
# hold only such lines: a key the program reads, a blank, a value. And the
# README's "Installing" names every program the package installs, and says
# how many.
#
#   tests/readme_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: readme_config_keys_test.sh SOURCE_DIR}
fails=0

# file, and the source that reads its lines
while read -r file reader; do
  documented=$(sed -n "s/^| \`$file\` | \`\([A-Z]*\)\` |.*/\1/p" "$src/README.md" | sort -u)
  read_keys=$(grep -o 'key == "[A-Z]*"' "$src/$reader" | sed 's/.*"\(.*\)"/\1/' | sort -u)
  [ -n "$read_keys" ] || { echo "no keys found in $reader" >&2; fails=1; continue; }
  [ -n "$documented" ] || { echo "the README's table has no key of $file" >&2; fails=1; continue; }
  for k in $(comm -23 <(echo "$documented") <(echo "$read_keys")); do
    echo "README: $file key $k, which $reader does not read" >&2; fails=1
  done
  for k in $(comm -13 <(echo "$documented") <(echo "$read_keys")); do
    echo "README: $file key $k, read by $reader, is missing from the table" >&2; fails=1
  done
  samples=("$src"/doc/examples/*/"$file")
  [ -f "${samples[0]}" ] || { echo "no sample $file in doc/examples" >&2; fails=1; continue; }
  for sample in "${samples[@]}"; do
    while IFS= read -r line; do
      key=${line%% *}
      if [[ ! $line =~ ^[A-Z]+\ [^\ ]+$ ]] || ! grep -qx "$key" <<<"$read_keys"; then
        echo "${sample#"$src"/}: the line '$line' is not one $reader reads" >&2; fails=1
      fi
    done <"$sample"
  done
done <<'FILES'
crpost.cfg station/config_page.cpp
crbase.cfg server/config_page.cpp
FILES

installed=$(sed -n 's/^set(CR_INSTALLED_PROGRAMS \(.*\))$/\1/p' "$src/packaging/packaging.cmake")
installing=$(sed -n '/^### Installing/,/^### /p' "$src/README.md" | tr '\n' ' ')
count=$(wc -w <<<"$installed")
words=(none one two three four five six seven eight nine ten)
grep -q "installs ${words[$count]} programs" <<<"$installing" ||
  { echo "README: Installing does not say it installs ${words[$count]} programs" >&2; fails=1; }
for p in $installed; do
  grep -q "\`$p\`" <<<"$installing" || { echo "README: Installing does not name $p" >&2; fails=1; }
done

[ "$fails" = 0 ] && echo "readme_test: the README's keys and programs are the programs' own"
exit "$fails"
