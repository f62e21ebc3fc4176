#!/usr/bin/env bash
# Each make target installs only the packages it needs: `make demo`,
# `make install` and `make deb` none of the tests' (GoogleTest, Direwolf, CUPS,
# nginx, Chromium, ...), and build the programs alone, without the tests;
# `make check` takes every package the tests need; the README's prerequisites
# name them all. Read from what make would run (`make -n`), never by
# installing anything.
#
#   tests/make_packages_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: make_packages_test.sh SOURCE_DIR}
fails=0
fail() { echo "make_packages_test: $*" >&2; fails=$((fails + 1)); }

value() { make -s -C "$src" --no-print-directory "print-$1"; }
build=" $(value BUILD_PACKAGES) "
check=" $(value CHECK_PACKAGES) "
for p in libgtest-dev libgmock-dev tmux direwolf cups nginx chromium clang-format lintian; do
  [[ $check == *" $p "* ]] || fail "CHECK_PACKAGES lacks $p"
done

# target, and what it may install beyond the build's packages
while read -r target extra; do
  allowed=" $build $extra "
  dry=$(make -n -C "$src" --no-print-directory "$target" 2>&1) || { fail "make -n $target: $dry"; continue; }
  installs=$( (grep -o 'install_packages.sh .*' <<<"$dry" || true) | cut -d' ' -f2- | tr ' ' '\n' | sort -u)
  [ -n "$installs" ] || fail "make $target installs nothing at all"
  for p in $installs; do
    [[ $allowed == *" $p "* ]] || fail "make $target installs $p, which it does not need"
  done
  grep -q -- '-DCR_TESTS=OFF' <<<"$dry" || fail "make $target builds the tests"
  grep -q -- '--target programs' <<<"$dry" || fail "make $target builds more than the programs"
done <<'TARGETS'
demo tmux
install
deb dpkg-dev lintian man-db groff-base file
TARGETS

# The README's prerequisites name every package a target installs.
prerequisites=$(sed -n '/^## Prerequisites/,/^## /p' "$src/README.md")
for list in BUILD_PACKAGES DEMO_PACKAGES DEB_PACKAGES CHECK_PACKAGES BENCH_PACKAGES FUZZ_PACKAGES WINDOWS_PACKAGES; do
  for p in $(value "$list"); do
    grep -qE -- "[\` ]${p//+/\\+}[\` ]" <<<"$prerequisites" || fail "the README's prerequisites do not name $p ($list)"
  done
done

[ "$fails" = 0 ] || exit 1
echo "make_packages_test: every target installs and builds only what it needs"
