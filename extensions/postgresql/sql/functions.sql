-- The functions of the extension: their attributes, a known cipher text,
-- round trips and NULL arguments.
CREATE EXTENSION korin_encrypt;
\set key 'a key of some length'

SELECT extversion FROM pg_extension WHERE extname = 'korin_encrypt';

-- Each bytea form has its text form's volatility, strictness and parallel
-- mark; every function has a comment.
SELECT p.proname || '(' || pg_get_function_arguments(p.oid) || ')' AS function,
       p.prorettype::regtype AS returns, p.provolatile AS volatility, p.proparallel AS parallel,
       p.proisstrict AS strict, obj_description(p.oid, 'pg_proc') IS NOT NULL AS commented
FROM pg_proc p
JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'korin_encrypt'
ORDER BY 1;

SELECT korin_version();

-- "Grüße aus Köln" under the key, encrypted at 1700000000 seconds.
\set known '260007b09b382c48cce29591f9f4a0c4f838e8f4'
SELECT korin_decrypt(:'known', :'key'), korin_try_decrypt(:'known', :'key');
SELECT korin_decrypt(upper(:'known'), :'key') AS from_upper_case_digits;

-- Matching ignores the case of ASCII letters only.
SELECT plain, korin_matches(:'known', plain, :'key')
FROM (VALUES ('Grüße aus Köln'), ('GRüßE AUS KöLN'), ('grüße aus köln'), ('GRÜßE AUS KÖLN'),
             ('Grüße aus Köl'), ('Grüße aus Köln!'), ('')) AS cases(plain);

-- Round trips: the cipher text has 6 + 2n lowercase hexadecimal digits.
SELECT octet_length(plain) AS bytes,
       octet_length(cipher) = 6 + 2 * octet_length(plain) AS cipher_length,
       cipher ~ '^[0-9a-f]+$' AS lowercase_hex,
       korin_decrypt(cipher, :'key') = plain AS decrypts,
       korin_matches(cipher, plain, :'key') AS matches
FROM (SELECT plain, korin_encrypt(plain, :'key') AS cipher
      FROM (VALUES ('x'), ('Grüße aus Köln'), ('日本語のテキスト'),
                   (repeat('Zwölf Boxkämpfer jagen Viktor — ', 3200))) AS texts(plain)) AS s
ORDER BY 1;

-- Two encryptions in one statement fall in the same second or the next.
SELECT korin_decrypt(korin_encrypt('once', :'key'), :'key') AS first,
       korin_decrypt(korin_encrypt('twice', :'key'), :'key') AS second;

-- Every function is strict: a NULL argument gives NULL.
SELECT korin_encrypt(NULL, :'key') IS NULL AS encrypt_plain,
       korin_encrypt('text', NULL) IS NULL AS encrypt_key,
       korin_decrypt(NULL, :'key') IS NULL AS decrypt_cipher,
       korin_decrypt(:'known', NULL) IS NULL AS decrypt_key,
       korin_try_decrypt(NULL, :'key') IS NULL AS try_cipher,
       korin_try_decrypt(:'known', NULL) IS NULL AS try_key,
       korin_matches(NULL, 'x', :'key') IS NULL AS matches_cipher,
       korin_matches(:'known', NULL, :'key') IS NULL AS matches_plain,
       korin_matches(:'known', 'x', NULL) IS NULL AS matches_key;
