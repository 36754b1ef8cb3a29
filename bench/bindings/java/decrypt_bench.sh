#!/usr/bin/env bash
# The Java binding's decrypt against its floors (DecryptBench.java), over the
# jar and libraries of a build with the bindings and the benchmarks (a Release
# build, for times that mean anything); the empty function of the library's
# ten arguments (shaped_empty_call.c) is built into the build's folder first.
# KORIN_EMPTY_CALL names the empty call's library when another build (the
# benchmarks') has it.
#   taskset -c 8 bench/bindings/java/decrypt_bench.sh BUILD [--short]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
out="$build/bench/java-floor"
mkdir -p "$out"
"${CC:-cc}" -O2 -shared -fPIC -Wall -Wextra -Werror -o "$out/libkorin_shaped_empty_call.so" \
  "$here/shaped_empty_call.c"
jna="$(sed -n 's/^KORIN_JNA_JAR:FILEPATH=//p' "$build/CMakeCache.txt")"
export KORIN_ENCRYPT_LIBRARY="$build/lib/libkorin_encrypt.so.1"
export KORIN_ENCRYPT_SAFE_LIBRARY="$build/lib/libkorin_encrypt_safe.so.1"
java -cp "$jna:$build/bindings/java/korin-encrypt.jar" "$here/DecryptBench.java" \
  "${KORIN_EMPTY_CALL:-$build/lib/libkorin_empty_call.so}" "$out/libkorin_shaped_empty_call.so" "${@:2}"
