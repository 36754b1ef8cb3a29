#!/usr/bin/env bash
# The test suite as the README runs it, with gcc and with clang.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
scripts/test.sh build/ci-gcc
CC=clang CXX=clang++ scripts/test.sh build/ci-clang
scripts/run-sample.sh
