#!/usr/bin/env bash
# Configures, builds and runs the whole test suite.
#   scripts/test.sh [build-dir] [extra CMake arguments...]
# Environment: CC/CXX choose the compiler (default: the system's).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/test}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
