#!/usr/bin/env bash
# The Windows zip as a user unpacks it: the Windows guide first (README.txt),
# the whole README, the sample files of doc/examples with CR LF line ends,
# the manual pages with the Windows defaults, and the six programs without
# debug sections, each with its version information and icon. Exits 77 (a
# skip, for ctest) when there is no Windows build or no MinGW-w64 to pack it.
# Usage: zip_test.sh BUILD
set -uo pipefail
build=$(realpath -m "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v x86_64-w64-mingw32-objdump >/dev/null; then
  echo "SKIPPED: MinGW-w64 is not installed: make windows installs it"; exit 77
fi
if [ ! -f "$build/bin/crpost.exe" ]; then
  echo "SKIPPED: no Windows build in $build (make windows makes it)"; exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fails=0
fail() { echo "zip_test: $*" >&2; fails=$((fails + 1)); }

bash "$root/tools/windows/package.sh" "$build" "$out" >/dev/null || { echo "package.sh failed" >&2; exit 1; }
zip=$out/rallytiming-windows.zip
first=$(unzip -Z1 "$zip" | head -n 1)
[ "$first" = rallytiming/README.txt ] || fail "the zip's first file is $first, not the guide"
mkdir "$out/unzipped"
(cd "$out/unzipped" && unzip -q "$zip")
dir=$out/unzipped/rallytiming

head -n 1 "$dir/README.txt" | grep -q "FOR WINDOWS" || fail "README.txt is not the Windows guide"
for topic in CR_DRIVER CR_PRINTER stampa.txt "printer:NAME" "mode con cols=80 lines=25" setx examples; do
  grep -qF -- "$topic" "$dir/README.txt" || fail "the guide says nothing of $topic"
done
[ -f "$dir/README-FULL.txt" ] || fail "no README-FULL.txt"
while IFS= read -r sample; do
  [ -f "$dir/examples/$sample" ] || { fail "no examples/$sample"; continue; }
  [ "$(tr -d '\r' <"$dir/examples/$sample")" = "$(tr -d '\r' <"$root/doc/examples/$sample")" ] ||
    fail "examples/$sample differs from doc/examples/$sample"
  grep -q -v $'\r$' "$dir/examples/$sample" && fail "examples/$sample has lines without CR LF"
done < <(cd "$root/doc/examples" && find . -type f | sed 's|^\./||')

grep -q "stampa.txt" "$dir/crbase.1.txt" || fail "crbase.1.txt does not give stampa.txt"
grep -q "printer:NAME" "$dir/crbase.1.txt" || fail "crbase.1.txt does not give printer:NAME"
for page in crpost crbase crnode crboard crrebuild crresults; do
  [ -f "$dir/$page.1.txt" ] || fail "no $page.1.txt"
done
grep -q "stampa.txt" "$dir/crresults.1.txt" || fail "crresults.1.txt does not give stampa.txt"
grep -q "USERNAME" "$dir/crresults.1.txt" || fail "crresults.1.txt does not give USERNAME"
for linux in "cups:" "lpstat" "/dev/usb" "SIGTERM"; do
  for page in "$dir"/*.1.txt; do
    grep -qF -- "$linux" "$page" && fail "$(basename "$page") gives Linux's $linux"
  done
done

for licence in sqlite3 libharu zlib mingw-w64-runtime gcc-runtime; do
  [ -s "$dir/licences/$licence.txt" ] || fail "no licences/$licence.txt"
done
grep -q "winpthreads" "$dir/licences/mingw-w64-runtime.txt" || fail "the runtime's licence lacks winpthreads"

for exe in crpost crbase crnode crboard crrebuild crresults; do
  f=$dir/$exe.exe
  [ -f "$f" ] || { fail "no $exe.exe"; continue; }
  sections=$(x86_64-w64-mingw32-objdump -h "$f")
  grep -q '\.debug' <<<"$sections" && fail "$exe.exe keeps debug sections"
  grep -q '\.rsrc' <<<"$sections" || fail "$exe.exe has no resources"
  strings -el "$f" | grep -qx "$exe.exe" || fail "$exe.exe has no version information"
  strings -el "$f" | grep -q "^Rally timing: " || fail "$exe.exe has no description"
done

[ "$fails" = 0 ] || exit 1
echo "zip_test: the zip holds the guide, the samples, the licences and stripped programs"
