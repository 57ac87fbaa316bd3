"""Scripted faults."""

import json
import os
import socket
import threading
import time
import unittest

from rawclient import Base, Failed, wait_for, write


class FaultTest(Base):
    @classmethod
    def server_args(cls, tmp):
        rules = [{"fault": "short_greeting", "length": 6, "connection": 1},
                 {"fault": "error", "match": "^INSERT", "code": 1213, "sqlstate": "40001",
                  "message": "Deadlock found"},
                 {"fault": "bad_sequence", "match": "SELECT 'badseq'"},
                 {"fault": "truncate", "match": "SELECT 'cut'", "keep": 2},
                 {"fault": "close", "match": "SELECT 'bye'"},
                 {"fault": "stall", "match": "SELECT 'slow'", "seconds": 0.5},
                 {"fault": "error", "match": "SELECT 'second'", "count": 2, "code": 1105},
                 {"fault": "bad_sequence", "connection": 5},
                 {"fault": "truncate", "keep": 3, "connection": 6},
                 {"fault": "close_after", "match": "SELECT 'few'", "packets": 2},
                 {"fault": "warning", "match": "^UPDATE warned", "code": 1265,
                  "message": "Data truncated for column 'a' at row 1"}]
        return ("--script", write(os.path.join(tmp, "script.json"), json.dumps(rules)))

    def test_scripted_faults(self):
        s = socket.create_connection(("127.0.0.1", self.srv.port))
        self.addCleanup(s.close)
        s.settimeout(5)
        data = b""
        while True:
            d = s.recv(100)
            if not d:
                break
            data += d
        self.assertEqual(len(data), 4 + 6, "greeting cut to 6 bytes, then closed")

        c = self.conn()
        with self.assertRaises(Failed) as cm:
            c.query("INSERT INTO x VALUES (1)")
        self.assertEqual((cm.exception.code, cm.exception.state), (1213, "40001"))
        self.assertEqual(c.query("SELECT 'second'")[0], "rows")
        with self.assertRaises(Failed):
            c.query("SELECT 'second'")
        c.query("USE test")
        c.query("CREATE TABLE warned (a INT)")
        c.query("UPDATE warned SET a = 1")
        self.assertEqual(c.warnings, 1)
        self.assertEqual(c.query("SHOW WARNINGS")[2],
                         [[b"Warning", b"1265", b"Data truncated for column 'a' at row 1"]])
        c.query("SELECT 1")
        self.assertEqual(c.warnings, 0, "only the matching statement warns")
        t0 = time.time()
        c.query("SELECT 'slow'")
        self.assertGreaterEqual(time.time() - t0, 0.45)
        with self.assertRaises(AssertionError):
            c.query("SELECT 'badseq'")
        for sql in ("SELECT 'cut'", "SELECT 'bye'"):
            with self.subTest(sql=sql):
                c = self.conn()
                with self.assertRaises(EOFError):
                    c.query(sql)
        # connection 5: greeting numbered 1; connection 6: greeting cut short
        with self.assertRaisesRegex(AssertionError, "sequence 1, expected 0"):
            self.conn()
        with self.assertRaises(EOFError):
            self.conn()
        c = self.conn()
        with self.assertRaises(EOFError):
            c.query("SELECT 'few'")   # header and one column, then closed
        if os.path.exists(self.srv.log_path):  # (in CI the log goes to stderr)
            with open(self.srv.log_path) as f:
                log = f.read()
            self.assertIn("C>S seq=0 len=13 0353454c454354202763757427", log)


class StallTest(Base):
    @classmethod
    def server_args(cls, tmp):
        rules = [{"fault": "stall", "match": "SELECT 'midway'", "rows": 1, "seconds": 0.5},
                 {"fault": "stall", "match": "SELECT 'halted'", "rows": 1, "seconds": 60},
                 {"fault": "stall", "match": "SELECT 'held'", "seconds": 60}]
        return ("--script", write(os.path.join(tmp, "script.json"), json.dumps(rules)))

    def test_the_rest_of_the_rows_waits_and_a_kill_ends_the_statement(self):
        c = self.conn()
        t0 = time.time()
        self.assertEqual(c.query("SELECT 'midway' UNION ALL SELECT 'b'")[2], [[b"midway"], [b"b"]])
        self.assertGreaterEqual(time.time() - t0, 0.45)
        a, b = self.conn(), self.conn()
        failed = []

        def run(sql="SELECT 'halted' UNION ALL SELECT 'b'"):
            try:
                a.query(sql)
            except Failed as e:
                failed.append(e.code)
        t = threading.Thread(target=run)
        t.start()
        me = str(a.greeting["id"]).encode()
        # The KILL goes once the process list shows the statement.
        wait_for(lambda: any(r[0] == me and r[7] for r in b.query("SHOW PROCESSLIST")[2]))
        b.query("KILL QUERY %d" % a.greeting["id"])
        t.join(10)
        self.assertEqual(failed, [1317])
        # Before the statement, the same.
        failed.clear()
        t = threading.Thread(target=run, args=("SELECT 'held'",))
        t.start()
        wait_for(lambda: any(r[0] == me and r[7] for r in b.query("SHOW PROCESSLIST")[2]))
        b.query("KILL QUERY %d" % a.greeting["id"])
        t.join(10)
        self.assertEqual(failed, [1317])


if __name__ == "__main__":
    unittest.main()
