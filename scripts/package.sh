#!/usr/bin/env bash
# Builds in Release from the presets (package, windows-x86-release,
# windows-x64-release) and writes into dist/ what each ecosystem installs:
#   *.deb                                 CPack's Debian packages, one per component
#   korin_encrypt-V-py3-none-PLATFORM.whl the Python package with its compiled module and the library
#   korin-encrypt-NPMV.tgz                npm pack: the Node.js package with its libraries and addon
#   korin-encrypt-V.jar                   the Java classes, Maven pom and JNA's native resources
#   Korin.KorinEncrypt.V.nupkg            the .NET assembly and its native libraries
#   korin_encrypt-V-windows.zip           what a Windows host takes: DLLs, import libraries, headers,
#                                         and the program korin-encrypt.exe
# V is the project's version (CMake's project(VERSION)); NPMV its npm form
# (the package.json of bindings/node states it, a test keeps it in step).
set -euo pipefail
umask 022
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

for tool in help2man dpkg-shlibdeps mcs javac jar npm zip i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc \
  llvm-dlltool; do
  command -v "$tool" >/dev/null || { echo "package.sh needs $tool (see .ci/packages)" >&2; exit 1; }
done

for preset in package windows-x86-release windows-x64-release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
build="$root/build/package"
win_x86="$root/build/win-x86-release"
win_x64="$root/build/win-x64-release"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
library="$build/lib/libkorin_encrypt.so.1"
stage="$build/stage"
dist="$root/dist"
rm -rf "$stage" "$dist"
mkdir -p "$stage" "$dist"

echo "::: Debian packages"
rm -rf "$build/debian-packages"
(cd "$build" && cpack -G DEB)
cp "$build"/debian-packages/*.deb "$dist/"

echo "::: Python wheel"
# A copy of the package's folder with its native files (korin_encrypt and
# korin_encrypt_safe, and the compiled module), tagged for this platform.
python="$stage/python"
cp -r bindings/python "$python"
find "$python" -name __pycache__ -prune -exec rm -rf {} +
cp "$build"/python-package/korin_encrypt/* "$python/korin_encrypt/"
# The compiled module (CPython's stable ABI, 3.10 on) is the package's fast
# path; on an older Python 3 the package uses the library beside it through
# ctypes, so the wheel still holds no code for one Python version alone.
module="$build/bindings/python/package/korin_encrypt/_native.abi3.so"
[[ -f "$module" ]] || { echo "package.sh: no $module (the build needs python3-dev)" >&2; exit 1; }
cp "$module" "$python/korin_encrypt/"
platform="$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_platform().replace("-", "_").replace(".", "_"))')"
printf '[bdist_wheel]\npython_tag = py3\nplat_name = %s\n' "$platform" >"$python/setup.cfg"
/usr/bin/python3 -m pip wheel --no-build-isolation --no-index --no-deps --no-cache-dir \
  --disable-pip-version-check --quiet --wheel-dir "$dist" "$python"

echo "::: npm tarball"
# The compiled addon (Node-API 8, Node.js 18 on) makes the text calls on
# Linux x64 through the korin_encrypt_safe beside it; elsewhere, and for the
# file operations, koffi calls that library.
addon="$build/bindings/node/korin_encrypt.node"
[[ -f "$addon" ]] || { echo "package.sh: no $addon (the build needs Node-API's headers, libnode-dev)" >&2; exit 1; }
bindings/node/pack.sh "$stage/node" "$dist" linux-x64="$library" \
  linux-x64="$build/lib/libkorin_encrypt_safe.so.1" linux-x64="$addon" \
  win32-ia32="$win_x86/bin/korin_encrypt.dll" win32-ia32="$win_x86/bin/korin_encrypt_safe.dll" \
  win32-x64="$win_x64/bin/korin_encrypt.dll" win32-x64="$win_x64/bin/korin_encrypt_safe.dll" >/dev/null

echo "::: jar"
# The native libraries where JNA looks on the class path.
java="$stage/java"
maven="$java/META-INF/maven/$(sed -n 's/^groupId=//p' "$build/bindings/java/maven/pom.properties")/korin-encrypt"
mkdir -p "$maven" "$java/linux-x86-64" "$java/win32-x86" "$java/win32-x86-64"
cp "$build/bindings/java/maven/pom.xml" "$build/bindings/java/maven/pom.properties" "$maven/"
cp -L "$library" "$java/linux-x86-64/libkorin_encrypt.so"
cp -L "$build/lib/libkorin_encrypt_safe.so.1" "$java/linux-x86-64/libkorin_encrypt_safe.so"
cp "$win_x86/bin/korin_encrypt.dll" "$win_x86/bin/korin_encrypt_safe.dll" "$java/win32-x86/"
cp "$win_x64/bin/korin_encrypt.dll" "$win_x64/bin/korin_encrypt_safe.dll" "$java/win32-x86-64/"
jar_file="$dist/korin-encrypt-$version.jar"
cp "$build/bindings/java/korin-encrypt.jar" "$jar_file"
jar --update --file "$jar_file" -C "$java" .

echo "::: NuGet package"
nuget="$stage/nuget"
mkdir -p "$nuget/lib/netstandard2.0" "$nuget/runtimes/linux-x64/native" \
  "$nuget/runtimes/win-x86/native" "$nuget/runtimes/win-x64/native"
cp "$build/bindings/dotnet/Korin.KorinEncrypt.nuspec" "$nuget/"
cp "$build/bindings/dotnet/Korin.KorinEncrypt.dll" "$nuget/lib/netstandard2.0/"
cp -L "$library" "$build/lib/libkorin_encrypt_safe.so.1" "$nuget/runtimes/linux-x64/native/"
cp "$win_x86/bin/korin_encrypt.dll" "$win_x86/bin/korin_encrypt_safe.dll" "$nuget/runtimes/win-x86/native/"
cp "$win_x64/bin/korin_encrypt.dll" "$win_x64/bin/korin_encrypt_safe.dll" "$nuget/runtimes/win-x64/native/"
cat >"$nuget/[Content_Types].xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="1" ContentType="application/octet" />
</Types>
EOF
(cd "$nuget" && zip -X -q -r "$dist/Korin.KorinEncrypt.$version.nupkg" .)

echo "::: Windows zip"
scripts/windows_zip.sh "$win_x86" "$win_x64" "$dist/korin_encrypt-$version-windows.zip"

echo "::: dist/"
ls -l "$dist"
