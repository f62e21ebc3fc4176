#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks it as
# a user's machine would take it: lintian finds no warning or error, dpkg
# installs it (into a scratch root, never this machine's own), every program
# has its manual page and each page renders without a warning, the installed
# crnode answers --help, and removing the package leaves nothing behind.
#
#   packaging/check_package.sh BUILD_DIR OUT_DIR
#
# The package is left in OUT_DIR. Exits non-zero at the first fault found.
set -euo pipefail

build=$(cd "${1:?usage: check_package.sh BUILD_DIR OUT_DIR}" && pwd)
out=${2:?usage: check_package.sh BUILD_DIR OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
programs=(crpost crbase crnode crboard crrebuild crresults)

fail() { echo "check_package: $*" >&2; exit 1; }

rm -f "$out"/*.deb
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log" 2>&1) || {
  cat "$out/cpack.log" >&2; fail "cpack failed"; }
rm -rf "$out/_CPack_Packages"
debs=("$out"/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $out"
deb=${debs[0]}
package=$(dpkg-deb -f "$deb" Package)
echo "check_package: built $deb"

# lintian: no error, no warning (its informational tags are listed, not fatal).
lint=0
lintian --fail-on error,warning --display-info "$deb" > "$out/lintian.log" 2>&1 || lint=$?
grep -v 'running with root privileges' "$out/lintian.log" || true
[ "$lint" = 0 ] || fail "lintian found errors or warnings (see above)"

# A scratch root with an empty dpkg database; the libraries the package
# depends on are this machine's, so their absence from the root is ignored.
root=$(mktemp -d "${TMPDIR:-/tmp}/crpkg-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() {
  dpkg --root="$root" --log=/dev/null --force-not-root --force-depends \
       --force-script-chrootless "$@"
}
# A package for another processor (make deb ARCH=arm64 or armhf) goes into a
# root that takes that architecture, and its programs run under Debian's
# user-mode emulation.
arch=$(dpkg-deb -f "$deb" Architecture)
run=()
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  dpkg_root --add-architecture "$arch"
  case "$arch" in
    arm64) run=(qemu-aarch64) ;;
    armhf) run=(qemu-arm) ;;
    *) fail "no emulator known for $arch" ;;
  esac
  command -v "${run[0]}" >/dev/null || fail "${run[0]} (qemu-user) is not installed"
fi
dpkg_root --install "$deb" > "$out/dpkg.log" 2>&1 || {
  cat "$out/dpkg.log" >&2; fail "dpkg could not install the package"; }
dpkg_root --status "$package" | grep -qx 'Status: install ok installed' ||
  fail "dpkg does not list $package as installed"

for p in "${programs[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "the package has no /usr/bin/$p"
done
# The sample configuration files, where a user looks for them.
for sample in partenza/crpost.cfg arrivo/crpost.cfg direzione/crbase.cfg; do
  [ -f "$root/usr/share/doc/$package/examples/$sample" ] ||
    fail "the package has no /usr/share/doc/$package/examples/$sample"
done
for bin in "$root"/usr/bin/*; do
  name=$(basename "$bin")
  page="$root/usr/share/man/man1/$name.1.gz"
  [ -f "$page" ] || fail "/usr/bin/$name has no manual page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $name.1 warns: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^NAME" ||
    fail "man -l $name.1 shows no NAME section"
done

help=$("${run[@]}" "$root/usr/bin/crnode" --help) || fail "the installed crnode --help failed"
grep -q '^uso: crnode' <<<"$help" || fail "the installed crnode --help shows no usage"

dpkg_root --purge "$package" >> "$out/dpkg.log" 2>&1 || {
  cat "$out/dpkg.log" >&2; fail "dpkg could not remove the package"; }
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' \
         -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "removing the package left: $left"
echo "check_package: $package installs, renders its manual pages, runs and removes cleanly"
