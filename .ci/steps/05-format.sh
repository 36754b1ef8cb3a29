#!/usr/bin/env bash
# Every C and C++ source is formatted as .clang-format says, checked with the
# clang-format major the style is pinned to (the first line of .clang-format).
# Other majors lay some constructs out differently, so on a machine with
# another one the check says so and is skipped rather than failing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
pinned="$(sed -n '1s/.*clang-format \([0-9]\+\).*/\1/p' .clang-format)"
[[ -n "$pinned" ]] || { echo ".clang-format names no clang-format major on its first line" >&2; exit 1; }
formatter=""
for candidate in "clang-format-$pinned" clang-format; do
  command -v "$candidate" >/dev/null || continue
  major="$("$candidate" --version | sed -n 's/.*clang-format version \([0-9]\+\).*/\1/p')"
  if [[ "$major" == "$pinned" ]]; then
    formatter="$candidate"
    break
  fi
done
if [[ -z "$formatter" ]]; then
  echo "format check skipped: the style is pinned to clang-format $pinned, and this machine has" \
    "$(clang-format --version 2>/dev/null || echo 'no clang-format')"
  exit 0
fi
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 "$formatter" --dry-run -Werror
echo "all sources formatted ($("$formatter" --version))"
