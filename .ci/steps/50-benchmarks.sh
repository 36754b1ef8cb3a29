#!/usr/bin/env bash
# The benchmarks build and run: a very short run of each, so that they keep
# working. No timing is checked here; bench/time_files.sh and a full run of
# the benchmarks give the figures of the README.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset bench
cmake --build --preset bench --target korin_codec_bench korin_text_bench korin_file_tool
build/bench/bin/korin_codec_bench --benchmark_min_time=0.001
build/bench/bin/korin_text_bench --benchmark_min_time=0.001
ROUNDS=1 SIZE_MIB=1 RSS_MIB=0 bench/time_files.sh build/bench
