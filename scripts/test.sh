#!/usr/bin/env bash
# Configures, builds and runs the whole test suite through a preset of
# CMakePresets.json (default, gcc, clang, asan-ubsan, ...).
#   scripts/test.sh [preset | build-dir] [extra CMake arguments...]
# A first argument with a slash is a build folder for the default preset,
# whose compiler CC and CXX choose (default: the system's).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"
shift || true
build=()
if [[ "$preset" == */* ]]; then
  build=(-B "$preset")
  preset=default
fi
cd "$root"
# Make builds one job at a time unless told otherwise; Ninja takes the same.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset "$preset" "${build[@]}" "$@"
if ((${#build[@]})); then
  cmake --build "${build[1]}"
  ctest --test-dir "${build[1]}" --output-on-failure --no-tests=error -j "$(nproc)"
else
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
fi
