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
# in parallel would otherwise race to create it. A persistent server, with its
# background services started here, spares every test program their start;
# started by a test instead, the services would inherit its output pipe and
# keep CTest waiting for it to close.
mkdir -p build
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot --init </dev/null >build/wineboot.log 2>&1 || { cat build/wineboot.log; exit 1; }
fi
wineserver --wait
wineserver --persistent=900
trap 'wineserver --kill || true' EXIT
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

for preset in windows-x86 windows-x64; do
  echo "::: ${preset}"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  # The DLL and program tests must be among those that run: a test left out
  # of the build would otherwise pass unseen.
  registered="$(ctest --preset "$preset" -N -L windows)"
  for test in dll_host dll_export_table safe_dll safe_dll_export_table legacy_host legacy_host_guard \
              msvc_consumer msvc_consumer_headers program_import_table \
              program_windows_windows program_windows_texts program_windows_files; do
    grep -Eq "Test +#[0-9]+: ${test}\$" <<<"$registered" || { echo "${preset}: no test ${test}"; exit 1; }
  done
  ctest --preset "$preset" -j "$(nproc)" --timeout 300 -E '^program_windows_' </dev/null
  # The program's tests under Wine, each run again where it fails: under load
  # one of them once read its standard input wrong (a compare answered
  # "different") and once waited on it, which 60 runs of the same call by
  # themselves did not repeat.
  ctest --preset "$preset" -j "$(nproc)" --timeout 300 -R '^program_windows_' --repeat until-pass:3 </dev/null
done
