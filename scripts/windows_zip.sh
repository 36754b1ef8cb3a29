#!/usr/bin/env bash
# The Windows zip from the two release builds (presets windows-x86-release
# and windows-x64-release):
#   windows_zip.sh X86_BUILD_DIR X64_BUILD_DIR OUTPUT.zip
# x86/ and x64/ each hold korin_encrypt.dll, korin_encrypt_safe.dll and
# korin-encrypt.exe (release builds link them without symbols or debug
# information), with the DLLs' MinGW import libraries (lib*.dll.a), MSVC
# import libraries (*.lib) and .def files; include/ the headers; beside them the Pascal unit, LICENSE, and as
# README.md the guide for Windows hosts (docs/README-windows.md).
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 X86_BUILD_DIR X64_BUILD_DIR OUTPUT.zip" >&2; exit 2; }
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
x86_build="$(cd "$1" && pwd)" x64_build="$(cd "$2" && pwd)"
zip_file="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
cd "$root"
for tool in zip python3 i686-w64-mingw32-objdump x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || { echo "windows_zip.sh needs $tool (see .ci/packages)" >&2; exit 1; }
done

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/include"
for arch in x86 x64; do
  if [[ "$arch" == x86 ]]; then build_dir="$x86_build" triplet=i686-w64-mingw32
  else build_dir="$x64_build" triplet=x86_64-w64-mingw32; fi
  mkdir -p "$stage/$arch"
  for library in korin_encrypt korin_encrypt_safe; do
    dll="$stage/$arch/$library.dll"
    cp "$build_dir/bin/$library.dll" "$build_dir/lib/lib$library.dll.a" \
      "src/interface/$library.def" "$stage/$arch/"
    if "$triplet-objdump" -h "$dll" | grep -q ' \.debug_'; then
      echo "windows_zip.sh: $arch/$library.dll has debug sections: not a release build" >&2
      exit 1
    fi
    # Exports, ordinals and only the imports old Windows has.
    python3 tests/windows/check_export_table.py "src/interface/$library.def" "$dll" \
      tests/windows/old_windows_imports.txt >/dev/null
    scripts/msvc_import_library.sh "$arch" "src/interface/$library.def" "$stage/$arch/$library.lib"
  done
  # The program, for the users who hold the files.
  cp "$build_dir/bin/korin-encrypt.exe" "$stage/$arch/"
  if "$triplet-objdump" -h "$stage/$arch/korin-encrypt.exe" | grep -q ' \.debug_'; then
    echo "windows_zip.sh: $arch/korin-encrypt.exe has debug sections: not a release build" >&2
    exit 1
  fi
done
cp include/korin_encrypt.h include/korin_encrypt.hpp include/korin_encrypt_safe.h "$stage/include/"
cp bindings/pascal/korin_encrypt.pas LICENSE "$stage/"
cp docs/README-windows.md "$stage/README.md"
rm -f "$zip_file"
(cd "$stage" && zip -X -q -r "$zip_file" .)
