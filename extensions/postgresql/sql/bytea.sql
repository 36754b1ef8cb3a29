-- The bytea functions: keys and texts of another code page as their bytes.
\set key 'a key of some length'

CREATE FUNCTION pg_temp.outcome(statement text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    result text;
BEGIN
    EXECUTE statement INTO result;
    RETURN 'result ' || coalesce(result, 'NULL');
EXCEPTION WHEN OTHERS THEN
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;

-- Windows-1252 texts under Windows-1252 keys: the bytes, the text they are
-- in this UTF-8 database, and that the text functions cannot take them.
CREATE TEMPORARY TABLE win1252(cipher text, key text, plain text);
INSERT INTO win1252 VALUES
    ('9d034d01bdbfa31cdf082d31e39fc2392e', 'Schlüssel', 'Grüße aus Köln'),
    ('700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba', 'Müller-Kennwort',
     'Straße 5, Zürich – Büro');
SELECT key,
       korin_decrypt_bytea(cipher, convert_to(key, 'WIN1252')) AS bytes,
       convert_from(korin_decrypt_bytea(cipher, convert_to(key, 'WIN1252')), 'WIN1252') AS text,
       korin_try_decrypt_bytea(cipher, convert_to(key, 'WIN1252'))
           = convert_to(plain, 'WIN1252') AS try_decrypt,
       korin_matches_bytea(cipher, convert_to(plain, 'WIN1252'), convert_to(key, 'WIN1252'))
           AS matches,
       korin_matches_bytea(cipher, convert_to(upper(plain), 'WIN1252'),
                           convert_to(key, 'WIN1252')) AS matches_upper,
       korin_try_decrypt_bytea(cipher, convert_to(key, 'UTF8')) IS NULL AS utf8_key_fails
FROM win1252 ORDER BY key;

-- Round trips of bytes, also of bytes that are no UTF-8 text.
SELECT label, korin_decrypt_bytea(korin_encrypt_bytea(plain, key), key) = plain AS round_trip,
       korin_matches_bytea(korin_encrypt_bytea(plain, key), plain, key) AS matches,
       octet_length(korin_encrypt_bytea(plain, key)) = 6 + 2 * octet_length(plain) AS cipher_length
FROM (VALUES ('Windows-1252', convert_to('Grüße aus Köln', 'WIN1252'), convert_to('Schlüssel', 'WIN1252')),
             ('bytes 1 to 255', (SELECT string_agg(set_byte('\x00'::bytea, 0, b), ''::bytea)
                                 FROM generate_series(1, 255) AS b), '\xfffefdfcfb'::bytea),
             ('UTF-8', convert_to('日本語', 'UTF8'), convert_to(:'key', 'UTF8'))) AS c(label, plain, key)
ORDER BY label;
-- A text encrypted by korin_encrypt decrypts to its UTF-8 bytes.
SELECT convert_from(korin_decrypt_bytea(korin_encrypt('Grüße', :'key'), convert_to(:'key', 'UTF8')),
                    'UTF8') AS text;

-- Failures: a NUL byte, which bytea can hold, a short key, junk, an empty text.
SELECT statement, pg_temp.outcome(statement) AS outcome
FROM (VALUES
    ('SELECT korin_encrypt_bytea(''\x410042''::bytea, ''a key of some length''::bytea)'),
    ('SELECT korin_encrypt_bytea(''text''::bytea, ''\x4142430044454647''::bytea)'),
    ('SELECT korin_encrypt_bytea(''''::bytea, ''a key of some length''::bytea)'),
    ('SELECT korin_encrypt_bytea(''text''::bytea, ''four''::bytea)'),
    ('SELECT korin_decrypt_bytea(''9d034d01bdbfa31cdf082d31e39fc2392e'', ''\x5363680075''::bytea)'),
    ('SELECT korin_decrypt_bytea(''9d034d01bdbfa31cdf082d31e39fc2392e'', ''four''::bytea)'),
    ('SELECT korin_decrypt_bytea(''N/A'', ''Schlüssel''::bytea)'),
    ('SELECT korin_decrypt_bytea('' 9d034d01bdbfa31cdf082d31e39fc2392 '', ''Schlüssel''::bytea)'),
    ('SELECT korin_decrypt_bytea('''', ''Schlüssel''::bytea)'),
    ('SELECT korin_matches_bytea(''zz'', ''x''::bytea, ''Schlüssel''::bytea)'),
    ('SELECT korin_matches_bytea(''9d034d01bdbfa31cdf082d31e39fc2392e'', ''\x00''::bytea, ''Schlüssel''::bytea)'),
    ('SELECT korin_try_decrypt_bytea(''N/A'', ''Schlüssel''::bytea)'),
    ('SELECT korin_try_decrypt_bytea(''9d034d01bdbfa31cdf082d31e39fc2392e'', ''\x5363680075''::bytea)')
) AS cases(statement);
