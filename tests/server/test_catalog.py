"""What the catalog functions read: SHOW TABLE STATUS, SHOW KEYS, the
information schema and the system tables, with the texts a client sends."""

import unittest

from rawclient import Base

FK_QUERY = (
    "SELECT A.REFERENCED_TABLE_SCHEMA AS PKTABLE_CAT,NULL AS PKTABLE_SCHEM,A.REFERENCED_TABLE_NAME AS "
    "PKTABLE_NAME,A.REFERENCED_COLUMN_NAME AS PKCOLUMN_NAME,A.TABLE_SCHEMA AS FKTABLE_CAT, NULL AS "
    "FKTABLE_SCHEM,A.TABLE_NAME AS FKTABLE_NAME,A.COLUMN_NAME AS FKCOLUMN_NAME,A.ORDINAL_POSITION AS "
    "KEY_SEQ,CASE WHEN R.UPDATE_RULE = 'CASCADE' THEN 0 WHEN R.UPDATE_RULE = 'SET NULL' THEN 2 WHEN "
    "R.UPDATE_RULE = 'SET DEFAULT' THEN 4 WHEN R.UPDATE_RULE = 'SET RESTRICT' THEN 1 WHEN R.UPDATE_RULE = "
    "'SET NO ACTION' THEN 3 ELSE 3 END AS UPDATE_RULE,CASE WHEN R.DELETE_RULE = 'CASCADE' THEN 0 WHEN "
    "R.DELETE_RULE = 'SET NULL' THEN 2 WHEN R.DELETE_RULE = 'SET DEFAULT' THEN 4 WHEN R.DELETE_RULE = "
    "'SET RESTRICT' THEN 1 WHEN R.DELETE_RULE = 'SET NO ACTION' THEN 3 ELSE 3 END AS DELETE_RULE,"
    "A.CONSTRAINT_NAME AS FK_NAME,'PRIMARY' AS PK_NAME,7 AS DEFERRABILITY FROM "
    "INFORMATION_SCHEMA.KEY_COLUMN_USAGE A JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE D ON "
    "(D.TABLE_SCHEMA=A.REFERENCED_TABLE_SCHEMA AND D.TABLE_NAME=A.REFERENCED_TABLE_NAME AND "
    "D.COLUMN_NAME=A.REFERENCED_COLUMN_NAME) JOIN INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS R ON "
    "(R.CONSTRAINT_NAME = A.CONSTRAINT_NAME AND R.TABLE_NAME = A.TABLE_NAME AND R.CONSTRAINT_SCHEMA = "
    "A.TABLE_SCHEMA) WHERE D.CONSTRAINT_NAME='PRIMARY' AND A.REFERENCED_TABLE_SCHEMA = DATABASE() AND "
    "A.REFERENCED_TABLE_NAME = 'parent' ORDER BY PKTABLE_CAT, PKTABLE_NAME, KEY_SEQ, FKTABLE_NAME")


class CatalogTest(Base):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        c = cls.connect_class(db="test")
        for sql in ("CREATE TABLE parent (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, code VARCHAR(4) UNIQUE, "
                    "name VARCHAR(9), KEY byname (name), UNIQUE KEY both_ (id, code))",
                    "CREATE TABLE child (cid INT PRIMARY KEY, pid INT, FOREIGN KEY (pid) REFERENCES parent (id) "
                    "ON DELETE CASCADE) COMMENT = 'kid\\'s, é'",
                    "CREATE VIEW pv AS SELECT id FROM parent", "INSERT INTO parent (code) VALUES ('a'), ('b')"):
            c.query(sql)
        c.s.close()

    def test_texts_of_the_catalog_functions(self):
        # statement -> rows (None: any value, not compared)
        cases = [
            ("SHOW TABLE STATUS FROM `test` LIKE 'c%'",
             [[b"child", b"NvDB"] + [None] * 15 + ["kid's, é; (`pid`) REFER `test/parent`(`id`)".encode()]]),
            ("SHOW TABLE STATUS LIKE 'p%'",
             [[b"parent", b"NvDB", None, None, b"2"] + [None] * 12 + [b""], [b"pv"] + [None] * 16 + [b"VIEW"]]),
            ("SHOW KEYS FROM `test`.`parent`",
             [[b"parent", b"0", b"PRIMARY", b"1", b"id"] + [None] * 8,
              [b"parent", b"0", b"code", b"1", b"code"] + [None] * 8,
              [b"parent", b"1", b"byname", b"1", b"name"] + [None] * 8,
              [b"parent", b"0", b"both_", b"1", b"id"] + [None] * 8,
              [b"parent", b"0", b"both_", b"2", b"code"] + [None] * 8]),
            ("SELECT TABLE_NAME, TABLE_COMMENT, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES WHERE "
             "TABLE_SCHEMA = DATABASE() AND TABLE_TYPE='BASE TABLE' AND TABLE_NAME LIKE 'c%'",
             [[b"child", "kid's, é".encode(), b"BASE TABLE"]]),
            ("SELECT TABLE_NAME, TABLE_COMMENT, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES WHERE "
             "TABLE_SCHEMA LIKE 'test' AND ( TABLE_TYPE='BASE TABLE' OR TABLE_TYPE='VIEW' ) ",
             [[b"child", "kid's, é".encode(), b"BASE TABLE"], [b"parent", b"", b"BASE TABLE"],
              [b"pv", b"VIEW", b"VIEW"]]),
            (FK_QUERY, [[b"test", None, b"parent", b"id", b"test", None, b"child", b"pid", b"1", b"3", b"0",
                         b"child_fk_1", b"PRIMARY", b"7"]]),
            ("SELECT TABLE_SCHEMA as TABLE_CAT, TABLE_CATALOG as TABLE_SCHEM,TABLE_NAME, NULL as GRANTOR, "
             "GRANTEE,PRIVILEGE_TYPE as PRIVILEGE, IS_GRANTABLE FROM INFORMATION_SCHEMA.TABLE_PRIVILEGES WHERE "
             "TABLE_NAME = BINARY 'child' AND TABLE_SCHEMA=DATABASE() ORDER BY /*TABLE_CAT,*/ TABLE_SCHEM, "
             "TABLE_NAME, PRIVILEGE, GRANTEE", []),
            ("SELECT ROUTINE_SCHEMA AS PROCEDURE_CAT,NULL AS PROCEDURE_SCHEM,ROUTINE_NAME AS PROCEDURE_NAME,"
             "NULL AS NUM_INPUT_PARAMS,NULL AS NUM_OUTPUT_PARAMS,NULL AS NUM_RESULT_SETS,ROUTINE_COMMENT AS "
             "REMARKS,IF(ROUTINE_TYPE = 'FUNCTION', 2,IF(ROUTINE_TYPE= 'PROCEDURE', 1, 0)) AS PROCEDURE_TYPE "
             "FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()", []),
            ("SELECT Db,User,Table_name,Grantor,Table_priv FROM norvik.tables_priv WHERE Table_name LIKE "
             "'child' AND Db = DATABASE() ORDER BY Db, Table_name, Table_priv, User", []),
            ("SELECT trim(name) as name, CONCAT(IF(length(returns)>0, CONCAT('RETURN_VALUE ', returns, "
             "if(length(param_list)>0, ',', '')),''), param_list),trim(db) as db, type FROM norvik.proc "
             "WHERE Db=DATABASE() ORDER BY Db, name", []),
            ("SHOW DATABASES LIKE 'te%'", [[b"test"]]),
        ]
        c = self.conn(db="test")
        for sql, want in cases:
            with self.subTest(sql=sql[:60]):
                rows = c.query(sql)[2]
                self.assertEqual([[v if w is not None else None for v, w in zip(row, wrow)]
                                  for row, wrow in zip(rows, want)], want)
                self.assertEqual(len(rows), len(want))
        # The information schema follows changes of the tables.
        c.query("DROP TABLE child")
        self.assertEqual(c.query(FK_QUERY)[2], [])

    def test_indexes_made_and_dropped_by_statements(self):
        c = self.conn()
        c.query("CREATE DATABASE ixdb")
        c.query("USE ixdb")
        c.query("CREATE TABLE ix (a INT, b INT)")
        c.query("CREATE UNIQUE INDEX ub ON ix (b)")
        c.query("CREATE INDEX IF NOT EXISTS ia ON ix (a, b)")
        keys = [r[1:5] for r in c.query("SHOW KEYS FROM ix")[2]]
        self.assertEqual(keys, [[b"0", b"ub", b"1", b"b"], [b"1", b"ia", b"1", b"a"], [b"1", b"ia", b"2", b"b"]])
        c.query("DROP INDEX ia ON ix")
        self.assertEqual([r[2] for r in c.query("SHOW INDEX FROM ix")[2]], [b"ub"])

    def test_cardinality_counts_the_values_of_the_leading_columns(self):
        c = self.conn()
        c.query("CREATE DATABASE carddb")
        c.query("CREATE TABLE carddb.cx (id INT PRIMARY KEY, a INT, b VARCHAR(3), KEY ab (a, b))")
        # rows inserted -> Cardinality of PRIMARY, ab's a and ab's (a, b)
        cases = [([], [b"0", b"0", b"0"]),
                 (["(1, 1, 'x')", "(2, 1, 'y')", "(3, 2, 'x')"], [b"3", b"2", b"3"]),
                 (["(4, NULL, 'x')", "(5, NULL, 'x')", "(6, 2, 'x')"], [b"6", b"3", b"4"])]
        for rows, want in cases:
            with self.subTest(rows=rows):
                if rows:
                    c.query("INSERT INTO carddb.cx VALUES " + ", ".join(rows))
                for sql in ("SHOW KEYS FROM `carddb`.`cx`", "SHOW INDEX FROM cx FROM carddb"):
                    self.assertEqual([r[6] for r in c.query(sql)[2]], want)

    def test_columns_through_show_columns_and_an_empty_select(self):
        c = self.conn()
        names = [r[0] for r in c.query("SHOW COLUMNS FROM `test`.`parent`")[2]]
        self.assertEqual(names, [b"id", b"code", b"name"])
        cols = c.query("SELECT `id`,`code`,`name` FROM `test`.`parent` LIMIT 0")[1]
        self.assertEqual([(x["org_name"], x["table"], x["db"], x["type"], x["flags"] & 0x203)
                          for x in cols], [("id", "parent", "test", 3, 0x203), ("code", "parent", "test", 253, 0),
                                           ("name", "parent", "test", 253, 0)])


    def test_names_of_the_current_database_and_the_on_update_flag(self):
        c = self.conn()
        c.query("CREATE DATABASE updb")
        c.query("USE updb")
        c.query("CREATE TABLE `we``ird` (ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP "
                "ON UPDATE CURRENT_TIMESTAMP, d TIMESTAMP NULL)")
        # The current database's own name qualifies its tables too.
        cols = c.query("SELECT `ts`, `d` FROM `updb`.`we``ird` LIMIT 0")[1]
        self.assertEqual([x["flags"] & 0x2000 for x in cols], [0x2000, 0])
        self.assertEqual([r[0] for r in c.query("SHOW TABLE STATUS LIKE 'we`ird'")[2]], [b"we`ird"])
        self.assertEqual([r[1] for r in c.query("SHOW COLUMNS FROM `updb`.`we``ird`")[2]],
                         [b"timestamp", b"timestamp"])
        self.assertEqual(c.query("SHOW KEYS FROM `we``ird`")[2], [])

    def test_escaped_patterns_and_bytes_of_no_character(self):
        c = self.conn()
        c.query("CREATE DATABASE likedb")
        c.query("USE likedb")
        for name in ("my_table", "myXtable", "caf\xe9"):
            c.query("CREATE TABLE `%s` (a INT)" % name)
        names_query = ("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                       "AND TABLE_NAME LIKE %s ORDER BY TABLE_NAME")
        # pattern as sent -> names found by SHOW TABLE STATUS, SHOW TABLES and the information schema
        cases = [(b"'my\\_table'", [b"my_table"]), (b"'my_table'", [b"myXtable", b"my_table"]),
                 (b"'my%'", [b"myXtable", b"my_table"]),
                 # bytes that are no utf8 match no name, only a wildcard does
                 (b"'\xff'", []), (b"'caf\xe9'", []), (b"'%\xff%'", []), (b"'\xff%'", []),
                 (b"'caf\xc3\xa9'", ["caf\xe9".encode()])]
        for pattern, names in cases:
            with self.subTest(pattern=pattern):
                self.assertEqual(sorted(r[0] for r in c.query(b"SHOW TABLE STATUS LIKE " + pattern)[2]), names)
                self.assertEqual(sorted(r[0] for r in c.query(b"SHOW TABLES LIKE " + pattern)[2]), names)
                self.assertEqual(sorted(r[0] for r in c.query(names_query.encode() % pattern)[2]), names)


if __name__ == "__main__":
    unittest.main()
