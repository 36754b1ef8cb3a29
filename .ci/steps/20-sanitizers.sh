#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer (the
# preset sets their options).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
scripts/test.sh asan-ubsan
