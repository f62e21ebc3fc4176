#!/usr/bin/env bash
# Packs the Windows programs of BUILD/bin with the README and the text of the
# manual pages into BUILD/rallytiming-windows.zip: everything in one folder,
# texts with CR LF line ends so that Notepad shows them right.
# Usage: package.sh BUILD
set -euo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
stage="$build/package/rallytiming"
rm -rf "$build/package"
mkdir -p "$stage"
for exe in crpost crbase crnode crboard crrebuild; do
  [ -f "$build/bin/$exe.exe" ] || { echo "package.sh: $exe.exe is missing" >&2; exit 1; }
  cp "$build/bin/$exe.exe" "$stage/"
done
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$root/README.md" "$stage/README.txt"
# Manual pages (section 1-8 sources in the repository), as plain text.
while IFS= read -r page; do
  name=$(basename "$page")
  if command -v groff >/dev/null; then
    groff -man -Tutf8 -P-cbou "$root/$page" 2>/dev/null | sed 's/\r*$/\r/' >"$stage/$name.txt"
  else
    crlf "$root/$page" "$stage/$name.txt"
  fi
done < <(cd "$root" && git ls-files '*.[1-8]' | grep -v '^fuzz/')
rm -f "$build/rallytiming-windows.zip"
(cd "$build/package" && zip -qr -X "$build/rallytiming-windows.zip" rallytiming)
echo "$build/rallytiming-windows.zip"
