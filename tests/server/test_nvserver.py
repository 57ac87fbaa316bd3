"""Tests of the stand-in server, through a small client of their own.

The client here is written for these tests only (raw sockets, a few dozen
lines per message kind) so that it shares no code with the server or with
the project's C++ client.
"""

import hashlib
import json
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "nvserver.py")
PYTHON = "/usr/bin/python3"


def sha1(b):
    return hashlib.sha1(b).digest()


def native_answer(challenge, password):
    s1 = sha1(password.encode())
    key = sha1(challenge + sha1(s1))
    return bytes(a ^ b for a, b in zip(s1, key))


def hash323(data):
    nr, nr2, add = 1345345333, 0x12345671, 7
    for b in data:
        if b in (32, 9):
            continue
        nr ^= (((nr & 63) + add) * b + (nr << 8)) & 0xFFFFFFFF
        nr2 = (nr2 + (((nr2 << 8) & 0xFFFFFFFF) ^ nr)) & 0xFFFFFFFF
        add = (add + b) & 0xFFFFFFFF
    return nr & 0x7FFFFFFF, nr2 & 0x7FFFFFFF


def old_answer(challenge, password):
    p, m = hash323(password.encode()), hash323(challenge[:8])
    mx = 0x3FFFFFFF
    s1, s2 = (p[0] ^ m[0]) % mx, (p[1] ^ m[1]) % mx
    out = []
    for _ in range(9):
        s1 = (s1 * 3 + s2) % mx
        s2 = (s1 + s2 + 33) % mx
        out.append(int(s1 / mx * 31))
    extra = out.pop()
    return bytes((c + 64) ^ extra for c in out) + b"\0"


class Failed(Exception):
    def __init__(self, code, state, msg):
        super().__init__("%d %s %s" % (code, state, msg))
        self.code, self.state, self.msg = code, state, msg


class Client:
    def __init__(self, sock):
        self.s = sock
        self.seq = 0
        self.compress = False
        self.cseq = 0
        self.pending = b""

    def recv(self, n):
        b = b""
        while len(b) < n:
            d = self.s.recv(n - len(b))
            if not d:
                raise EOFError("closed")
            b += d
        return b

    def read(self):
        parts = [self.read_one()]
        while len(parts[-1]) == 0xFFFFFF:
            parts.append(self.read_one())
        return b"".join(parts)

    def read_one(self):
        if self.compress:
            while len(self.pending) < 4 or len(self.pending) < 4 + int.from_bytes(self.pending[:3], "little"):
                h = self.recv(7)
                assert h[3] == self.cseq, "frame sequence"
                self.cseq = (h[3] + 1) & 0xFF
                body = self.recv(int.from_bytes(h[:3], "little"))
                ulen = int.from_bytes(h[4:7], "little")
                self.pending += zlib.decompress(body) if ulen else body
            n = int.from_bytes(self.pending[:3], "little")
            p, self.pending = self.pending[4:4 + n], self.pending[4 + n:]
            return p
        h = self.recv(4)
        if h[3] != self.seq:
            raise AssertionError("sequence %d, expected %d" % (h[3], self.seq))
        self.seq = (h[3] + 1) & 0xFF
        return self.recv(int.from_bytes(h[:3], "little"))

    def write(self, payload):
        for pos in range(0, len(payload) + 1, 0xFFFFFF):
            self.write_one(payload[pos:pos + 0xFFFFFF])

    def write_one(self, payload):
        pkt = len(payload).to_bytes(3, "little") + bytes([self.seq]) + payload
        self.seq = (self.seq + 1) & 0xFF
        if self.compress:
            z = zlib.compress(pkt)
            pkt = len(z).to_bytes(3, "little") + bytes([self.cseq]) + len(pkt).to_bytes(3, "little") + z
            self.cseq = (self.cseq + 1) & 0xFF
        self.s.sendall(pkt)

    def command(self, code, arg=b""):
        self.seq = self.cseq = 0
        self.write(bytes([code]) + arg)

    @staticmethod
    def check(p):
        if p[:1] == b"\xff":
            code = struct.unpack_from("<H", p, 1)[0]
            if p[3:4] == b"#":
                raise Failed(code, p[4:9].decode(), p[9:].decode())
            raise Failed(code, "HY000", p[3:].decode())
        return p

    def query(self, sql):
        """Returns ("ok", affected, insert id, status, info) or
        ("rows", columns, rows, status); follows more-results with .results."""
        self.command(3, sql.encode() if isinstance(sql, str) else sql)
        return self.read_result()

    def read_result(self):
        p = self.check(self.read())
        if p[0] == 0:
            pos = 1
            aff, pos = lenenc(p, pos)
            iid, pos = lenenc(p, pos)
            status = struct.unpack_from("<H", p, pos)[0]
            pos += 4
            info = b""
            if pos < len(p):
                n, pos = lenenc(p, pos)
                info = p[pos:pos + n]
            return ("ok", aff, iid, status, info)
        if p[0] == 0xFB:
            return ("infile", p[1:].decode())
        n, _ = lenenc(p, 0)
        cols = [parse_field(self.read()) for _ in range(n)]
        assert self.read()[0] == 0xFE
        rows = []
        while True:
            p = self.check(self.read())
            if p[0] == 0xFE and len(p) < 9:
                status = struct.unpack_from("<H", p, 3)[0]
                return ("rows", cols, rows, status)
            row, pos = [], 0
            for _ in cols:
                if p[pos] == 0xFB:
                    row.append(None)
                    pos += 1
                else:
                    ln, pos = lenenc(p, pos)
                    row.append(p[pos:pos + ln])
                    pos += ln
            rows.append(row)


def lenenc(p, pos):
    f = p[pos]
    if f < 251:
        return f, pos + 1
    if f == 252:
        return struct.unpack_from("<H", p, pos + 1)[0], pos + 3
    if f == 253:
        return int.from_bytes(p[pos + 1:pos + 4], "little"), pos + 4
    return struct.unpack_from("<Q", p, pos + 1)[0], pos + 9


def parse_field(p):
    vals, pos = [], 0
    for _ in range(6):
        n, pos = lenenc(p, pos)
        vals.append(p[pos:pos + n].decode())
        pos += n
    pos += 1
    cs, length, typ, flags, dec = struct.unpack_from("<HIBHB", p, pos)
    return {"db": vals[1], "table": vals[2], "name": vals[4], "charset": cs, "length": length,
            "type": typ, "flags": flags, "decimals": dec}


def parse_greeting(p):
    assert p[0] == 10
    end = p.index(b"\0", 1)
    g = {"version": p[1:end].decode()}
    pos = end + 1
    g["id"] = struct.unpack_from("<I", p, pos)[0]
    g["challenge"] = p[pos + 4:pos + 12]
    g["caps"] = struct.unpack_from("<H", p, pos + 13)[0]
    g["charset"] = p[pos + 15]
    g["status"] = struct.unpack_from("<H", p, pos + 16)[0]
    if len(p) >= pos + 44:
        g["challenge"] += p[pos + 31:pos + 43]
    return g


FLAGS = 0x6A205 | 0x100000 | 0x80


def connect(port=None, path=None, user="root", password="", db=None, flags=FLAGS,
            tls_ctx=None, old=False):
    if path:
        s = socket.socket(socket.AF_UNIX)
        s.connect(path)
    else:
        s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(10)
    c = Client(s)
    try:
        g = parse_greeting(c.read())
    except BaseException:
        s.close()
        raise
    c.greeting = g
    if db:
        flags |= 0x8
    flags &= g["caps"] | ~0xA20
    if tls_ctx is not None:
        flags |= 0x800
        c.write(struct.pack("<IIB", flags, 1 << 24, 33) + b"\0" * 23)
        c.s = tls_ctx.wrap_socket(s, server_hostname="localhost")
    if not g["caps"] & 0x200:
        # the pre-4.1 login: 2 bytes of flags, 3 of packet size, old answer
        answer = old_answer(g["challenge"], password) if password else b"\0"
        c.write(struct.pack("<H", flags & 0xFFFF) + b"\xff\xff\xff" + user.encode() + b"\0" + answer)
        try:
            c.check(c.read())
        except BaseException:
            c.s.close()
            raise
        return c
    if not g["caps"] & 0x8000:
        # no second challenge part: the native answer waits for a challenge packet
        c.write(struct.pack("<IIB", flags, 1 << 24, 33) + b"\0" * 23 + user.encode() + b"\0\0")
        try:
            p = c.read()
            assert p[:1] == b"\x01" and len(p) == 22, p
            c.write(native_answer(p[1:21], password) if password else b"")
            c.check(c.read())
        except BaseException:
            c.s.close()
            raise
        return c
    if old:
        answer = old_answer(g["challenge"], password) if password else b""
        body = user.encode() + b"\0" + bytes([len(answer)]) + answer
    else:
        answer = native_answer(g["challenge"], password) if password else b""
        body = user.encode() + b"\0" + bytes([len(answer)]) + answer
    if db:
        body += db.encode() + b"\0"
    c.write(struct.pack("<IIB", flags, 1 << 24, 33) + b"\0" * 23 + body)
    try:
        reply = c.read()
        reply = finish_login(c, g, reply, password)
    except BaseException:
        c.s.close()
        raise
    if flags & 0x20:
        c.compress = True
    return c


def finish_login(c, g, reply, password):
    if reply[:1] == b"\xfe":
        if len(reply) == 1:
            c.write(old_answer(g["challenge"], password))
        else:
            name_end = reply.index(b"\0", 1)
            plugin, data = reply[1:name_end].decode(), reply[name_end + 1:]
            if plugin == "dravon_old_password":
                c.write(old_answer(data[:8], password))
            else:
                c.write(native_answer(data[:20], password))
        reply = c.read()
    return c.check(reply)


class ServerProcess:
    def __init__(self, tmp, *extra, name="srv"):
        self.dir = os.path.join(tmp, name)
        os.makedirs(self.dir, exist_ok=True)
        self.sock_path = os.path.join(self.dir, "s.sock")
        self.log_path = os.path.join(self.dir, "packets.log")
        cmd = [PYTHON, SERVER, "--port", "0", "--socket", self.sock_path,
               "--datadir", os.path.join(self.dir, "data"), "--log",
               "-" if os.environ.get("CI") == "true" else self.log_path] + list(extra)
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.proc.kill()
            raise RuntimeError("server did not start: %r" % line)
        self.port = int(line.split()[1])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


class Base(unittest.TestCase):
    extra = ()

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="nvserver-test-")
        cls.srv = ServerProcess(cls.tmp, *cls.server_args(cls.tmp))

    @classmethod
    def server_args(cls, tmp):
        return cls.extra

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def conn(self, **kw):
        c = connect(self.srv.port, **kw)
        self.addCleanup(c.s.close)
        return c


def hash_fields(password):
    out = subprocess.run([PYTHON, SERVER, "--hash-password", password], check=True,
                         capture_output=True, text=True).stdout
    return out.strip()


class LoginTest(Base):
    @classmethod
    def server_args(cls, tmp):
        native = hash_fields("s3cret").split()[0]
        old = hash_fields("oldpw").split()[1]
        users = write(os.path.join(tmp, "users"),
                      "root\nalice %s\nbob %s\n" % (native, old))
        return ("--users", users, "--version", "8.3.7-test")

    def test_greeting_announces_version_challenge_and_capabilities(self):
        c = self.conn()
        g = c.greeting
        self.assertEqual(g["version"], "8.3.7-test")
        self.assertEqual(len(g["challenge"]), 20)
        self.assertNotIn(0, g["challenge"])
        for bit in (0x200, 0x8000, 0x2000, 0x20, 0x8):
            self.assertTrue(g["caps"] & bit, hex(bit))
        self.assertFalse(g["caps"] & 0x800, "TLS offered without a certificate")
        self.assertEqual(g["status"], 2)

    def test_logins(self):
        cases = [("alice", "s3cret", {}, None), ("alice", "wrong", {}, 1045),
                 ("alice", "", {}, 1045), ("nobody", "x", {}, 1045), ("root", "", {}, None),
                 ("root", "x", {}, 1045),
                 # the old hash: native answer is switched over, old answer taken at once
                 ("bob", "oldpw", {}, None), ("bob", "oldpw", {"old": True}, None),
                 ("bob", "nope", {}, 1045)]
        for user, pw, kw, err in cases:
            with self.subTest(user=user, pw=pw, **kw):
                if err is None:
                    c = self.conn(user=user, password=pw, **kw)
                    self.assertEqual(c.query("SELECT 1")[2], [[b"1"]])
                else:
                    with self.assertRaises(Failed) as cm:
                        self.conn(user=user, password=pw, **kw)
                    self.assertEqual((cm.exception.code, cm.exception.state), (err, "28000"))
                    self.assertIn("'%s'@'localhost'" % user, cm.exception.msg)

    def test_unknown_database_in_login_is_1049(self):
        with self.assertRaises(Failed) as cm:
            self.conn(db="nosuch")
        self.assertEqual((cm.exception.code, cm.exception.state), (1049, "42000"))
        c = self.conn(db="test")
        self.assertEqual(c.query("SELECT DATABASE()")[2], [[b"test"]])

    def test_ping_statistics_init_db_and_quit(self):
        c = self.conn()
        c.command(14)
        self.assertEqual(c.read()[0], 0)
        c.command(9)
        self.assertTrue(c.read().startswith(b"Uptime: "))
        c.command(2, b"test")
        self.assertEqual(c.read()[0], 0)
        c.command(2, b"../etc")
        with self.assertRaises(Failed) as cm:
            c.check(c.read())
        self.assertEqual(cm.exception.code, 1049)
        c.command(1)
        self.assertEqual(c.s.recv(10), b"")

    def test_unix_socket(self):
        c = connect(path=self.srv.sock_path)
        self.addCleanup(c.s.close)
        self.assertEqual(c.query("SELECT 2+3")[2], [[b"5"]])


class OldSchemeTest(Base):
    @classmethod
    def server_args(cls, tmp):
        users = write(os.path.join(tmp, "users"), "carol %s\n" % hash_fields("pw"))
        rules = [{"fault": "no_second_challenge", "connection": 1},
                 {"fault": "capabilities", "value": 0x2020 | 0x8, "connection": 1},
                 {"fault": "no_second_challenge", "connection": 2},
                 {"fault": "auth_switch", "plugin": "short", "connection": 3},
                 {"fault": "auth_switch", "plugin": "norvik_native_password", "connection": 4}]
        return ("--users", users, "--script", write(os.path.join(tmp, "s.json"), json.dumps(rules)))

    def test_greeting_variants_and_switch_requests(self):
        # 1: a pre-4.1 server with the 8-byte challenge only, 2: 4.1 without the
        # second part, 3: the one-byte switch to the old answer, 4: a switch
        # to the native answer with a fresh challenge.
        for n in range(1, 5):
            with self.subTest(connection=n):
                c = self.conn(user="carol", password="pw")
                self.assertEqual(len(c.greeting["challenge"]), 8 if n <= 2 else 20)
                c.command(14)
                self.assertEqual(c.read()[0], 0)
        with self.assertRaises(Failed):
            self.conn(user="carol", password="bad")


class SqlTest(Base):
    def test_text_result_set_with_declared_types(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), "
                "price DECIMAL(10,2), born DATE, data BLOB) ENGINE=disk DEFAULT CHARSET=utf8")
        r = c.query("INSERT INTO t1 (name, price, born, data) VALUES ('it\\'s', 1.5, '2024-02-29', 0x00FF),"
                    " (NULL, 2, NULL, NULL)")
        self.assertEqual(r[:3], ("ok", 2, 2))
        kind, cols, rows, status = c.query("SELECT * FROM t1 ORDER BY id")
        self.assertEqual([x["name"] for x in cols], ["id", "name", "price", "born", "data"])
        self.assertEqual([x["type"] for x in cols], [3, 253, 246, 10, 252])
        self.assertEqual(cols[1]["length"], 60)
        self.assertEqual(cols[2]["decimals"], 2)
        self.assertEqual(cols[4]["charset"], 63)
        self.assertTrue(cols[0]["flags"] & 0x1 and cols[0]["flags"] & 0x200)
        self.assertEqual(cols[0]["table"], "t1")
        self.assertEqual(rows, [[b"1", b"it's", b"1.50", b"2024-02-29", b"\x00\xff"],
                                [b"2", None, b"2.00", None, None]])
        self.assertEqual(c.query("SELECT LAST_INSERT_ID()")[2], [[b"2"]])

    def test_expression_columns_are_named_as_written(self):
        c = self.conn()
        cols = c.query("SELECT @@tx_isolation, 0.1+0.2, 'abc', 1 AS one, NOW() IS NULL, 2 two, "
                       "t.x FROM (SELECT 1 AS x) t")[1]
        self.assertEqual([x["name"] for x in cols],
                         ["@@tx_isolation", "0.1+0.2", "abc", "one", "NOW() IS NULL", "two", "x"])

    def test_create_table_in_the_server_dialect(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t7 (id INT(11) NOT NULL AUTO_INCREMENT, kind ENUM('x','y') DEFAULT 'x', "
                "name VARCHAR(30) CHARACTER SET utf8 COLLATE utf8_bin NOT NULL COMMENT 'n', "
                "ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, PRIMARY KEY (id), "
                "KEY k1 (name), UNIQUE KEY u1 (name)) ENGINE=disk AUTO_INCREMENT=5 DEFAULT CHARSET=utf8")
        self.assertEqual(c.query("INSERT INTO t7 (name) VALUES ('a')")[2], 1)
        with self.assertRaises(Failed) as cm:
            c.query("INSERT INTO t7 (name) VALUES ('a')")
        self.assertEqual(cm.exception.code, 1062)
        kind, cols, rows, _ = c.query("SELECT id, kind, name FROM t7")
        self.assertEqual([(x["type"], x["flags"] & 0x301) for x in cols],
                         [(3, 0x201), (254, 0x100), (253, 0x1)])
        self.assertEqual(rows, [[b"1", b"x", b"a"]])

    def test_errors_map_to_server_numbers(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t2 (k INT PRIMARY KEY, v VARCHAR(5) NOT NULL)")
        c.query("INSERT INTO t2 VALUES (1, 'a')")
        cases = [("SELEC 1", 1064, "42000"), ("SELECT * FROM nosuch", 1146, "42S02"),
                 ("INSERT INTO t2 VALUES (1, 'b')", 1062, "23000"),
                 ("INSERT INTO t2 VALUES (2, NULL)", 1048, "23000"),
                 ("SELECT nocol FROM t2", 1054, "42S22"),
                 ("CREATE TABLE t2 (x INT)", 1050, "42S01"),
                 ("INSERT INTO t2 VALUES (3)", 1136, "21S01"),
                 ("SELECT @@no_such_var", 1193, "HY000"), ("USE nosuch", 1049, "42000"),
                 ("SELECT 1; SELECT 2", 1064, "42000"), ("", 1065, "42000"),
                 ("LOAD DATA INFILE '/etc/passwd' INTO TABLE t2", 1227, "42000"),
                 ("CREATE DATABASE `../x`", 1102, "42000"),
                 ("ATTACH DATABASE '/tmp/nv-x.db' AS x", 1064, "42000"),
                 ("SELECT * FROM pragma_table_info('t2')", 1227, "42000"), ("SET NAMES klingon", 1115, "42000")]
        for sql, code, state in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    c.query(sql)
                self.assertEqual((cm.exception.code, cm.exception.state), (code, state))
        self.assertEqual(c.query("SELECT v FROM t2")[2], [[b"a"]])  # still usable

    def test_literals_are_rewritten(self):
        c = self.conn()
        cases = [("SELECT 'a\\nb', 'o''k', \"dq\"", [b"a\nb", b"o'k", b"dq"]),
                 ("SELECT 0x414243, x'44'", [b"ABC", b"D"]),
                 ("SELECT 'back\\\\slash', '\\%'", [b"back\\slash", b"\\%"]),
                 ("SELECT /*!50000 7 */ + 1 FROM DUAL", [b"8"]),
                 ("SELECT IF(1, 'y', 'n'), CONCAT('a', 1, NULL), CONCAT('a', 'b')", [b"y", None, b"ab"])]
        for sql, want in cases:
            with self.subTest(sql=sql):
                self.assertEqual(c.query(sql)[2], [want])
        c.query("SET NAMES latin1")
        kind, cols, rows, _ = c.query(b"SELECT '\xe9\x81', 'caf\xe9'")
        self.assertEqual(rows, [[b"\xe9\x81", b"caf\xe9"]], "latin1 bytes round-trip")
        self.assertEqual(cols[0]["charset"], 8)
        c.query("SET character_set_results = NULL")
        self.assertEqual(c.query(b"SELECT 'caf\xe9'")[2], [["café".encode()]])
        c.query("SET NAMES utf8")
        c.query("SET sql_mode = 'NO_BACKSLASH_ESCAPES'")
        kind, cols, rows, status = c.query("SELECT 'a\\b'")
        self.assertEqual(rows, [[b"a\\b"]])
        self.assertTrue(status & 0x200)

    def test_session_statements(self):
        c = self.conn()
        for sql in ("SET NAMES utf8", "SET character_set_results = NULL", "SET SQL_AUTO_IS_NULL = 0",
                    "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED",
                    "set @@sql_select_limit=2", "set autocommit=0", "SET @_1234 = 'out'"):
            with self.subTest(sql=sql):
                self.assertEqual(c.query(sql)[0], "ok")
        self.assertEqual(c.query("SELECT @@tx_isolation, @_1234, @@autocommit, DATABASE()")[2],
                         [[b"READ-COMMITTED", b"out", b"0", None]])
        self.assertEqual(len(c.query("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3")[2]), 2)
        c.query("set @@sql_select_limit=0")
        c.query("SET @lim = 9")
        self.assertEqual(c.query("SELECT 1")[2], [])
        c.query("set @@sql_select_limit=DEFAULT")
        self.assertEqual(c.query("SELECT @lim")[2], [[b"9"]], "SET is not cut by the select limit")
        self.assertEqual(len(c.query("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3")[2]), 3)
        r = c.query("set autocommit=1")
        self.assertTrue(r[3] & 2)

    def test_transactions_are_isolated_until_commit(self):
        a, b = self.conn(db="test"), self.conn(db="test")
        a.query("CREATE TABLE t3 (x INT)")
        a.query("SET autocommit=0")
        r = a.query("INSERT INTO t3 VALUES (1)")
        self.assertTrue(r[3] & 1, "in-transaction status bit")
        self.assertEqual(b.query("SELECT COUNT(*) FROM t3")[2], [[b"0"]])
        a.query("ROLLBACK")
        a.query("INSERT INTO t3 VALUES (2)")
        a.query("COMMIT")
        self.assertEqual(b.query("SELECT x FROM t3")[2], [[b"2"]])

    def test_multiple_results(self):
        c = self.conn(flags=FLAGS | 0x10000)
        first = c.query("SELECT 1; SET @a = 5; SELECT @a")
        self.assertTrue(first[3] & 8)
        second = c.read_result()
        self.assertEqual(second[0], "ok")
        self.assertTrue(second[3] & 8)
        third = c.read_result()
        self.assertEqual(third[2], [[b"5"]])
        self.assertFalse(third[3] & 8)
        c.query("SELECT 1; SELECT * FROM nosuch; SELECT 3")
        with self.assertRaises(Failed):
            c.read_result()
        self.assertEqual(c.query("SELECT 4")[2], [[b"4"]])

    def test_databases_and_show(self):
        c = self.conn()
        c.query("CREATE DATABASE other")
        c.query("CREATE TABLE other.t4 (a INT)")
        c.query("USE other")
        names = [r[0] for r in c.query("SHOW DATABASES")[2]]
        self.assertEqual(names[:1], [b"information_schema"])
        self.assertIn(b"other", names)
        self.assertEqual(c.query("SHOW TABLES")[2], [[b"t4"]])
        self.assertEqual(c.query("SHOW COLUMNS FROM t4")[2][0][:3], [b"a", b"int", b"YES"])
        c.query("USE test")
        c.query("DROP DATABASE other")
        nodb = self.conn()
        for sql in ("CREATE TABLE t9 (a INT)", "SELECT * FROM t9"):
            with self.subTest(sql=sql):
                with self.assertRaises(Failed) as cm:
                    nodb.query(sql)
                self.assertEqual((cm.exception.code, cm.exception.state), (1046, "3D000"))
        nodb.query("CREATE TABLE test.t9 (a INT)")
        nodb.query("INSERT INTO test.t9 VALUES (1)")
        self.assertEqual(nodb.query("SELECT COUNT(*) FROM test.t9")[2], [[b"1"]])
        with self.assertRaises(Failed) as cm:
            c.query("USE other")
        self.assertEqual(cm.exception.code, 1049)

    def test_field_list(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t5 (a INT DEFAULT 7, b CHAR(3))")
        c.command(4, b"t5\0")
        fields = []
        while True:
            p = c.check(c.read())
            if p[0] == 0xFE:
                break
            fields.append(parse_field(p)["name"])
        self.assertEqual(fields, ["a", "b"])

    def test_local_infile(self):
        c = self.conn(db="test")
        c.query("CREATE TABLE t6 (a INT, b VARCHAR(10))")
        r = c.query("LOAD DATA LOCAL INFILE 'x.csv' INTO TABLE t6 FIELDS TERMINATED BY ','")
        self.assertEqual(r, ("infile", "x.csv"))
        c.write(b"1,one\n2,\\N\n")
        c.write(b"")
        r = c.read_result()
        self.assertEqual(r[1], 2)
        self.assertIn(b"Task: 2", r[4])
        self.assertEqual(c.query("SELECT * FROM t6")[2], [[b"1", b"one"], [b"2", None]])
        nolocal = self.conn(db="test", flags=FLAGS & ~0x80)
        with self.assertRaises(Failed) as cm:
            nolocal.query("LOAD DATA LOCAL INFILE 'x' INTO TABLE t6")
        self.assertEqual(cm.exception.code, 1148)

    def test_messages_beyond_one_packet(self):
        # A query of more than 0xFFFFFF bytes arrives in two packets; its
        # result row leaves in two as well.
        c = self.conn()
        n = 0xFFFFFF
        kind, cols, rows, _ = c.query(b"SELECT '" + b"q" * n + b"'")
        self.assertEqual(len(rows[0][0]), n)

    def test_compression(self):
        c = self.conn(flags=FLAGS | 0x20)
        kind, cols, rows, _ = c.query("SELECT REPEAT('z', 5000), 1")
        self.assertEqual(rows, [[b"z" * 5000, b"1"]])
        c.command(14)
        self.assertEqual(c.read()[0], 0)

    def test_kill_query_ends_a_sleep(self):
        a, b = self.conn(), self.conn()
        done = []
        t = threading.Thread(target=lambda: done.append(a.query("SELECT SLEEP(20)")))
        t.start()
        time.sleep(0.3)
        b.query("KILL /*!50000 QUERY */ %d" % a.greeting["id"])
        t.join(5)
        self.assertEqual(done[0][2], [[b"1"]])

    def test_prepared_statement_binary_rows(self):
        c = self.conn()
        c.query("SET @_77 = 42")
        c.command(22, b"SELECT @_77, ?, 'x'")
        p = c.check(c.read())
        sid, ncols, nparams = struct.unpack_from("<IHH", p, 1)
        self.assertEqual((ncols, nparams), (3, 1))
        parse_field(c.read())          # parameter
        self.assertEqual(c.read()[0], 0xFE)
        for _ in range(3):
            c.read()
        self.assertEqual(c.read()[0], 0xFE)
        c.command(23, struct.pack("<IBI", sid, 0, 1) + b"\0\1" + struct.pack("<H", 8)
                  + struct.pack("<q", -5))
        n, _ = lenenc(c.read(), 0)
        types = [parse_field(c.read())["type"] for _ in range(n)]
        self.assertEqual(c.read()[0], 0xFE)
        row = c.read()
        self.assertEqual(row[0], 0)
        self.assertEqual(row[1:2], b"\0")     # null bitmap of 3 columns
        self.assertEqual(types[:2], [8, 8])
        self.assertEqual(struct.unpack_from("<qq", row, 2), (42, -5))
        self.assertEqual(row[18:], b"\x01x")
        self.assertEqual(c.read()[0], 0xFE)


class TlsTest(Base):
    @classmethod
    def server_args(cls, tmp):
        cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "1", "-subj", "/CN=localhost"],
                       check=True, capture_output=True)
        cls.cert = cert
        return ("--tls-cert", cert, "--tls-key", key)

    def test_tls_upgrade(self):
        ctx = ssl.create_default_context(cafile=self.cert)
        c = self.conn(tls_ctx=ctx)
        self.assertTrue(c.greeting["caps"] & 0x800)
        self.assertIsInstance(c.s, ssl.SSLSocket)
        self.assertEqual(c.query("SELECT 'secure'")[2], [[b"secure"]])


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
                 {"fault": "close_after", "match": "SELECT 'few'", "packets": 2}]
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


class BenchTest(Base):
    def test_bench_rows_and_rate(self):
        c = self.conn()
        kind, cols, rows, _ = c.query("SELECT * FROM nvbench_narrow LIMIT 300")
        self.assertEqual([x["type"] for x in cols], [3, 8, 5, 253, 10])
        self.assertEqual(len(rows), 300)
        self.assertEqual(rows[0][0], b"1")
        self.assertTrue(8 <= len(rows[1][3]) <= 32)
        self.assertEqual(rows[256][0], b"1", "the 256-row block repeats")
        kind, cols, rows, _ = c.query("SELECT * FROM nvbench_wide LIMIT 3")
        self.assertEqual(len(cols), 10)
        self.assertTrue(all(100 <= len(v) <= 200 for v in rows[2]))
        # Raw rate: read the bytes of a wide result without parsing rows.
        c.command(3, b"SELECT * FROM nvbench_wide LIMIT 40000")
        t0 = time.time()
        total = 0
        c.s.settimeout(30)
        buf = bytearray(1 << 20)
        while True:
            n = c.s.recv_into(buf)
            total += n
            if n == 0 or buf[max(0, n - 9):n].startswith(b"\x05\x00\x00") and total > 40000 * 1000:
                break
        rate = total / (time.time() - t0) / 1e6
        self.assertGreater(total, 40000 * 1000)
        self.assertGreater(rate, 100, "%.0f MB/s" % rate)


if __name__ == "__main__":
    unittest.main()
