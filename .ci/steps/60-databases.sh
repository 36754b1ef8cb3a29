#!/usr/bin/env bash
# The SQL extensions and the Python package in distributed workers: the SQLite
# extension's tests; the PostgreSQL extension installed into the server's
# folders and its regression tests against a server of their own (Unix socket
# only, stopped also when a test fails); the Dask test with Debian's python3.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=build/databases
cmake --preset databases
# With the program that the header-agreement checks run, and the Python
# package's compiled module that the Dask test's workers load.
cmake --build --preset databases --target korin_encrypt korin_encrypt_safe korin_encrypt_sqlite \
  korin_sqlite_tests korin_header_facts korin_encrypt_postgresql korin_encrypt_python

echo "::: SQLite"
# The extension (extensions/sqlite/) needs nothing beside it either; its
# tests are in extensions/sqlite/tests/.
if readelf -d "$build/lib/korin_encrypt_sqlite.so" | grep NEEDED | grep -v 'libc\.so'; then
  echo "the SQLite extension needs more than the C library" >&2
  exit 1
fi
"$build/bin/korin_sqlite_tests"
ctest --test-dir "$build" -L 'sqlite|postgresql' --output-on-failure </dev/null

echo "::: PostgreSQL"
# The module needs nothing beside it: the library is linked in.
if readelf -d "$build/lib/postgresql/korin_encrypt.so" | grep NEEDED | grep -v 'libc\.so'; then
  echo "the PostgreSQL module needs more than the C library" >&2
  exit 1
fi
cmake --install "$build" --component postgresql
uninstall() { xargs -d '\n' rm -f <"$build/install_manifest_postgresql.txt"; }
trap uninstall EXIT
extensions/postgresql/run_tests.sh "$build/postgresql-regress"

echo "::: SQL benchmarks, a very short run so that they keep working (no timing checked)"
ROWS=1000 ROUNDS=1 bench/sql_sqlite.sh "$build"
ROWS=1000 ROUNDS=1 bench/sql_postgresql.sh

echo "::: Dask"
/usr/bin/python3 -c 'import distributed' # required here, not skipped
ctest --test-dir "$build" -L dask --output-on-failure </dev/null
