#!/usr/bin/env bash
# Each fuzzer of fuzz/targets.txt for a minute, one after another, then its
# build over the portable (non-vector) loops for half that. The seed corpora
# already run as ordinary tests in every build of the suite.
#   KORIN_FUZZ_SECONDS: seconds per fuzzer (default 60)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
fuzz_seconds="${KORIN_FUZZ_SECONDS:-60}"
mapfile -t targets < <(grep -v '^\s*\(#\|$\)' fuzz/targets.txt)

fuzz() {  # preset, target, seconds
  local build="build/${1}"
  local corpus="${build}/corpus/${2}"  # new inputs go here, not into the seeds
  echo "::: fuzzing ${2} (${1}) for ${3} s"
  rm -rf "$corpus"
  mkdir -p "$corpus" "${build}/artifacts"
  "${build}/bin/korin_fuzz_${2}" -max_total_time="$3" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="${build}/artifacts/${2}-" "$corpus" "fuzz/corpus/${2}"
}

for preset in fuzz fuzz-portable; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
done
for target in "${targets[@]}"; do
  fuzz fuzz "$target" "$fuzz_seconds"
done
for target in "${targets[@]}"; do
  fuzz fuzz-portable "$target" "$((fuzz_seconds / 2))"
done
