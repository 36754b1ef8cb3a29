#!/usr/bin/env bash
# The Windows DLL for 32-bit and 64-bit hosts: cross-built with MinGW-w64 and
# the whole test suite run under Wine, once per architecture.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

# Wine without a display, without debug output and without offers to install
# its .NET and browser components.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$PWD/build/wine-prefix"
unset DISPLAY

# One prefix for both architectures, made before any test runs: tests started
# in parallel would otherwise race to create it. A persistent server spares
# every test program the start of its own.
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot --init </dev/null
fi
wineserver --wait
wineserver --persistent=600
trap 'wineserver --kill || true' EXIT

for preset in windows-x86 windows-x64; do
  echo "::: ${preset}"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)" --timeout 300 </dev/null
done
