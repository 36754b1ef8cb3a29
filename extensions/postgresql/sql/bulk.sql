-- Many rows in one statement, serially and in a parallel plan.
\set key 'a key of some length'
-- Every byte one more than the key's: each decoded byte is one off, so no
-- row's checksum (fewer than 256 bytes) can match.
\set wrong_key 'b!lfz!pg!tpnf!mfohui'

CREATE TABLE stored AS
SELECT g, 'Zeile ' || g || ' — ü' AS plain, korin_encrypt('Zeile ' || g || ' — ü', :'key') AS cipher
FROM generate_series(1, 50000) AS g;

SELECT count(*) AS all_rows,
       count(*) FILTER (WHERE korin_decrypt(cipher, :'key') = plain) AS decrypted,
       count(*) FILTER (WHERE korin_matches(cipher, upper(plain COLLATE "C"), :'key')) AS matched,
       count(korin_try_decrypt(cipher, :'wrong_key')) AS under_wrong_key
FROM stored;

-- The functions are parallel safe, so workers run them.
SET max_parallel_workers_per_gather = 2;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET parallel_leader_participation = off;
EXPLAIN (COSTS OFF)
SELECT count(*) FROM stored WHERE korin_decrypt(cipher, 'a key of some length') = plain;

CREATE FUNCTION pg_temp.workers_launched(statement text) RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
    plan json;
BEGIN
    EXECUTE 'EXPLAIN (ANALYZE, FORMAT JSON) ' || statement INTO plan;
    RETURN (plan -> 0 -> 'Plan' -> 'Plans' -> 0 ->> 'Workers Launched')::integer;
END
$$;
SELECT pg_temp.workers_launched(
    'SELECT count(*) FROM stored WHERE korin_decrypt(cipher, ''a key of some length'') = plain') > 0
    AS in_workers;
SELECT count(*) AS decrypted_in_workers
FROM stored WHERE korin_decrypt(cipher, :'key') = plain;

-- An error in a worker reaches the client with its SQLSTATE.
\set VERBOSITY terse
SELECT count(*) FROM stored WHERE korin_decrypt(cipher, :'wrong_key') = plain;
\echo :LAST_ERROR_SQLSTATE
