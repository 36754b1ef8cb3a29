#!/usr/bin/env bash
# The test suite as the README runs it, with gcc through CMake's default
# generator (Unix Makefiles) and with clang through the presets' Ninja.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
CC=gcc CXX=g++ scripts/test.sh build/gcc-make -G "Unix Makefiles"
scripts/test.sh clang
scripts/run-sample.sh
# The gcc suite once more as on a processor without AVX-512: the C library's
# AVX-512 code (string functions, the dynamic linker's choices) turned off.
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,-AVX512VL,-AVX512BW,-AVX512DQ,-AVX512CD \
  ctest --test-dir build/gcc-make --output-on-failure --no-tests=error -j "$(nproc)"
