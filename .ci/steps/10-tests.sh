#!/usr/bin/env bash
# The test suite as the README runs it, with gcc through CMake's default
# generator (Unix Makefiles) and with clang through the presets' Ninja.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
CC=gcc CXX=g++ scripts/test.sh build/gcc-make -G "Unix Makefiles"
scripts/test.sh clang
scripts/run-sample.sh
