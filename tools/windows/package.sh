#!/usr/bin/env bash
# Packs the Windows programs of BUILD/bin into BUILD/rallytiming-windows.zip,
# everything in one folder: the programs stripped of their debug sections,
# the Windows guide as README.txt, the whole README as README-FULL.txt, the
# manual pages as text with the Windows defaults (groff -rW1), and the sample
# files of doc/examples under examples/, and under licences/ the licence of
# each library the programs contain (SQLite and libharu from their Debian
# source packages, zlib and the MinGW-w64 and GCC runtime libraries from the
# cross toolchain's packages). Texts have CR LF line ends so that Notepad
# shows them right.
# Usage: package.sh BUILD [OUT]   (OUT, where the zip goes, defaults to BUILD)
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "${2:-$1}")
root=$(cd "$(dirname "$0")/../.." && pwd)
stage="$out/package/rallytiming"
rm -rf "$out/package"
mkdir -p "$stage"
for exe in crpost crbase crnode crboard crrebuild crresults; do
  [ -f "$build/bin/$exe.exe" ] || { echo "package.sh: $exe.exe is missing" >&2; exit 1; }
  x86_64-w64-mingw32-strip -o "$stage/$exe.exe" "$build/bin/$exe.exe"
done
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$root/tools/windows/README.txt" "$stage/README.txt"
crlf "$root/README.md" "$stage/README-FULL.txt"
# The samples, one folder per kind of station, as Notepad saves them.
while IFS= read -r sample; do
  mkdir -p "$stage/examples/$(dirname "$sample")"
  crlf "$root/doc/examples/$sample" "$stage/examples/$sample"
done < <(cd "$root/doc/examples" && find . -type f | sed 's|^\./||' | sort)
# The libraries linked into the programs, each with its licence.
mkdir -p "$stage/licences"
for licence in "$build/debian-sources/licences/sqlite3.txt" "$build/debian-sources/licences/libharu.txt" \
               /usr/share/doc/libz-mingw-w64/copyright:zlib.txt \
               /usr/share/doc/mingw-w64-common/copyright:mingw-w64-runtime.txt \
               /usr/share/doc/gcc-mingw-w64-base/copyright:gcc-runtime.txt; do
  from=${licence%%:*}
  name=$(basename "${licence#*:}")
  [ -f "$from" ] || { echo "package.sh: the licence $from is missing" >&2; exit 1; }
  crlf "$from" "$stage/licences/$name"
done
# Manual pages (section 1-8 sources in the repository), as plain text.
while IFS= read -r page; do
  name=$(basename "$page")
  if command -v groff >/dev/null; then
    groff -man -Tutf8 -rW1 -P-cbou "$root/$page" 2>/dev/null | sed 's/\r*$/\r/' >"$stage/$name.txt"
  else
    crlf "$root/$page" "$stage/$name.txt"
  fi
done < <(cd "$root" && git ls-files '*.[1-8]' | grep -v -e '^fuzz/')
# The guide first, so that it is the first file a zip tool lists.
zip=$out/rallytiming-windows.zip
rm -f "$zip"
(cd "$out/package" && zip -q -X "$zip" rallytiming/README.txt && zip -qr -X "$zip" rallytiming)
echo "$zip"
