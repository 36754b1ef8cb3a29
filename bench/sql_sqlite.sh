#!/usr/bin/env bash
# SQLite: korin_decrypt against hex() over the same column of 1,000,000 cipher
# texts of 64-byte texts, in an in-memory database, the key a bound parameter.
# Prints the median time of each query over ROUNDS alternating rounds and the
# ratio of the medians.
#   bench/sql_sqlite.sh BUILD_DIR     (ROWS=1000000 ROUNDS=7 by default)
set -euo pipefail
build="$(cd "$1" && pwd)"
rows="${ROWS:-1000000}" rounds="${ROUNDS:-7}"
extension="$build/lib/korin_encrypt_sqlite.so"
[[ -f "$extension" ]] || { echo "no $extension: build the target korin_encrypt_sqlite" >&2; exit 1; }

{
  echo ".load $extension"
  echo ".parameter set @key \"'a key of some length'\""
  echo "CREATE TABLE stored AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
  echo "  WHERE i < $rows) SELECT korin_encrypt(hex(randomblob(32)), @key) AS c FROM n;"
  echo "SELECT 'check', count(*), min(length(korin_decrypt(c, @key))) FROM stored;"
  echo ".timer on"
  for ((round = 0; round < rounds; ++round)); do
    echo "SELECT 'hex', count(hex(c)) FROM stored;"
    echo "SELECT 'korin_decrypt', count(korin_decrypt(c, @key)) FROM stored;"
  done
} | sqlite3 :memory: | awk -v rows="$rows" '
  /^check\|/ { split($0, f, "|"); if (f[2] != rows || f[3] != 64) { print "bad table: " $0; exit 1 } }
  /^(hex|korin_decrypt)\|/ { split($0, f, "|"); query = f[1] }
  /^Run Time:/ { times[query] = times[query] " " $4 }
  END {
    for (query in times) {
      n = split(times[query], t, " ")
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && t[j - 1] > t[j]; --j) {
        swap = t[j]; t[j] = t[j - 1]; t[j - 1] = swap
      }
      median[query] = n % 2 ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2
      printf "%-14s median %.3f s over %d rounds (%s )\n", query, median[query], n, times[query]
    }
    printf "korin_decrypt / hex: %.2fx\n", median["korin_decrypt"] / median["hex"]
  }'
