#!/usr/bin/env bash
# The .NET binding's Decrypt against its floors (DecryptBench.cs), over the
# assembly and libraries of a build with the bindings and the benchmarks (a
# Release build, for times that mean anything); the bench is compiled into
# the build's folder first. KORIN_EMPTY_CALL names the empty call's library
# when another build (the benchmarks') has it.
#   taskset -c 10 bench/bindings/dotnet/decrypt_bench.sh BUILD [--short]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
dotnet="$build/bindings/dotnet"
out="$build/bench/dotnet"
mkdir -p "$out"
mcs -nologo -warnaserror+ -unsafe -r:"$dotnet/Korin.KorinEncrypt.dll" -out:"$out/DecryptBench.exe" \
  "$here/DecryptBench.cs"
export KORIN_ENCRYPT_LIBRARY="$build/lib/libkorin_encrypt.so.1"
export KORIN_ENCRYPT_SAFE_LIBRARY="$build/lib/libkorin_encrypt_safe.so.1"
MONO_PATH="$dotnet" mono "$out/DecryptBench.exe" "${KORIN_EMPTY_CALL:-$build/lib/libkorin_empty_call.so}" "${@:2}"
