#!/usr/bin/env bash
# The PostgreSQL extension's regression tests against a server of their own.
# The extension must be installed (cmake --install BUILD --component postgresql).
#   extensions/postgresql/run_tests.sh OUTPUT_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
output="$1"
source "$here/scratch_server.sh"

key="a key of some length"  # the key the tests use; it must never reach the log
# Failing statements are not copied into the log, so what remains there is
# what the server and the extension themselves write.
scratch_server_start log_min_error_statement=panic
mkdir -p "$output"
pgxs="$(dirname "$(pg_config --pgxs)")/.."
status=0
"$pgxs/test/regress/pg_regress" --bindir="$scratch_server_bindir" --inputdir="$here" \
  --outputdir="$output" --dbname=korin_regress --schedule="$here/schedule" || status=$?
if ((status)); then
  [[ -f "$output/regression.diffs" ]] && cat "$output/regression.diffs"
  exit "$status"
fi
if grep -F "$key" "$scratch_log"; then
  echo "the server log holds the key" >&2
  exit 1
fi
grep -q 'checksum mismatch' "$scratch_log" || { echo "no error reached the log" >&2; exit 1; }
echo "PostgreSQL tests passed; the server log holds no key"
