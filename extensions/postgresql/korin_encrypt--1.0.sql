-- korin_encrypt 1.0: the SQL functions of the korin_encrypt module.
\echo Use "CREATE EXTENSION korin_encrypt" to load this file. \quit

-- Depends on the clock: two calls within one second give the same cipher text,
-- calls in different seconds as a rule do not.
CREATE FUNCTION korin_encrypt(plain text, key text) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_encrypt'
LANGUAGE C VOLATILE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_decrypt(cipher text, key text) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_decrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- NULL where korin_decrypt would fail.
CREATE FUNCTION korin_try_decrypt(cipher text, key text) RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_try_decrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- Whether cipher holds plain, ignoring the case of ASCII letters.
CREATE FUNCTION korin_matches(cipher text, plain text, key text) RETURNS boolean
AS 'MODULE_PATHNAME', 'korin_sql_matches'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION korin_version() RETURNS text
AS 'MODULE_PATHNAME', 'korin_sql_version'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
