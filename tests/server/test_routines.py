"""Stored routines: CREATE and DROP, the rows of norvik.proc, and CALL with
its results and OUT and INOUT parameters."""

import unittest

from rawclient import Base, Failed, FLAGS


class RoutineTest(Base):
    def test_create_keeps_the_declaration_in_norvik_proc(self):
        c = self.conn(db="test")
        c.query("CREATE PROCEDURE keep1(IN a INT, OUT `b c` VARCHAR(20) CHARSET utf8) SET `b c` = a")
        c.query("CREATE FUNCTION keepf(x DOUBLE) RETURNS DECIMAL(10,2) RETURN x")
        rows = c.query("SELECT name, type, param_list, returns FROM norvik.proc WHERE db = 'test' "
                       "AND name LIKE 'keep%' ORDER BY name")[2]
        self.assertEqual(rows, [[b"keep1", b"PROCEDURE", b"IN a INT, OUT `b c` VARCHAR(20) CHARSET utf8", b""],
                                [b"keepf", b"FUNCTION", b"x DOUBLE", b"DECIMAL(10,2)"]])
        self.assertEqual(c.query("SELECT ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE FROM "
                                 "INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_NAME LIKE 'keep%' "
                                 "ORDER BY ROUTINE_NAME")[2],
                         [[b"test", b"keep1", b"PROCEDURE"], [b"test", b"keepf", b"FUNCTION"]])
        with self.assertRaises(Failed) as cm:
            c.query("CREATE PROCEDURE keep1() SELECT 1")
        self.assertEqual(cm.exception.code, 1304)
        c.query("DROP PROCEDURE keep1")
        c.query("DROP PROCEDURE IF EXISTS keep1")
        with self.assertRaises(Failed) as cm:
            c.query("CALL keep1(1, @x)")
        self.assertEqual(cm.exception.code, 1305)

    def test_call_sends_the_body_results_then_sets_out_and_inout(self):
        c = self.conn(db="test", flags=FLAGS | 0x30000)
        c.query("CREATE PROCEDURE twice(IN a INT, OUT b INT, INOUT c VARCHAR(10)) "
                "BEGIN SELECT a + 1 AS n; SET b = a * 2; SET c = CONCAT(c, '!'); END")
        c.query("SET @_1 = 99, @_2 = 'hi'")
        first = c.query("CALL twice(21, @_1, @_2)")
        self.assertEqual(first[0], "rows")
        self.assertEqual(first[2], [[b"22"]])
        self.assertTrue(first[3] & 8, "the call's own OK follows")
        last = c.read_result()
        self.assertEqual(last[0], "ok")
        self.assertFalse(last[3] & 8)
        self.assertEqual(c.query("SELECT @_1, @_2")[2], [[b"42", b"hi!"]])
        c.query("CALL twice(1, @_1, @_3)")      # an unset INOUT variable starts NULL
        c.read_result()
        self.assertEqual(c.query("SELECT @_1, @_3")[2], [[b"2", None]])

    def test_call_refusals(self):
        c = self.conn(db="test")
        c.query("CREATE PROCEDURE outp(OUT b INT) SET b = 1")
        for sql, code in (("CALL outp()", 1318), ("CALL outp(1)", 1414), ("CALL nosuch(1)", 1305)):
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query(sql)
                self.assertEqual(cm.exception.code, code)


if __name__ == "__main__":
    unittest.main()
