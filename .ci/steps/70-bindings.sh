#!/usr/bin/env bash
# The bindings through CTest: Pascal (Free Pascal), .NET (Mono, the project's
# own runner), Java (OpenJDK, JNA, JUnit) and Node.js (through its compiled
# addon and through koffi), the Python package with its compiled module and
# as pip installs it, the cross-language check and the
# check of every binding's codes and sizes against the header; then a short
# run of each binding's benchmark, so that they keep working (no timing is
# checked). Only the library, the bindings and the benchmarks' helpers are
# built. koffi comes from the npm registry, into a scratch copy of the
# package's manifest and lock file, so the source folder stays as it is.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=build/bindings
node_modules_home="$PWD/$build/node-package"
rm -rf "$node_modules_home"
mkdir -p "$node_modules_home"
cp bindings/node/package.json bindings/node/package-lock.json "$node_modules_home/"
(cd "$node_modules_home" && npm ci --no-audit --no-fund)

cmake --preset bindings -DKORIN_ENCRYPT_NODE_MODULES="$node_modules_home/node_modules"
cmake --build --preset bindings

# A binding whose toolchain is missing is left out with a note; here every
# one must be there.
registered="$(ctest --test-dir "$build" -N -L bindings)"
for test in pascal_unit dotnet_binding dotnet_test_runner java_binding node_package node_package_addon python_pip_install \
  python_package_extension bindings_cross_language bindings_agree_with_header \
  output_safety_pascal output_safety_dotnet output_safety_java output_safety_node output_safety_python; do
  grep -q ": ${test}\$" <<<"$registered" || { echo "${test} is not registered" >&2; exit 1; }
done
ctest --test-dir "$build" -L bindings --output-on-failure -j "$(nproc)" </dev/null

# The compiled Python module and Node.js addon open the korin_encrypt_safe
# their package found: they need the C library only.
for module in "$build/bindings/python/package/korin_encrypt/_native.abi3.so" \
  "$build/bindings/node/korin_encrypt.node"; do
  if readelf -d "$module" | grep NEEDED | grep -v 'libc\.so'; then
    echo "$module needs more than the C library" >&2
    exit 1
  fi
done

cmake --preset bench
cmake --build --preset bench --target korin_decrypt_loop korin_empty_call
NODE_PATH="$node_modules_home/node_modules" bench/bindings_bench.sh "$build" build/bench --short </dev/null
