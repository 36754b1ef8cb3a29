-- Every failure: an ERROR with its SQLSTATE and message, or NULL from
-- korin_try_decrypt.
\set key 'a key of some length'
\set known '260007b09b382c48cce29591f9f4a0c4f838e8f4'
-- "caf\xe9" (Latin-1) under the key, encrypted at 1700000000 seconds: the
-- bytes are not UTF-8, so they cannot be a text in this database.
\set latin1 '130007cc8adb59'

CREATE FUNCTION pg_temp.failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE statement;
    RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;

SELECT statement, pg_temp.failure(statement) AS outcome
FROM (VALUES
    ('SELECT korin_encrypt(''text'', ''four'')'),
    ('SELECT korin_encrypt('''', ''a key of some length'')'),
    ('SELECT korin_decrypt(''260007b09b382c48cce29591f9f4a0c4f838e8f4'', ''four'')'),
    ('SELECT korin_decrypt('''', ''a key of some length'')'),
    ('SELECT korin_decrypt(''01'', ''a key of some length'')'),
    ('SELECT korin_decrypt(''260007b09b382c48cce29591f9f4a0c4f838e8f5'', ''a key of some length'')'),
    ('SELECT korin_decrypt(''260007b09b382c48cce29591f9f4a0c4f838e8f4'', ''another key'')'),
    ('SELECT korin_decrypt(''130007cc8adb59'', ''a key of some length'')'),
    ('SELECT korin_matches(''260007b09b382c48cce29591f9f4a0c4f838e8f4'', ''x'', ''four'')'),
    ('SELECT korin_matches('''', ''x'', ''a key of some length'')'),
    ('SELECT korin_matches(''260007b09b382c48cce29591f9f4a0c4f838e8f5'', ''Grüße aus Köln'', ''a key of some length'')'),
    ('SELECT korin_matches(''260007b09b382c48cce29591f9f4a0c4f838e8f5'', ''other'', ''a key of some length'')')
) AS cases(statement);

-- korin_try_decrypt gives NULL where korin_decrypt fails.
SELECT cipher, key, korin_try_decrypt(cipher, key) IS NULL AS is_null
FROM (VALUES (:'known', 'four'), ('', :'key'), ('01', :'key'),
             ('260007b09b382c48cce29591f9f4a0c4f838e8f5', :'key'), (:'known', 'another key'),
             (:'latin1', :'key'), (:'known', :'key')) AS cases(cipher, key);

-- The decrypted bytes are compared as they are.
SELECT korin_matches(:'latin1', 'café', :'key') AS latin1_against_utf8;
