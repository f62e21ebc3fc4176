#!/usr/bin/env bash
# Installs whichever of the Debian packages named is missing (apt-get, with
# sudo when not root), and nothing else. Packages that start a service when
# installed (a web server, a print scheduler) are installed with the service
# held back: the tests run servers of their own, never the system's.
#
#   tools/install_packages.sh PACKAGE...
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ "${#missing[@]}" -gt 0 ] || exit 0
sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
# A package of another architecture (NAME:arm64) needs dpkg to take that
# architecture first (multiarch).
for p in "${missing[@]}"; do
  case "$p" in
    *:*)
      arch=${p##*:}
      if [ "$arch" != "$(dpkg --print-architecture)" ] &&
         ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        "${sudo[@]}" dpkg --add-architecture "$arch"
      fi ;;
  esac
done
# invoke-rc.d and deb-systemd-invoke ask policy-rc.d whether a package may
# start its service; 101 says no. One the machine has already is left as it is.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# held back while tools/install_packages.sh installs\nexit 101\n' |
    "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  made_policy=1
fi
status=0
{ "${sudo[@]}" apt-get update &&
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; } || status=$?
[ "$made_policy" = 0 ] || "${sudo[@]}" rm -f "$policy"
exit "$status"
