#!/usr/bin/env bash
# The concurrency test (sixteen threads running every operation at once)
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset tsan
cmake --build --preset tsan --target korin_concurrency_tests
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 build/tsan/bin/korin_concurrency_tests
