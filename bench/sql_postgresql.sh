#!/usr/bin/env bash
# PostgreSQL: korin_decrypt against md5() over the same table of 1,000,000
# cipher texts of 64-byte texts, the key a bound parameter, on a server of its
# own (Unix socket only, stopped on exit) with the table in shared buffers,
# serial plans and no JIT. Prints the median time of each query over ROUNDS
# alternating rounds and the ratio of the medians.
# Needs the extension installed: cmake --install BUILD --component postgresql.
#   bench/sql_postgresql.sh     (ROWS=1000000 ROUNDS=7 by default)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rows="${ROWS:-1000000}" rounds="${ROUNDS:-7}"
source "$here/../extensions/postgresql/scratch_server.sh"
scratch_server_start shared_buffers=512MB max_parallel_workers_per_gather=0 jit=off

psql -X -q -v ON_ERROR_STOP=1 -d postgres -v rows="$rows" -v rounds="$rounds" <<'SQL'
CREATE EXTENSION korin_encrypt;
CREATE TABLE stored AS
SELECT korin_encrypt(md5(g::text) || md5((-g)::text), 'a key of some length') AS c
FROM generate_series(1, :rows) AS g;
VACUUM ANALYZE stored;
SELECT count(*) = :rows AND min(length(korin_decrypt(c, 'a key of some length'))) = 64 AS table_ok
FROM stored \gset
\if :table_ok
\else
  \echo 'bad table'
  \quit
\endif

-- Alternating rounds; each query's time in milliseconds, the key bound as $1.
CREATE FUNCTION pg_temp.measure(key text, rounds integer)
RETURNS TABLE(query text, milliseconds double precision) LANGUAGE plpgsql AS $$
DECLARE
    started timestamptz;
    counted bigint;
BEGIN
    EXECUTE 'SELECT count(md5(c)) FROM stored' INTO counted;  -- warm-up rounds
    EXECUTE 'SELECT count(korin_decrypt(c, $1)) FROM stored' USING key INTO counted;
    FOR round IN 1 .. rounds LOOP
        query := 'md5';
        started := clock_timestamp();
        EXECUTE 'SELECT count(md5(c)) FROM stored' INTO counted;
        milliseconds := 1000 * extract(epoch FROM clock_timestamp() - started);
        RETURN NEXT;
        query := 'korin_decrypt';
        started := clock_timestamp();
        EXECUTE 'SELECT count(korin_decrypt(c, $1)) FROM stored' USING key INTO counted;
        milliseconds := 1000 * extract(epoch FROM clock_timestamp() - started);
        RETURN NEXT;
    END LOOP;
END
$$;
CREATE TEMPORARY TABLE measured AS
SELECT * FROM pg_temp.measure('a key of some length', :rounds);
SELECT query, round(percentile_cont(0.5) WITHIN GROUP (ORDER BY milliseconds)::numeric, 1)
           AS median_ms,
       string_agg(round(milliseconds::numeric, 1)::text, ' ') AS rounds_ms
FROM measured GROUP BY query ORDER BY query DESC;
SELECT round((SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY milliseconds)
              FROM measured WHERE query = 'korin_decrypt')::numeric /
             (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY milliseconds)
              FROM measured WHERE query = 'md5')::numeric, 2) AS "korin_decrypt / md5";
SQL
