"""A raw-socket client for the tests of the stand-in server, and the harness
that starts a server per test class.

The client here is written for these tests only (raw sockets, a few dozen
lines per message kind) so that it shares no code with the server or with
the project's C++ client.
"""

import hashlib
import os
import shutil
import socket
import struct
import subprocess
import tempfile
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
        self.frame_starts = []  # (frame number, number of the packet it starts with)
        self.warnings = None    # warning count of the last OK or final EOF

    def recv(self, n):
        buf = bytearray(n)
        view = memoryview(buf)
        got = 0
        while got < n:
            k = self.s.recv_into(view[got:])
            if not k:
                raise EOFError("closed")
            got += k
        return bytes(buf)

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
                data = zlib.decompress(body) if ulen else body
                if not self.pending and len(data) >= 4:
                    self.frame_starts.append((h[3], data[3]))
                self.pending += data
            n = int.from_bytes(self.pending[:3], "little")
            p, self.pending = self.pending[4:4 + n], self.pending[4 + n:]
            return p
        h = self.recv(4)
        if h[3] != self.seq:
            raise AssertionError("sequence %d, expected %d" % (h[3], self.seq))
        self.seq = (h[3] + 1) & 0xFF
        return self.recv(int.from_bytes(h[:3], "little"))

    def write(self, payload):
        """One message: packets of at most 0xFFFFFF bytes, with compression
        in frames of at most 0xFFFFFF bytes of that stream."""
        stream = []
        for pos in range(0, len(payload) + 1, 0xFFFFFF):
            piece = payload[pos:pos + 0xFFFFFF]
            stream.append(len(piece).to_bytes(3, "little") + bytes([self.seq]) + piece)
            self.seq = (self.seq + 1) & 0xFF
        data = b"".join(stream)
        if self.compress:
            frames = []
            for pos in range(0, len(data), 0xFFFFFF):
                chunk = data[pos:pos + 0xFFFFFF]
                z = zlib.compress(chunk)
                frames.append(len(z).to_bytes(3, "little") + bytes([self.cseq])
                              + len(chunk).to_bytes(3, "little") + z)
                self.cseq = (self.cseq + 1) & 0xFF
            data = b"".join(frames)
        self.s.sendall(data)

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
            status, self.warnings = struct.unpack_from("<HH", p, pos)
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
                self.warnings, status = struct.unpack_from("<HH", p, 1)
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


def prepare(c, sql):
    """STMT_PREPARE: (statement id, column descriptions, parameter count)."""
    c.command(22, sql.encode() if isinstance(sql, str) else sql)
    p = c.check(c.read())
    sid, ncols, nparams = struct.unpack_from("<IHH", p, 1)
    for _ in range(nparams):
        c.read()
    if nparams:
        assert c.read()[0] == 0xFE
    cols = [parse_field(c.read()) for _ in range(ncols)]
    if ncols:
        assert c.read()[0] == 0xFE
    return sid, cols, nparams


def execute(c, sid, params=()):
    """STMT_EXECUTE with (type code, value bytes or None) parameters:
    ("ok", affected rows) or ("rows", descriptions, binary row payloads)."""
    block = b""
    if params:
        bitmap = bytearray((len(params) + 7) // 8)
        for k, (_, v) in enumerate(params):
            if v is None:
                bitmap[k // 8] |= 1 << (k % 8)
        block = bytes(bitmap) + b"\1" + b"".join(struct.pack("<H", t) for t, _ in params) \
            + b"".join(v for _, v in params if v is not None)
    c.command(23, struct.pack("<IBI", sid, 0, 1) + block)
    p = c.check(c.read())
    if p[0] == 0:
        return ("ok", lenenc(p, 1)[0])
    n, _ = lenenc(p, 0)
    cols = [parse_field(c.read()) for _ in range(n)]
    assert c.read()[0] == 0xFE
    rows = []
    while True:
        p = c.read()
        if p[0] == 0xFE and len(p) < 9:
            return ("rows", cols, rows)
        rows.append(p)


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
        vals.append(p[pos:pos + n].decode("utf-8", "replace"))
        pos += n
    pos += 1
    cs, length, typ, flags, dec = struct.unpack_from("<HIBHB", p, pos)
    return {"db": vals[1], "table": vals[2], "org_table": vals[3], "name": vals[4],
            "org_name": vals[5], "charset": cs, "length": length, "type": typ, "flags": flags,
            "decimals": dec}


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
            tls_ctx=None, old=False, charset=33):
    if path:
        s = socket.socket(socket.AF_UNIX)
        s.connect(path)
    else:
        s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(30)
    c = Client(s)
    try:
        g = parse_greeting(c.read())
    except BaseException:
        s.close()
        raise
    c.greeting = g
    c.switched_to = None
    if db:
        flags |= 0x8
    flags &= g["caps"] | ~0xA20
    if tls_ctx is not None:
        flags |= 0x800
        c.write(struct.pack("<IIB", flags, 1 << 24, charset) + b"\0" * 23)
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
        c.write(struct.pack("<IIB", flags, 1 << 24, charset) + b"\0" * 23 + user.encode() + b"\0\0")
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
    c.write(struct.pack("<IIB", flags, 1 << 24, charset) + b"\0" * 23 + body)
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
            c.switched_to = plugin
            if plugin == "dravon_old_password":
                c.write(old_answer(data[:8], password))
            elif plugin == "norvik_native_password":
                c.write(native_answer(data[:20], password))
            else:  # a plugin that sends the password itself
                c.write(password.encode() + b"\0")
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

    @classmethod
    def connect_class(cls, **kw):
        """A connection for class set-up; the caller closes it."""
        return connect(cls.srv.port, **kw)

    def conn(self, **kw):
        c = connect(self.srv.port, **kw)
        self.addCleanup(c.s.close)
        return c


def wait_for(condition, timeout=10.0):
    """Polls a condition until it holds; fails the test after the timeout."""
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("condition not reached in %.0f s" % timeout)
        time.sleep(0.005)


def hash_fields(password):
    out = subprocess.run([PYTHON, SERVER, "--hash-password", password], check=True,
                         capture_output=True, text=True).stdout
    return out.strip()
