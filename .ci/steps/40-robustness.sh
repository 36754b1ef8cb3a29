#!/usr/bin/env bash
# Robustness: the concurrency test under ThreadSanitizer, the permission
# fault tests as an unprivileged user (CI runs as root, for whom they skip),
# and each fuzzer for a minute, one after another, then its build over the
# portable (non-vector) loops for half that. The seed corpora already run as
# ordinary tests in every build of the suite.
#   KORIN_FUZZ_SECONDS: seconds per fuzzer (default 60)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
fuzz_seconds="${KORIN_FUZZ_SECONDS:-60}"

echo "::: ThreadSanitizer: sixteen threads"
CC=clang CXX=clang++ cmake -S . -B build/ci-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORIN_ENCRYPT_SANITIZERS=thread -DKORIN_ENCRYPT_BUILD_EXAMPLES=OFF
cmake --build build/ci-tsan --target korin_concurrency_tests korin_io_fault_tests
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 build/ci-tsan/bin/korin_concurrency_tests

if [[ "$(id -u)" == 0 ]]; then
  echo "::: Permission faults as user nobody"
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  cp build/ci-tsan/bin/korin_io_fault_tests "$scratch/"
  chmod 755 "$scratch" "$scratch/korin_io_fault_tests"
  (cd "$scratch" && TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 \
    setpriv --reuid=65534 --regid=65534 --clear-groups ./korin_io_fault_tests) |
    tee "$scratch/log"
  if grep -q '^\[  SKIPPED \]' "$scratch/log"; then
    echo "permission fault tests skipped as an unprivileged user" >&2
    exit 1
  fi
fi

echo "::: Fuzzers, ${fuzz_seconds} s each"
CC=clang CXX=clang++ cmake -S . -B build/ci-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORIN_ENCRYPT_BUILD_TESTS=OFF -DKORIN_ENCRYPT_BUILD_EXAMPLES=OFF \
  -DKORIN_ENCRYPT_BUILD_FUZZERS=ON
cmake --build build/ci-fuzz
artifacts=build/ci-fuzz/artifacts
mkdir -p "$artifacts"
fuzz() {  # program, target, seconds
  echo "::: fuzzing ${2} with ${1} for ${3} s"
  local corpus="build/ci-fuzz/corpus/${1}"  # new inputs go here, not into the seeds
  rm -rf "$corpus"
  mkdir -p "$corpus"
  "build/ci-fuzz/bin/${1}" -max_total_time="$3" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="${artifacts}/${1}-" "$corpus" "fuzz/corpus/${2}"
}
targets=(decrypt_text compare_text decrypt_file round_trip_text round_trip_file)
for target in "${targets[@]}"; do
  fuzz "korin_fuzz_${target}" "$target" "$fuzz_seconds"
done
for target in "${targets[@]}"; do
  fuzz "korin_fuzz_portable_${target}" "$target" "$((fuzz_seconds / 2))"
done
