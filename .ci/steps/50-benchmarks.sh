#!/usr/bin/env bash
# The benchmarks build and run: a very short run of each, so that they keep
# working. No timing is checked here; bench/time_files.sh and a full run of
# the benchmarks give the figures of the README.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=build/ci-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORIN_ENCRYPT_BUILD_TESTS=OFF \
  -DKORIN_ENCRYPT_BUILD_BENCHMARKS=ON
cmake --build "$build" --target korin_codec_bench korin_text_bench korin_file_tool
"$build/bin/korin_codec_bench" --benchmark_min_time=0.001
"$build/bin/korin_text_bench" --benchmark_min_time=0.001
ROUNDS=1 SIZE_MIB=1 RSS_MIB=0 bench/time_files.sh "$build"
