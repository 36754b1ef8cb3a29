#!/usr/bin/env bash
# SQLite: the instructions that korin_decrypt takes a row, counted by
# callgrind over ROWS cipher texts of 64-byte texts (the table of
# sql_sqlite.sh), inside the extension's function and all it calls. Counts,
# unlike times, repeat exactly on a busy machine, so two builds compare by them.
#   bench/sql_sqlite_instructions.sh BUILD_DIR     (ROWS=20000 by default)
set -euo pipefail
build="$(cd "$1" && pwd)"
rows="${ROWS:-20000}"
extension="$build/lib/korin_encrypt_sqlite.so"
[[ -f "$extension" ]] || { echo "no $extension: build the target korin_encrypt_sqlite" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

{
  echo ".load $extension"
  echo ".parameter set @key \"'a key of some length'\""
  echo "CREATE TABLE stored AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
  echo "  WHERE i < $rows) SELECT korin_encrypt(hex(randomblob(32)), @key) AS c FROM n;"
  echo "SELECT 'check', count(*), min(length(korin_decrypt(c, @key))) FROM stored;"
} >"$work/queries.sql"
valgrind --tool=callgrind --toggle-collect=sql_decrypt --callgrind-out-file="$work/counts" \
  sqlite3 :memory: <"$work/queries.sql" >"$work/out" 2>"$work/log" ||
  { cat "$work/log" >&2; exit 1; }
grep -qx "check|$rows|64" "$work/out" || { echo "bad table: $(cat "$work/out")" >&2; exit 1; }
total="$(awk '/^(summary|totals):/ { print $2; exit }' "$work/counts")"
echo "korin_decrypt: $total instructions over $rows rows, $((total / rows)) a row"
