-- A 1.0 database brought up to date with ALTER EXTENSION korin_encrypt UPDATE
-- has the functions of a fresh 1.1 install, and what was built on 1.0's
-- functions keeps working.
\set key 'a key of some length'
\set known '260007b09b382c48cce29591f9f4a0c4f838e8f4'

CREATE VIEW pg_temp.functions AS
SELECT p.proname AS name, pg_get_function_arguments(p.oid) AS arguments,
       p.prorettype::regtype AS returns, p.provolatile AS volatility,
       p.proisstrict AS strict, p.proparallel AS parallel, p.prosrc AS entry_point,
       obj_description(p.oid, 'pg_proc') AS comment
FROM pg_proc p
JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'korin_encrypt';

SELECT extversion FROM pg_extension WHERE extname = 'korin_encrypt';
CREATE TEMPORARY TABLE fresh AS SELECT * FROM pg_temp.functions;

DROP EXTENSION korin_encrypt;
CREATE EXTENSION korin_encrypt VERSION '1.0';
SELECT extversion FROM pg_extension WHERE extname = 'korin_encrypt';
-- Objects that refer to 1.0's functions: a view, an index and a default.
CREATE TABLE stored_1_0(id integer, cipher text DEFAULT korin_encrypt('default', 'a key of some length'));
INSERT INTO stored_1_0 VALUES (1, :'known'), (2, '  ' || :'known');
INSERT INTO stored_1_0 (id) VALUES (3);
CREATE VIEW decrypted_1_0 AS
SELECT id, korin_try_decrypt(cipher, 'a key of some length') AS plain FROM stored_1_0;
CREATE INDEX stored_1_0_plain ON stored_1_0 (korin_try_decrypt(cipher, 'a key of some length'));

ALTER EXTENSION korin_encrypt UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'korin_encrypt';

-- Functions of either side that the other lacks or has otherwise: none.
(SELECT 'fresh only' AS side, * FROM fresh EXCEPT SELECT 'fresh only', * FROM pg_temp.functions)
UNION ALL
(SELECT 'updated only', * FROM pg_temp.functions EXCEPT SELECT 'updated only', * FROM fresh)
ORDER BY 1, 2, 3;
SELECT count(*) AS functions, count(comment) AS commented FROM pg_temp.functions;

-- The view, the index and the default still work, now with 1.1's rules.
SELECT * FROM decrypted_1_0 ORDER BY id;
SET enable_seqscan = off;
SELECT id FROM stored_1_0 WHERE korin_try_decrypt(cipher, 'a key of some length') = 'Grüße aus Köln'
ORDER BY id;
RESET enable_seqscan;
DROP TABLE stored_1_0 CASCADE;
