#!/usr/bin/env bash
# The Node.js package's decrypt against its floors (decrypt_bench.js), over
# the package, addon and libraries of a build with the bindings (a Release
# build, for times that mean anything); the floor's addon (floor_addon.c)
# is built into the build's folder first. NODE_PATH names the node_modules
# that holds koffi.
#   NODE_PATH=<node_modules with koffi> taskset -c 6 bench/bindings/node/decrypt_bench.sh BUILD [--short]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
floor="$build/bench/node-floor"
mkdir -p "$floor"
include="${NODE_API_INCLUDE:-/usr/include/node}"
"${CC:-cc}" -O2 -shared -fPIC -Wall -Wextra -Werror -I"$include" -I"$here/../../../include" \
  -o "$floor/korin_floor.node" "$here/floor_addon.c" \
  -L"$build/lib" -l:libkorin_encrypt_safe.so.1 -Wl,-rpath,"$build/lib"
export KORIN_ENCRYPT_LIBRARY="$build/lib/libkorin_encrypt.so.1"
export KORIN_ENCRYPT_SAFE_LIBRARY="$build/lib/libkorin_encrypt_safe.so.1"
export KORIN_ENCRYPT_PACKAGE="$build/bindings/node/package"
export KORIN_ENCRYPT_ADDON="$build/bindings/node/korin_encrypt.node"
export KORIN_FLOOR_ADDON="$floor/korin_floor.node"
node "$here/decrypt_bench.js" "${@:2}"
