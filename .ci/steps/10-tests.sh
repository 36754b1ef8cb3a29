#!/usr/bin/env bash
# The test suite as the README runs it, with gcc and with clang.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
scripts/test.sh gcc
scripts/test.sh clang
scripts/run-sample.sh
