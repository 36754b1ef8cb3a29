-- Strict by default: white space around a cipher text is dropped, and a text
-- that is not 6 + 2n hexadecimal digits is refused (22P02) with the reason;
-- lenient => true gives it to the library as it is.
\set key 'a key of some length'
-- "Grüße aus Köln" under the key, encrypted at 1700000000 seconds.
\set known '260007b09b382c48cce29591f9f4a0c4f838e8f4'

CREATE FUNCTION pg_temp.outcome(statement text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    result text;
BEGIN
    EXECUTE statement INTO result;
    RETURN 'result ' || coalesce(quote_literal(result), 'NULL');
EXCEPTION WHEN OTHERS THEN
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;

CREATE TEMPORARY TABLE junk(label text, cipher text);
INSERT INTO junk VALUES
    ('N/A', 'N/A'),
    ('zz', 'zz'),
    ('five digits', '26000'),
    ('odd length', '0123456'),
    ('odd length, spaces around', '  0123456 '),
    ('letter in the header', '2600x7b09b'),
    ('last digit g', '260007b09b382c48cce29591f9f4a0c4f838e8fg'),
    ('control byte', E'2600\x017b09b382c48cce29591f9f4a0c4f838e8f4'),
    ('non-ASCII letter', '260007b09b382c48cce29591f9f4a0c4f838e8fü'),
    ('space inside', '260007b09b382c48 cce29591f9f4a0c4f838e8f4'),
    ('tab after a space', E'260007b09b382c48cce29591f9f4a0c4f838e8f4 \t x');

-- korin_decrypt and korin_matches refuse each with its reason;
-- korin_try_decrypt and korin_try_matches give NULL.
SELECT label,
       pg_temp.outcome(format('SELECT korin_decrypt(%L, %L)', cipher, :'key')) AS decrypt,
       pg_temp.outcome(format('SELECT korin_matches(%L, %L, %L)::text', cipher, 'x', :'key'))
           = pg_temp.outcome(format('SELECT korin_decrypt(%L, %L)', cipher, :'key'))
           AS matches_the_same,
       korin_try_decrypt(cipher, :'key') IS NULL AS try_decrypt_null,
       korin_try_matches(cipher, 'x', :'key') IS NULL AS try_matches_null
FROM junk ORDER BY label;

-- Empty and all-white texts reach the library as empty.
SELECT label, pg_temp.outcome(format('SELECT korin_decrypt(%L, %L)', cipher, :'key')) AS decrypt,
       korin_try_decrypt(cipher, :'key') IS NULL AS try_decrypt_null
FROM (VALUES ('empty', ''), ('three spaces', '   '), ('all white', E' \t\r\n\013\f')) AS c(label, cipher)
ORDER BY label;

-- White space around a cipher text is dropped, in either case of digits.
SELECT label, korin_decrypt(cipher, :'key') AS decrypt, korin_try_decrypt(cipher, :'key') AS try,
       korin_matches(cipher, 'grüße aus köln', :'key') AS matches
FROM (VALUES ('spaces', '  ' || :'known' || '  '),
             ('every white character', E' \t\r\n\013\f' || :'known' || E'\f\013\n\r\t '),
             ('line end', :'known' || E'\r\n'),
             ('upper case', upper(:'known'))) AS c(label, cipher)
ORDER BY label;

-- Lenient: white space around a text is dropped, the library's field rules
-- decode "N/A" as an empty text, and lenient => false is the strict form.
SELECT quote_literal(korin_decrypt('N/A', :'key', lenient => true)) AS decrypt,
       quote_literal(korin_try_decrypt('N/A', :'key', lenient => true)) AS try_decrypt,
       korin_matches('N/A', '', :'key', lenient => true) AS matches_empty,
       korin_matches(:'known', 'Grüße aus Köln', :'key', true) AS matches_known,
       korin_decrypt(:'known', :'key', true) AS decrypt_known,
       korin_decrypt('  ' || :'known' || E'\n', :'key', true) AS decrypt_spaced;
SELECT pg_temp.outcome(format('SELECT korin_decrypt(%L, %L, lenient => false)', 'N/A', :'key'))
           AS decrypt,
       korin_try_decrypt('N/A', :'key', lenient => false) IS NULL AS try_decrypt_null,
       pg_temp.outcome(format('SELECT korin_matches(%L, %L, %L, false)::text', 'zz', '', :'key'))
           AS matches;

-- korin_try_matches over a table where one bad row must not stop the query.
CREATE TEMPORARY TABLE accounts(id integer, cipher text, key text);
INSERT INTO accounts VALUES
    (1, :'known', :'key'),                                       -- matches
    (2, upper(:'known'), :'key'),                                -- matches
    (3, korin_encrypt('another text', :'key'), :'key'),         -- another text
    (4, 'N/A', :'key'),                                          -- junk
    (5, '260007b09b382c48cce29591f9f4a0c4f838e8f5', :'key'),     -- damaged
    (6, :'known', 'four'),                                       -- short key
    (7, :'known', 'another key'),                                -- wrong key
    (8, '', :'key');                                             -- empty
SELECT id, korin_try_matches(cipher, 'GRüßE AUS KöLN', key) AS try_matches
FROM accounts ORDER BY id;
SELECT count(*) FILTER (WHERE korin_try_matches(cipher, 'Grüße aus Köln', key)) AS matching,
       count(*) FILTER (WHERE NOT korin_try_matches(cipher, 'Grüße aus Köln', key)) AS other,
       count(*) FILTER (WHERE korin_try_matches(cipher, 'Grüße aus Köln', key) IS NULL) AS failed
FROM accounts;

-- korin_decrypt checks a cipher text as it decodes it, korin_matches before
-- it: both refuse or accept alike, in the same words, a text long enough for
-- every vector step with a non-digit at each place, each cut of it, and line
-- ends, under the key, a short key and a bytea key holding a NUL byte.
CREATE TEMPORARY TABLE variants AS
WITH long AS (SELECT korin_encrypt(repeat('q', 100), :'key') AS c)
SELECT overlay(c PLACING substr(E'g \n\r+x\tü', i % 8 + 1, 1) FROM i FOR 1) AS cipher
FROM long, generate_series(1, length(c)) AS i
UNION ALL SELECT left(c, n) FROM long, generate_series(0, length(c), 7) AS n
UNION ALL SELECT c || e FROM long, unnest(ARRAY[E'\n', E'\r\n', E'\n\n', ' ', E' \t']) AS e
UNION ALL SELECT E' \t' || c || '  ' FROM long;
SELECT count(*) AS texts,
       count(*) FILTER (WHERE pg_temp.outcome(format('SELECT korin_decrypt(%L, %L)', cipher, k))
           IS DISTINCT FROM pg_temp.outcome(format(
               'SELECT CASE WHEN korin_matches(%1$L, %2$L, %3$L) THEN %2$L ELSE %4$L END',
               cipher, repeat('q', 100), k, 'differs')))
           AS disagreeing,
       count(*) FILTER (WHERE pg_temp.outcome(format('SELECT korin_decrypt(%L, %L)', cipher, k))
           LIKE '22P02 %') AS refused
FROM variants, unnest(ARRAY[:'key', 'four']) AS k;
SELECT count(*) FILTER (WHERE pg_temp.outcome(format(
           'SELECT korin_decrypt_bytea(%L, %L)::text', cipher, '\x61002062636465'::bytea))
           IS DISTINCT FROM pg_temp.outcome(format(
           'SELECT korin_matches_bytea(%L, %L, %L)::text', cipher, 'q'::bytea,
           '\x61002062636465'::bytea))) AS disagreeing_nul_key
FROM variants;
