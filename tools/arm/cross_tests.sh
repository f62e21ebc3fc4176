#!/usr/bin/env bash
# Runs the tests of an ARM cross build (make check builds build-arm64 and
# build-armhf where their cross toolchains are installed) under Debian's
# user-mode emulation, through that build's own ctest; fails when any test
# fails. Exits 77 (a skip, for ctest) with the reason on standard output when
# the emulator or the build is not there: then nothing was tried, and nothing
# counts as passed.
# Usage: cross_tests.sh BUILD EMULATOR
set -uo pipefail
build=$(realpath -m "$1")
emulator=$2
if ! command -v "$emulator" >/dev/null; then
  echo "SKIPPED: $emulator (qemu-user) is not installed: make deb ARCH=... installs it"
  exit 77
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "SKIPPED: no cross build in $build (make check makes it where its cross toolchain is installed)"
  exit 77
fi
cd "$build" && ctest -j "$(nproc)" --timeout 300 --output-on-failure
