#!/usr/bin/env bash
# The sources the Windows build compiles beside the programs, from Debian's
# source packages: SQLite (sqlite3.c, sqlite3.h: the amalgamation, made by
# SQLite's own build from the source tree) and cpp-httplib (httplib.h, whole:
# Debian's binary package ships only the declarations). Fetched with apt-get
# source through a source list of its own (the machine's apt configuration is
# left alone) and unpacked with Debian's patches applied. The licences of
# SQLite and libharu, whose code the Windows programs contain, are kept as
# licences/<package>.txt (each package's debian/copyright) for the zip.
# Usage: debian_sources.sh OUTDIR [httplib]. With httplib, only httplib.h
# (the armhf build: see board/CMakeLists.txt). Does nothing when OUTDIR has
# them all.
set -euo pipefail
out=$(realpath -m "$1")
files=(sqlite3.c sqlite3.h httplib.h libharu/include/hpdf.h libharu/src/hpdf_doc.c
       licences/sqlite3.txt licences/libharu.txt)
packages=(sqlite3 cpp-httplib libharu)
if [ "${2:-}" = httplib ]; then
  files=(httplib.h)
  packages=(cpp-httplib)
fi
have() { for f in "${files[@]}"; do [ -f "$out/$f" ] || return 1; done; }
have && exit 0
work="$out/work"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
. /etc/os-release
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian ${VERSION_CODENAME:-bookworm} main" >"$work/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
          -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" -q update >/dev/null
(cd "$work/src" && apt-get "${apt_opts[@]}" -q source "${packages[@]}" >/dev/null 2>&1)
tree() {
  local t
  t=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1)
  [ -n "$t" ] || { echo "debian_sources.sh: the source package $1 did not unpack" >&2; exit 1; }
  echo "$t"
}
httplib=$(tree cpp-httplib)
mkdir -p "$out"
cp "$httplib/httplib.h" "$out/"
if [ "${#packages[@]}" -gt 1 ]; then
  sqlite=$(tree sqlite3)
  mkdir -p "$work/amalgamation"
  (cd "$work/amalgamation" && "$sqlite/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null 2>&1)
  cp "$work/amalgamation/sqlite3.c" "$work/amalgamation/sqlite3.h" "$out/"
  haru=$(tree libharu)
  rm -rf "$out/libharu"
  mkdir -p "$out/libharu/src" "$out/libharu/include"
  cp "$haru"/src/*.c "$haru"/src/*.h "$out/libharu/src/"
  cp "$haru"/include/*.h "$out/libharu/include/"
  rm -f "$out/libharu/include/hpdf_config.h"
  mkdir -p "$out/licences"
  cp "$sqlite/debian/copyright" "$out/licences/sqlite3.txt"
  cp "$haru/debian/copyright" "$out/licences/libharu.txt"
fi
rm -rf "$work"
