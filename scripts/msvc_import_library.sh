#!/usr/bin/env bash
# Writes the MSVC import library (.lib) of a DLL from its module-definition
# file with llvm-dlltool:  msvc_import_library.sh x86|x64 FILE.def FILE.lib
# (LLVM_DLLTOOL names the tool; else llvm-dlltool-14 or llvm-dlltool).
#
# The .def names each __stdcall function with its argument bytes (pencrypt@16),
# as the DLL's link needs them. On x86 -k keeps that decorated symbol
# (_pencrypt@16, what an MSVC compiler calls) and imports it by the
# undecorated name the DLL exports; the __cdecl names keep their symbol
# (_encrypt) and import name (encrypt). x64 has no decoration: the @n is
# dropped, so symbol and import name are the plain name.
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 x86|x64 FILE.def FILE.lib" >&2; exit 2; }
arch="$1" def="$2" lib="$3"
dlltool="${LLVM_DLLTOOL:-$(command -v llvm-dlltool-14 || command -v llvm-dlltool || true)}"
[[ -n "$dlltool" ]] || { echo "$0: no llvm-dlltool" >&2; exit 1; }
case "$arch" in
  x86) "$dlltool" -m i386 -k -d "$def" -l "$lib" ;;
  x64)
    plain_def="$(mktemp)"
    trap 'rm -f "$plain_def"' EXIT
    sed -E 's/^([[:space:]]+[A-Za-z_][A-Za-z0-9_]*)@[0-9]+/\1/' "$def" >"$plain_def"
    "$dlltool" -m i386:x86-64 -d "$plain_def" -l "$lib"
    ;;
  *) echo "$0: architecture x86 or x64, not $arch" >&2; exit 2 ;;
esac
