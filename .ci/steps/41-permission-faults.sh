#!/usr/bin/env bash
# The permission fault tests as an unprivileged user: CI runs as root, for
# whom permission bits do not bind and the tests skip. Outside CI, as an
# ordinary user, the suite already runs them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
if [[ "$(id -u)" != 0 ]]; then
  echo "not root: the suite runs the permission fault tests itself"
  exit 0
fi
cmake --preset gcc
cmake --build --preset gcc --target korin_io_fault_tests
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp build/gcc/bin/korin_io_fault_tests "$scratch/"
chmod 755 "$scratch" "$scratch/korin_io_fault_tests"
(cd "$scratch" && setpriv --reuid=65534 --regid=65534 --clear-groups ./korin_io_fault_tests) |
  tee "$scratch/log"
if grep -q '^\[  SKIPPED \]' "$scratch/log"; then
  echo "permission fault tests skipped as an unprivileged user" >&2
  exit 1
fi
