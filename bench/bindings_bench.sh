#!/usr/bin/env bash
# The bindings' benchmarks, each against its floor in alternating rounds of
# one run: a 64-byte text's calls (bench/python_bench.py, node_bench.js,
# java/JavaBench.java, dotnet/DotnetBench.cs), then each binding's
# decryption by size (bench/bindings/<language>/decrypt_bench.*):
#   bench/bindings_bench.sh <bindings build> <benchmarks build> [--short]
# The first folder is a build with the bindings (the bindings preset), the
# second one with the benchmarks (the bench preset), which has the C loop and
# the empty call. NODE_PATH names the node_modules that holds koffi. With
# --short each runs a few small rounds, to show that it works; nothing is
# checked against a time. Pin it to processors to reduce noise:
#   taskset -c 2 bench/bindings_bench.sh build/bindings build/bench
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bindings="$(cd "$1" && pwd)"
benchmarks="$(cd "$2" && pwd)"
short=("${@:3}")
library="$bindings/lib/libkorin_encrypt.so.1"
empty_call="$benchmarks/lib/libkorin_empty_call.so"
export KORIN_ENCRYPT_LIBRARY="$library"

echo "::: Python, the compiled module"
PYTHONPATH="$bindings/bindings/python/package" python3 "$root/bench/python_bench.py" "${short[@]}" \
  --decrypt-loop "$benchmarks/bin/korin_decrypt_loop"
echo "::: Python, ctypes"
KORIN_ENCRYPT_BACKEND=ctypes PYTHONPATH="$bindings/bindings/python/source" python3 "$root/bench/python_bench.py" \
  "${short[@]}"

echo "::: Node.js, the compiled addon"
KORIN_ENCRYPT_PACKAGE="$bindings/bindings/node/package" KORIN_ENCRYPT_ADDON="$bindings/bindings/node/korin_encrypt.node" \
  node "$root/bench/node_bench.js" "${short[@]}"
echo "::: Node.js, koffi"
KORIN_ENCRYPT_PACKAGE="$bindings/bindings/node/package" KORIN_ENCRYPT_BACKEND=koffi \
  node "$root/bench/node_bench.js" "${short[@]}"

echo "::: Java"
jna="$(sed -n 's/^KORIN_JNA_JAR:FILEPATH=//p' "$bindings/CMakeCache.txt")"
java -cp "$jna:$bindings/bindings/java/korin-encrypt.jar" "$root/bench/java/JavaBench.java" \
  "$empty_call" "${short[@]}"

echo "::: .NET"
dotnet="$bindings/bindings/dotnet"
mcs -nologo -unsafe -r:"$dotnet/Korin.KorinEncrypt.dll" -out:"$dotnet/DotnetBench.exe" \
  "$root/bench/dotnet/DotnetBench.cs"
MONO_PATH="$dotnet" mono "$dotnet/DotnetBench.exe" "$empty_call" "${short[@]}"

echo "::: .NET, Decrypt by size against its floors"
KORIN_EMPTY_CALL="$empty_call" "$root/bench/bindings/dotnet/decrypt_bench.sh" "$bindings" "${short[@]}"

echo "::: Java, decrypt by size against its floors"
KORIN_EMPTY_CALL="$empty_call" "$root/bench/bindings/java/decrypt_bench.sh" "$bindings" "${short[@]}"

echo "::: Pascal, KorinDecryptText by size against its floors"
KORIN_EMPTY_CALL="$empty_call" "$root/bench/bindings/pascal/decrypt_bench.sh" "$bindings" "${short[@]}"

echo "::: Python, decrypt by size against its floors (the compiled module, then ctypes)"
KORIN_EMPTY_CALL="$empty_call" "$root/bench/bindings/python/decrypt_bench.sh" "$bindings" "${short[@]}"

echo "::: Node.js, decrypt by size against its floors (the compiled addon, then koffi)"
"$root/bench/bindings/node/decrypt_bench.sh" "$bindings" "${short[@]}"
