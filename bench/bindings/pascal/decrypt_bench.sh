#!/usr/bin/env bash
# The Pascal unit's decrypt against its floors (decrypt_bench.pas), compiled
# with Free Pascal against the unit's source and the libraries of a build
# with the bindings (a Release build, for times that mean anything), into
# that build's folder. The empty call is the benchmarks build's
# lib/libkorin_empty_call.so: BUILD's own, or the one KORIN_EMPTY_CALL names.
#   taskset -c 12 bench/bindings/pascal/decrypt_bench.sh BUILD [--short]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
out="$build/bench/pascal"
mkdir -p "$out/units"
fpc -Mdelphi -O2 -Sew -vewn -l- -Fu"$here/../../../bindings/pascal" -Fl"$build/lib" \
  -FU"$out/units" -FE"$out" -o"$out/decrypt_bench" "$here/decrypt_bench.pas" >"$out/compile.log" \
  || { cat "$out/compile.log" >&2; exit 1; }
export KORIN_ENCRYPT_SAFE_LIBRARY="$build/lib/libkorin_encrypt_safe.so.1"
LD_LIBRARY_PATH="$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  "$out/decrypt_bench" "${KORIN_EMPTY_CALL:-$build/lib/libkorin_empty_call.so}" "${@:2}"
