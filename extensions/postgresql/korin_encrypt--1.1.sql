-- korin_encrypt 1.1: the SQL functions of the korin_encrypt module.
\echo Use "CREATE EXTENSION korin_encrypt" to load this file. \quit

CREATE FUNCTION korin_encrypt(plain text, key text) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_encrypt'
LANGUAGE C VOLATILE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_decrypt(cipher text, key text) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_decrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_try_decrypt(cipher text, key text) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_try_decrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_matches(cipher text, plain text, key text) RETURNS boolean
AS 'MODULE_PATHNAME', 'korin_sql_matches'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_version() RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_version'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- The three- and four-argument forms take lenient without a default: the
-- two- and three-argument forms stay (views and indexes of 1.0 databases
-- refer to them), and a default would make every call without lenient match
-- both. Calls without lenient are strict; korin_decrypt(c, k, lenient => true)
-- decodes by field rules.
CREATE FUNCTION korin_decrypt(cipher text, key text, lenient boolean) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_decrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_try_decrypt(cipher text, key text, lenient boolean) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_try_decrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_matches(cipher text, plain text, key text, lenient boolean) RETURNS boolean
AS 'MODULE_PATHNAME', 'korin_sql_matches'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_try_matches(cipher text, plain text, key text) RETURNS boolean
AS 'MODULE_PATHNAME', 'korin_sql_try_matches'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_encrypt_bytea(plain bytea, key bytea) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_encrypt_bytea'
LANGUAGE C VOLATILE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_decrypt_bytea(cipher text, key bytea) RETURNS bytea
AS 'MODULE_PATHNAME', 'korin_sql_decrypt_bytea'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_try_decrypt_bytea(cipher text, key bytea) RETURNS bytea
AS 'MODULE_PATHNAME', 'korin_sql_try_decrypt_bytea'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_matches_bytea(cipher text, plain bytea, key bytea) RETURNS boolean
AS 'MODULE_PATHNAME', 'korin_sql_matches_bytea'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

COMMENT ON FUNCTION korin_encrypt(text, text) IS
    'The cipher text of plain under key. Depends on the clock: two calls within one second give the same cipher text, calls in different seconds as a rule do not.';

COMMENT ON FUNCTION korin_decrypt(text, text) IS
    'The text that cipher holds under key. White space around cipher is dropped; a text that is not 6 + 2n hexadecimal digits is refused (22P02).';

COMMENT ON FUNCTION korin_try_decrypt(text, text) IS
    'The text that cipher holds under key, or NULL where korin_decrypt would fail.';

COMMENT ON FUNCTION korin_matches(text, text, text) IS
    'Whether cipher holds plain under key, ignoring the case of ASCII letters. A text that is not 6 + 2n hexadecimal digits is refused (22P02).';

COMMENT ON FUNCTION korin_version() IS
    'The version text of the korin_encrypt library inside the module.';

COMMENT ON FUNCTION korin_decrypt(text, text, boolean) IS
    'korin_decrypt; with lenient => true a text that is not 6 + 2n hexadecimal digits is decoded by the library''s field rules instead of refused.';

COMMENT ON FUNCTION korin_try_decrypt(text, text, boolean) IS
    'korin_try_decrypt; with lenient => true a text that is not 6 + 2n hexadecimal digits is decoded by the library''s field rules.';

COMMENT ON FUNCTION korin_matches(text, text, text, boolean) IS
    'korin_matches; with lenient => true a text that is not 6 + 2n hexadecimal digits is decoded by the library''s field rules.';

COMMENT ON FUNCTION korin_try_matches(text, text, text) IS
    'Whether cipher holds plain under key, ignoring the case of ASCII letters, or NULL where korin_matches would fail.';

COMMENT ON FUNCTION korin_encrypt_bytea(bytea, bytea) IS
    'korin_encrypt over bytes, for texts and keys in another code page (convert_to(text, ''WIN1252'')). Depends on the clock.';

COMMENT ON FUNCTION korin_decrypt_bytea(text, bytea) IS
    'The bytes that cipher holds under key, whatever their encoding (convert_from(bytes, ''WIN1252'') reads a Windows-1252 text).';

COMMENT ON FUNCTION korin_try_decrypt_bytea(text, bytea) IS
    'The bytes that cipher holds under key, or NULL where korin_decrypt_bytea would fail.';

COMMENT ON FUNCTION korin_matches_bytea(text, bytea, bytea) IS
    'Whether cipher holds the bytes plain under key, ignoring the case of ASCII letters.';
