#!/usr/bin/env bash
# The npm tarball of the Node.js package, with the native files of each
# platform it is given:
#   bindings/node/pack.sh STAGE DESTINATION PLATFORM=FILE...
# stages the package in STAGE (made anew), each FILE in
# prebuilds/PLATFORM/ (win32-x64, win32-ia32, linux-x64...), and writes
# korin-encrypt-VERSION.tgz into DESTINATION, whose path it prints. The lock
# file becomes the package's shrinkwrap, so that an install takes koffi at
# the version and integrity hash the binding was tested with.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
(($# >= 3)) || { echo "usage: $0 STAGE DESTINATION PLATFORM=FILE..." >&2; exit 2; }
stage="$1"
destination="$(mkdir -p "$2" && cd "$2" && pwd)"
shift 2
rm -rf "$stage"
mkdir -p "$stage"
cp "$here/package.json" "$here/index.js" "$here/index.d.ts" "$here/../../LICENSE" "$stage/"
cp "$here/package-lock.json" "$stage/npm-shrinkwrap.json"
for native in "$@"; do
  platform="${native%%=*}"
  file="${native#*=}"
  [[ "$platform" != "$native" && -n "$platform" && -f "$file" ]] || {
    echo "$0: '$native' is not PLATFORM=FILE of an existing file" >&2
    exit 2
  }
  mkdir -p "$stage/prebuilds/$platform"
  cp -L "$file" "$stage/prebuilds/$platform/"
done
name="$(cd "$stage" && npm pack --silent --pack-destination "$destination")"
echo "$destination/$name"
