#!/usr/bin/env bash
# The bindings through CTest: Pascal (Free Pascal), .NET (Mono, NUnit), Java
# (OpenJDK, JNA, JUnit) and Node.js (koffi), the Python package as pip
# installs it, and the cross-language check. Only the library and the bindings
# are built. koffi comes from the npm registry, into a scratch copy of the
# package's manifest and lock file, so the source folder stays as it is.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=build/ci-bindings
node_modules_home="$PWD/$build/node-package"
rm -rf "$node_modules_home"
mkdir -p "$node_modules_home"
cp bindings/node/package.json bindings/node/package-lock.json "$node_modules_home/"
(cd "$node_modules_home" && npm ci --no-audit --no-fund)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORIN_ENCRYPT_BUILD_TESTS=OFF -DKORIN_ENCRYPT_BUILD_EXAMPLES=OFF \
  -DKORIN_ENCRYPT_BUILD_PROGRAMS=OFF -DKORIN_ENCRYPT_BUILD_SQLITE=OFF \
  -DKORIN_ENCRYPT_BUILD_POSTGRESQL=OFF -DKORIN_ENCRYPT_BUILD_BINDINGS=ON \
  -DKORIN_ENCRYPT_NODE_MODULES="$node_modules_home/node_modules"
cmake --build "$build"

# A binding whose toolchain is missing is left out with a note; here every
# one must be there.
registered="$(ctest --test-dir "$build" -N -L bindings)"
for test in pascal_unit dotnet_binding java_binding node_package python_pip_install \
  bindings_cross_language; do
  grep -q ": ${test}\$" <<<"$registered" || { echo "${test} is not registered" >&2; exit 1; }
done
ctest --test-dir "$build" -L bindings --output-on-failure -j "$(nproc)" </dev/null
