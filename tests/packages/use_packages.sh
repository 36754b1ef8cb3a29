#!/usr/bin/env bash
# Installs and uses every package that scripts/package.sh wrote, as its users
# would: outside the build tree, in private scratch folders, with no variable
# pointing at a library.
#   use_packages.sh DIST
# The Debian packages with apt in a fresh Debian root (debian_root.sh); the
# wheel in a new venv; the npm tarball in a new npm project (and that project
# on Debian's Node.js in the root); the jar with JNA alone; the NuGet
# package's files as a .NET build lays them out, under Mono; the Windows
# zip's DLLs with a MinGW consumer, and its program, under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dist="$(cd "$1" && pwd)"
consumer_c="$here/../install/consumer/consumer.c"
unset KORIN_ENCRYPT_LIBRARY LD_LIBRARY_PATH
scratch="$(mktemp -d)"
cleanup() {
  if [[ -n "${WINEPREFIX:-}" ]]; then wineserver --kill 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

one() {  # the one file of dist/ that matches a pattern
  local matches=("$dist"/$1)
  [[ ${#matches[@]} == 1 && -f "${matches[0]}" ]] || { echo "not one file $1 in dist/" >&2; exit 1; }
  echo "${matches[0]}"
}
wheel="$(one 'korin_encrypt-*-py3-none-*.whl')"
version="$(basename "$wheel" | cut -d- -f2)"
tarball="$(one 'korin-encrypt-*.tgz')"
npm_version="$(basename "$tarball" .tgz)"
npm_version="${npm_version#korin-encrypt-}"

echo "::: Debian packages: names, versions, modes"
# The PostgreSQL module's package is named for the server it was built for.
postgresql_major="$(pg_config --version | sed -n 's/^PostgreSQL \([0-9]\+\).*/\1/p')"
expected="korin-encrypt korin-encrypt-sqlite libkorin-encrypt-dev libkorin-encrypt1"
expected+=" postgresql-${postgresql_major}-korin-encrypt"
names=""
for deb in "$dist"/*.deb; do
  names+="$(dpkg-deb -f "$deb" Package) "
  [[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || { echo "$deb: not version $version" >&2; exit 1; }
  # No file or folder that others can write to (symbolic links aside).
  if dpkg-deb -c "$deb" | awk '$1 !~ /^l/ && substr($1, 9, 1) == "w"' | grep .; then
    echo "$deb holds files that others can write to" >&2
    exit 1
  fi
done
[[ "$(tr ' ' '\n' <<<"$names" | sed '/^$/d' | sort | xargs)" == "$expected" ]] ||
  { echo "Debian packages: $names, expected $expected" >&2; exit 1; }

echo "::: wheel in a new venv"
/usr/bin/python3 -m venv "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --no-index --disable-pip-version-check --quiet "$wheel"
(cd "$scratch" && PYTHONDONTWRITEBYTECODE=1 "$scratch/venv/bin/python" "$here/consumer.py" "$version")

echo "::: npm tarball in a new project, on Node.js $(node --version)"
# koffi comes at the version and integrity hash of the package's shrinkwrap.
project="$scratch/npm-project"
mkdir "$project"
cp "$here/consumer.js" "$project/"
echo "$npm_version" >"$project/npm-version"
(cd "$project" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --loglevel=error "$tarball" >/dev/null && node consumer.js "$npm_version")
locked="$(tar -xzOf "$tarball" package/npm-shrinkwrap.json |
  node -e 'console.log(JSON.parse(require("fs").readFileSync(0))["packages"]["node_modules/koffi"].version)')"
installed="$(node -p "require('$project/node_modules/koffi/package.json').version")"
[[ "$installed" == "$locked" ]] || { echo "npm installed koffi $installed, not $locked" >&2; exit 1; }

echo "::: jar with JNA only (extracting into a private folder)"
jna=/usr/share/java/jna.jar
jar_file="$(one "korin-encrypt-$version.jar")"
mkdir -m 700 "$scratch/java" "$scratch/java-tmp"
javac -nowarn -cp "$jar_file:$jna" -d "$scratch/java" "$here/Consumer.java"
java -Djna.tmpdir="$scratch/java-tmp" -cp "$scratch/java:$jar_file:$jna" Consumer

echo "::: NuGet package under Mono"
app="$scratch/dotnet-app"
mkdir -p "$scratch/nupkg" "$app"
unzip -q "$(one "Korin.KorinEncrypt.$version.nupkg")" -d "$scratch/nupkg"
cp "$scratch/nupkg/lib/netstandard2.0/Korin.KorinEncrypt.dll" "$app/"
cp -r "$scratch/nupkg/runtimes" "$app/"
mcs -nologo -warnaserror+ -r:"$app/Korin.KorinEncrypt.dll" -out:"$app/Consumer.exe" "$here/Consumer.cs"
mono "$app/Consumer.exe"

echo "::: Windows zip under Wine"
windows="$scratch/windows"
unzip -q "$(one "korin_encrypt-$version-windows.zip")" -d "$windows"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$scratch/wine-prefix"
unset DISPLAY
wineboot --init </dev/null >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }
for arch in x86 x64; do
  compiler=i686-w64-mingw32-gcc
  [[ "$arch" == x64 ]] && compiler=x86_64-w64-mingw32-gcc
  run="$scratch/windows-$arch"
  mkdir "$run"
  "$compiler" -std=c99 -I"$windows/include" -o "$run/consumer.exe" "$consumer_c" \
    "$windows/$arch/libkorin_encrypt.dll.a"
  cp "$windows/$arch/korin_encrypt.dll" "$run/"
  (cd "$run" && wine consumer.exe </dev/null)
  # The zip's program, alone in a folder of its own: a legacy Windows-1252 vector.
  mkdir "$run/program"
  cp "$windows/$arch/korin-encrypt.exe" "$run/program/"
  decrypted="$(cd "$run/program" && KORIN_KEY="Schlüssel" LC_ALL=C.UTF-8 wine korin-encrypt.exe \
    decrypt --encoding WINDOWS-1252 9d034d01bdbfa31cdf082d31e39fc2392e </dev/null)"
  [[ "$decrypted" == "Grüße aus Köln" ]] || { echo "$arch: korin-encrypt.exe gave '$decrypted'"; exit 1; }
done
wineserver --kill 2>/dev/null || true
unset WINEPREFIX

echo "::: Debian packages in a fresh Debian root"
"$here/debian_root.sh" "$scratch/root" "$dist" "$project"
echo "every package installed and used"
