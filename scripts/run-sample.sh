#!/usr/bin/env bash
# Builds the library and the example host program, then encrypts and
# decrypts the built-in sample text and a sample file in a scratch folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/sample"
cmake -S "$root" --preset default -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DKORIN_ENCRYPT_BUILD_TESTS=OFF -DKORIN_ENCRYPT_BUILD_EXAMPLES=ON >/dev/null
cmake --build "$build" --target korin_sample_host >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$build/bin/korin_sample_host" "$scratch"
