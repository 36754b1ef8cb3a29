#!/usr/bin/env bash
# The Pascal unit on Windows: Free Pascal for win32 and win64 made from
# Debian's fpc-source, the unit's test program and cipher tool compiled for
# both, and run under Wine against the 32-bit and 64-bit DLLs; each cipher
# tool's codes and sizes checked against the header's, and the
# cross-language check between the two tools. The DLLs are the presets'
# (build/win-x86, build/win-x64): where the Windows step built them in this
# run, nothing is built again.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
start=$SECONDS
root="$PWD"
out="$root/build/pascal-windows"
mkdir -p "$out"

scripts/fpc-windows-toolchain.sh build/fpc-windows

# Wine without a display, without debug output and without offers to install
# its .NET and browser components; arguments read as UTF-8. The Windows
# step's prefix where it made one, else a new one; a persistent server of
# this step's own, stopped also on failure.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
export WINEPREFIX="$root/build/wine-prefix"
unset DISPLAY
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot --init </dev/null >"$out/wineboot.log" 2>&1 || { cat "$out/wineboot.log"; exit 1; }
fi
wineserver --wait
wineserver --persistent=900
trap 'wineserver --kill || true' EXIT

packages="/usr/share/fpcsrc/$(fpc -iV)/packages"
for pair in x86:win32 x64:win64; do
  arch="${pair%%:*}" target="${pair##*:}"
  echo "::: ${target}: the DLLs (windows-${arch})"
  cmake --preset "windows-${arch}" >"$out/configure-${arch}.log" ||
    { cat "$out/configure-${arch}.log"; exit 1; }
  cmake --build --preset "windows-${arch}" --target korin_encrypt korin_encrypt_safe
  dlls="$root/build/win-${arch}/bin"

  echo "::: ${target}: the unit, its tests and its cipher tool"
  folder="$out/$target"
  mkdir -p "$folder/packages" "$folder/units"
  fpc_windows="build/fpc-windows/bin/fpc-${target}"
  # The package units first, whose own warnings are not this project's; the
  # unit and the programs then with warnings as errors.
  for unit in fcl-fpcunit/src/consoletestrunner.pas fcl-process/src/process.pp; do
    "$fpc_windows" -Mdelphi -l- -FU"$folder/packages" "$packages/$unit" >"$folder/packages.log" 2>&1 ||
      { cat "$folder/packages.log"; exit 1; }
  done
  for program in korin_encrypt_tests cipher_tool; do
    "$fpc_windows" -Mdelphi -Sew -vewn -l- -Fubindings/pascal -Fu"$folder/packages" -FU"$folder/units" \
      -FE"$folder" "bindings/pascal/tests/${program}.pas" >"$folder/${program}.log" 2>&1 ||
      { cat "$folder/${program}.log"; exit 1; }
  done
  # The DLLs beside the programs, which the loader looks for there first.
  cp "$dlls/korin_encrypt.dll" "$dlls/korin_encrypt_safe.dll" "$folder/"

  echo "::: ${target}: the tests under Wine"
  windows_folder="$(winepath -w "$folder")"
  status=0
  (cd "$folder" &&
    KORIN_ENCRYPT_LIBRARY="${windows_folder}\\korin_encrypt.dll" \
      KORIN_ENCRYPT_SAFE_LIBRARY="${windows_folder}\\korin_encrypt_safe.dll" \
      wine korin_encrypt_tests.exe </dev/null >tests.out 2>tests.err) || status=$?
  # Every test run and passed: none failed, none in error, none ignored.
  summary="$(tr -d '\r' <"$folder/tests.out" | grep -m1 -E '^ Time:[0-9.:]+ N:[0-9]+ E:[0-9]+ F:[0-9]+ I:[0-9]+$' || true)"
  echo "${target}:${summary}"
  if ((status != 0)) || ! grep -Eq ' N:[1-9][0-9]* E:0 F:0 I:0$' <<<"$summary"; then
    cat "$folder/tests.out" "$folder/tests.err"
    echo "${target}: the Pascal tests failed under Wine (exit status ${status})" >&2
    exit 1
  fi

  echo "::: ${target}: the cipher tool's codes and sizes against the header's"
  # The header's facts from a Windows program of the same architecture, made
  # with the presets' compiler and flags.
  case "$arch" in
    x86) compiler=i686-w64-mingw32-g++-posix flags=(-Wl,--disable-stdcall-fixup) ;;
    x64) compiler=x86_64-w64-mingw32-g++-posix flags=() ;;
  esac
  "$compiler" -std=c++17 -O1 -Wall -Wextra -Werror -Iinclude tests/header_facts/header_facts.cpp \
    "build/win-${arch}/lib/libkorin_encrypt.dll.a" "build/win-${arch}/lib/libkorin_encrypt_safe.dll.a" \
    -static "${flags[@]}" -o "$folder/header_facts.exe"
  printf '#!/bin/sh\nexec wine "%s"\n' "$folder/header_facts.exe" >"$folder/header_facts"
  chmod +x "$folder/header_facts"
  python3 tests/python/header_agreement/header_agreement_check.py "$folder/header_facts" \
    "pascal_${target}=wine|$folder/cipher_tool.exe" </dev/null
done

echo "::: the cross-language check between the win32 and win64 cipher tools"
cmake -DNAMES=pascal_win32,pascal_win64 \
  "-DTOOL_pascal_win32=wine|$out/win32/cipher_tool.exe" \
  "-DTOOL_pascal_win64=wine|$out/win64/cipher_tool.exe" \
  -P bindings/cross_language_check.cmake </dev/null

echo "::: the Pascal unit on Windows in $((SECONDS - start)) s"
