#!/usr/bin/env bash
# Makes the Windows build's own Wine configuration (BUILD/wine-prefix) once,
# before any test uses it: Wine started several times at once on a missing
# configuration makes it in each and all but one fail. Under a lock, so that
# tests started side by side wait for the one that makes it. Does nothing
# when the configuration is there, or when Wine is not installed.
# Usage: wine_prefix.sh BUILD
set -euo pipefail
build=$(realpath -m "$1")
wine=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
[ -n "$wine" ] || exit 0
mkdir -p "$build"
exec 9>"$build/wine-prefix.lock"
flock 9
prefix="$build/wine-prefix"
[ -f "$prefix/.made" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot -i >/dev/null 2>&1 || true
wineserver=$(command -v wineserver || ls /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver 2>/dev/null | head -1 || true)
[ -z "$wineserver" ] || "$wineserver" -w
[ -f "$prefix/system.reg" ] || { echo "wine_prefix.sh: Wine did not make $prefix" >&2; exit 1; }
touch "$prefix/.made"
