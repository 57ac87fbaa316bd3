#!/usr/bin/python3
"""Stand-in Norvik server for the client and driver tests.

Speaks the server's side of the wire protocol (greeting, login with the
native and the old password answers, the authentication switch, the TLS
upgrade, compressed framing, the text and the binary result protocols,
LOCAL INFILE) and runs the SQL on SQLite, one file per database under the
data directory.  It is written against the protocol, not against our
client, so that a mistake in the client cannot hide behind the same
mistake here.

Runs under Debian's /usr/bin/python3 with python3-apsw: apsw exposes the
declared column types that the column descriptions are built from.

What it does not do: stored procedures, server-side cursors, the
information schema, real privileges (only login checks), replication and
every statement the tests have not needed yet.
"""

import argparse
import codecs
import datetime
import hashlib
import json
import os
import re
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import zlib

import apsw

# --------------------------------------------------------------------------
# Constants of the protocol

PROTOCOL_VERSION = 10
DEFAULT_VERSION = "8.3.0-nvserver"
MAX_PAYLOAD = 0xFFFFFF

CLIENT_LONG_PASSWORD = 0x1
CLIENT_FOUND_ROWS = 0x2
CLIENT_LONG_FLAG = 0x4
CLIENT_CONNECT_WITH_DB = 0x8
CLIENT_NO_SCHEMA = 0x10
CLIENT_COMPRESS = 0x20
CLIENT_ODBC = 0x40
CLIENT_LOCAL_FILES = 0x80
CLIENT_IGNORE_SPACE = 0x100
CLIENT_PROTOCOL_41 = 0x200
CLIENT_INTERACTIVE = 0x400
CLIENT_SSL = 0x800
CLIENT_TRANSACTIONS = 0x2000
CLIENT_SECURE_CONNECTION = 0x8000
CLIENT_MULTI_STATEMENTS = 0x10000

DEFAULT_CAPABILITIES = (CLIENT_LONG_PASSWORD | CLIENT_FOUND_ROWS | CLIENT_LONG_FLAG
                        | CLIENT_CONNECT_WITH_DB | CLIENT_NO_SCHEMA | CLIENT_COMPRESS
                        | CLIENT_ODBC | CLIENT_LOCAL_FILES | CLIENT_IGNORE_SPACE
                        | CLIENT_PROTOCOL_41 | CLIENT_INTERACTIVE | CLIENT_TRANSACTIONS
                        | CLIENT_SECURE_CONNECTION)

STATUS_IN_TRANS = 0x1
STATUS_AUTOCOMMIT = 0x2
STATUS_MORE_RESULTS = 0x8
STATUS_NO_BACKSLASH_ESCAPES = 0x200

COM_QUIT, COM_INIT_DB, COM_QUERY, COM_FIELD_LIST = 1, 2, 3, 4
COM_REFRESH, COM_SHUTDOWN, COM_STATISTICS, COM_PROCESS_INFO = 7, 8, 9, 10
COM_PROCESS_KILL, COM_DEBUG, COM_PING, COM_CHANGE_USER = 12, 13, 14, 17
COM_STMT_PREPARE, COM_STMT_EXECUTE, COM_STMT_SEND_LONG_DATA = 22, 23, 24
COM_STMT_CLOSE, COM_STMT_RESET, COM_SET_OPTION, COM_STMT_FETCH = 25, 26, 27, 28

NATIVE_PLUGIN = "norvik_native_password"
OLD_PLUGIN = "dravon_old_password"

# Column type codes.
T_DECIMAL, T_TINY, T_SHORT, T_LONG, T_FLOAT, T_DOUBLE, T_NULL = 0, 1, 2, 3, 4, 5, 6
T_TIMESTAMP, T_LONGLONG, T_INT24, T_DATE, T_TIME, T_DATETIME = 7, 8, 9, 10, 11, 12
T_YEAR, T_VARCHAR, T_BIT, T_NEWDECIMAL = 13, 15, 16, 246
T_ENUM, T_SET, T_TINY_BLOB, T_MEDIUM_BLOB, T_LONG_BLOB, T_BLOB = 247, 248, 249, 250, 251, 252
T_VAR_STRING, T_STRING = 253, 254

F_NOT_NULL, F_PRI_KEY, F_UNIQUE_KEY, F_BLOB, F_UNSIGNED = 0x1, 0x2, 0x4, 0x10, 0x20
F_ZEROFILL, F_BINARY, F_ENUM, F_AUTO_INCREMENT, F_TIMESTAMP, F_SET = 0x40, 0x80, 0x100, 0x200, 0x400, 0x800

BINARY_CHARSET = 63

# The server's latin1 is cp1252 with the bytes that cp1252 leaves undefined
# taken as the code points of the same value, so every byte round-trips.
def _latin1_encode(text, errors="strict"):
    try:
        return text.encode("cp1252"), len(text)
    except UnicodeEncodeError:
        out = bytearray()
        for ch in text:
            try:
                out += ch.encode("cp1252")
            except UnicodeEncodeError:
                out.append(ord(ch) if ord(ch) < 256 else 0x3F)
        return bytes(out), len(text)


def _latin1_decode(data, errors="strict"):
    data = bytes(data)
    return data.decode("cp1252", "nv_latin1_undefined"), len(data)


codecs.register_error("nv_latin1_undefined",
                      lambda e: (e.object[e.start:e.end].decode("latin-1"), e.end))
codecs.register(lambda name: codecs.CodecInfo(_latin1_encode, _latin1_decode, name="nv_latin1")
                if name == "nv_latin1" else None)

# Character sets the server can talk in: name -> (default collation number,
# Python codec, bytes per character at most).
CHARSETS = {
    "utf8": (33, "utf-8", 3), "utf8mb3": (33, "utf-8", 3), "utf8mb4": (45, "utf-8", 4),
    "latin1": (8, "nv_latin1", 1), "ascii": (11, "ascii", 1), "binary": (63, "latin-1", 1),
    "latin2": (9, "iso8859-2", 1), "cp1250": (26, "cp1250", 1), "cp1251": (51, "cp1251", 1),
    "cp1256": (57, "cp1256", 1), "cp1257": (59, "cp1257", 1), "cp850": (4, "cp850", 1),
    "cp852": (40, "cp852", 1), "cp866": (36, "cp866", 1), "koi8r": (7, "koi8-r", 1),
    "koi8u": (22, "koi8-u", 1), "greek": (25, "iso8859-7", 1), "hebrew": (16, "iso8859-8", 1),
    "latin5": (30, "iso8859-9", 1), "latin7": (41, "iso8859-13", 1), "macroman": (39, "mac-roman", 1),
    "ucs2": (35, "utf-16-be", 2), "utf16": (54, "utf-16-be", 4), "utf16le": (56, "utf-16-le", 4),
    "utf32": (60, "utf-32-be", 4), "sjis": (13, "shift_jis", 2), "cp932": (95, "cp932", 2),
    "ujis": (12, "euc_jp", 3), "eucjpms": (97, "euc_jp", 3), "euckr": (19, "euc_kr", 2),
    "gb2312": (24, "gb2312", 2), "gbk": (28, "gbk", 2), "gb18030": (248, "gb18030", 4),
    "big5": (1, "big5", 2), "tis620": (18, "tis-620", 1),
}
CHARSET_BY_NUMBER = {v[0]: k for k, v in CHARSETS.items() if k not in ("utf8mb3",)}

# Start values of the old password hash; the client's must be the same.
OLD_HASH_NR, OLD_HASH_NR2, OLD_HASH_ADD = 1345345333, 0x12345671, 7
# The runtime's two-seed generator.
RND_MAX, RND_MUL, RND_ADD = 0x3FFFFFFF, 3, 33

BENCH_TABLES = ("nvbench_narrow", "nvbench_wide")
NAME_RE = re.compile(r"^[A-Za-z0-9_$]{1,64}$")


class ServerError(Exception):
    """An error the client receives as an error packet."""

    def __init__(self, code, sqlstate, message):
        super().__init__(message)
        self.code, self.sqlstate, self.message = code, sqlstate, message


class ConnectionClosed(Exception):
    pass


# --------------------------------------------------------------------------
# Passwords

def sha1(data):
    return hashlib.sha1(data).digest()


def native_hash(password):
    """The stored form of a native password: '*' and SHA1(SHA1(password)) in hex."""
    return "*" + sha1(sha1(password.encode())).hex().upper()


def old_hash_pair(data):
    nr, nr2, add = OLD_HASH_NR, OLD_HASH_NR2, OLD_HASH_ADD
    for b in data:
        if b in (0x20, 0x09):
            continue
        nr ^= (((nr & 63) + add) * b + (nr << 8)) & 0xFFFFFFFF
        nr &= 0xFFFFFFFF
        nr2 = (nr2 + (((nr2 << 8) & 0xFFFFFFFF) ^ nr)) & 0xFFFFFFFF
        add = (add + b) & 0xFFFFFFFF
    return nr & 0x7FFFFFFF, nr2 & 0x7FFFFFFF


def old_hash(password):
    return "%08x%08x" % old_hash_pair(password.encode())


class Rnd:
    def __init__(self, a, b):
        self.seed1, self.seed2 = a % RND_MAX, b % RND_MAX

    def next(self):
        self.seed1 = (self.seed1 * RND_MUL + self.seed2) % RND_MAX
        self.seed2 = (self.seed1 + self.seed2 + RND_ADD) % RND_MAX
        return self.seed1 / float(RND_MAX)


def old_answer(challenge8, pair):
    """The 8-byte old answer that a client with this password hash sends."""
    m = old_hash_pair(challenge8)
    rnd = Rnd(pair[0] ^ m[0], pair[1] ^ m[1])
    chars = [int(rnd.next() * 31) + 64 for _ in range(8)]
    extra = int(rnd.next() * 31)
    return bytes(c ^ extra for c in chars)


def check_native(answer, challenge, stored):
    if len(answer) != 20:
        return False
    key = sha1(challenge + stored)
    stage1 = bytes(a ^ k for a, k in zip(answer, key))
    return sha1(stage1) == stored


class User:
    def __init__(self, name, native=None, old=None):
        self.name = name
        self.native = bytes.fromhex(native[1:]) if native else None  # SHA1(SHA1(pw))
        self.old = (int(old[:8], 16), int(old[8:16], 16)) if old else None
        self.empty = native is None and old is None


def load_users(path):
    """Users file: one user a line, "name [native=*HEX40] [old=HEX16]"; '#' starts a
    comment.  Only password hashes are kept, never the passwords."""
    if path is None:
        return {"root": User("root")}
    users = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            opts = dict(p.split("=", 1) for p in parts[1:])
            native, old = opts.get("native"), opts.get("old")
            if native and not re.fullmatch(r"\*[0-9A-Fa-f]{40}", native):
                raise ValueError("bad native hash for %s" % parts[0])
            if old and not re.fullmatch(r"[0-9A-Fa-f]{16}", old):
                raise ValueError("bad old hash for %s" % parts[0])
            users[parts[0]] = User(parts[0], native, old)
    return users


# --------------------------------------------------------------------------
# Scripted faults

class Script:
    """Faults read from a JSON list of rules.  Each rule has "fault" and,
    optionally, "connection" (only the n-th connection, 1-based), "match" (a
    regular expression searched in statement texts, case-insensitive) and
    "count" (only the n-th matching statement of a connection).

    Faults: greeting-time ones ("short_greeting" with "length",
    "no_second_challenge", "capabilities" with "value", "protocol" with
    "value", "stall_greeting" with "seconds"), "auth_switch" with "plugin"
    (a plugin name, or "short" for the one-byte request), and
    statement-time ones ("error" with "code", "sqlstate", "message";
    "bad_sequence"; "truncate" with "keep"; "close"; "stall" with
    "seconds").  "close_after" with "packets" closes the connection after the
    server has sent that many packets.  "bad_sequence", "truncate" and
    "close_after" without "match" act on the greeting."""

    def __init__(self, rules):
        self.rules = rules

    @staticmethod
    def load(path):
        if path is None:
            return Script([])
        with open(path, encoding="utf-8") as f:
            rules = json.load(f)
        if not isinstance(rules, list):
            raise ValueError("script must be a list of rules")
        return Script(rules)

    def for_connection(self, conn_no):
        return [r for r in self.rules if r.get("connection", conn_no) == conn_no]


# --------------------------------------------------------------------------
# Packet layer

class PacketLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        if path is None:
            self.out = None
        elif path == "-":
            self.out = sys.stderr
        else:
            self.out = open(path, "a", encoding="utf-8", buffering=1)

    def write(self, conn_id, direction, seq, payload):
        if self.out is None:
            return
        head = payload[:48]
        text = "".join(chr(b) if 32 <= b < 127 else "." for b in head)
        line = "%.6f c%d %s seq=%d len=%d %s |%s|%s\n" % (
            time.time(), conn_id, direction, seq, len(payload), head.hex(), text,
            "..." if len(payload) > 48 else "")
        with self.lock:
            self.out.write(line)
            self.out.flush()

    def note(self, conn_id, text):
        if self.out is None:
            return
        with self.lock:
            self.out.write("%.6f c%d -- %s\n" % (time.time(), conn_id, text))
            self.out.flush()


class Wire:
    """Packets of one connection, plain or in compressed frames."""

    def __init__(self, sock, conn_id, log):
        self.sock = sock
        self.conn_id = conn_id
        self.log = log
        self.seq = 0
        self.cseq = 0
        self.compress = False
        self.rbuf = bytearray()       # uncompressed bytes not yet parsed
        self.out = []                 # queued packets (bytes with headers)
        self.seq_skew = 0             # fault: added to the next packet's number
        self.truncate_keep = None     # fault: cut the next packet and close
        self.packets_left = None      # fault: close after this many packets

    # -- reading
    def _recv_exact(self, n):
        chunks = []
        while n > 0:
            try:
                data = self.sock.recv(min(n, 1 << 20))
            except (OSError, ValueError):
                data = b""
            if not data:
                raise ConnectionClosed()
            chunks.append(data)
            n -= len(data)
        return b"".join(chunks)

    def _read_frame(self):
        head = self._recv_exact(7)
        length = head[0] | head[1] << 8 | head[2] << 16
        fseq = head[3]
        ulen = head[4] | head[5] << 8 | head[6] << 16
        if fseq != self.cseq:
            self.log.note(self.conn_id, "frame sequence %d, expected %d" % (fseq, self.cseq))
            raise ConnectionClosed()
        self.cseq = (fseq + 1) & 0xFF
        data = self._recv_exact(length)
        if ulen:
            data = zlib.decompress(data)
            if len(data) != ulen:
                raise ConnectionClosed()
        self.rbuf += data

    def _read_one(self):
        if not self.compress:
            head = self._recv_exact(4)
            length = head[0] | head[1] << 8 | head[2] << 16
            if head[3] != self.seq:
                self.log.note(self.conn_id, "packet sequence %d, expected %d" % (head[3], self.seq))
                raise ConnectionClosed()
            payload = self._recv_exact(length)
            self.log.write(self.conn_id, "C>S", head[3], payload)
            self.seq = (head[3] + 1) & 0xFF
            return payload
        while len(self.rbuf) < 4:
            self._read_frame()
        length = self.rbuf[0] | self.rbuf[1] << 8 | self.rbuf[2] << 16
        while len(self.rbuf) < 4 + length:
            self._read_frame()
        seq = self.rbuf[3]
        payload = bytes(self.rbuf[4:4 + length])
        del self.rbuf[:4 + length]
        self.log.write(self.conn_id, "C>S", seq, payload)
        self.seq = (seq + 1) & 0xFF
        return payload

    def read(self):
        """One logical message."""
        parts = [self._read_one()]
        while len(parts[-1]) == MAX_PAYLOAD:
            parts.append(self._read_one())
        return b"".join(parts)

    def start_command(self):
        self.seq = 0
        self.cseq = 0

    # -- writing
    def write(self, payload):
        """Queues one logical message, split into packets of at most 0xFFFFFF."""
        pos = 0
        while True:
            piece = payload[pos:pos + MAX_PAYLOAD]
            self._queue(piece)
            pos += len(piece)
            if len(piece) < MAX_PAYLOAD:
                break

    def _queue(self, piece):
        seq = (self.seq + self.seq_skew) & 0xFF
        self.seq_skew = 0
        self.log.write(self.conn_id, "S>C", seq, piece)
        header = struct.pack("<I", len(piece))[:3] + bytes([seq])
        self.seq = (self.seq + 1) & 0xFF
        if self.truncate_keep is not None:
            keep = self.truncate_keep
            self.out.append(header + piece[:keep])
            self.flush()
            raise ConnectionClosed()
        self.out.append(header + piece)
        if self.packets_left is not None:
            self.packets_left -= 1
            if self.packets_left <= 0:
                self.flush()
                self.log.note(self.conn_id, "closing after scripted packet count")
                raise ConnectionClosed()

    def write_raw(self, data):
        """Bytes that already hold packet headers (the bench rows)."""
        self.out.append(data)

    def flush(self):
        if not self.out:
            return
        data = b"".join(self.out)
        self.out = []
        if self.compress:
            frames = []
            for pos in range(0, len(data), MAX_PAYLOAD):
                chunk = data[pos:pos + MAX_PAYLOAD]
                ulen = 0
                if len(chunk) >= 50:
                    packed = zlib.compress(chunk)
                    if len(packed) < len(chunk):
                        chunk, ulen = packed, len(chunk)
                frames.append(struct.pack("<I", len(chunk))[:3] + bytes([self.cseq])
                              + struct.pack("<I", ulen)[:3] + chunk)
                self.cseq = (self.cseq + 1) & 0xFF
            data = b"".join(frames)
            self.seq = self.cseq
        try:
            self.sock.sendall(data)
        except (OSError, ValueError):
            raise ConnectionClosed()


def lenenc_int(n):
    if n < 251:
        return bytes([n])
    if n < 1 << 16:
        return b"\xfc" + struct.pack("<H", n)
    if n < 1 << 24:
        return b"\xfd" + struct.pack("<I", n)[:3]
    return b"\xfe" + struct.pack("<Q", n)


def lenenc_str(b):
    return lenenc_int(len(b)) + b


def read_lenenc(buf, pos):
    first = buf[pos]
    if first < 251:
        return first, pos + 1
    if first == 251:
        return None, pos + 1
    if first == 252:
        return struct.unpack_from("<H", buf, pos + 1)[0], pos + 3
    if first == 253:
        return buf[pos + 1] | buf[pos + 2] << 8 | buf[pos + 3] << 16, pos + 4
    return struct.unpack_from("<Q", buf, pos + 1)[0], pos + 9


def cstring(buf, pos):
    end = buf.find(b"\0", pos)
    if end < 0:
        return bytes(buf[pos:]), len(buf)
    return bytes(buf[pos:end]), end + 1


# --------------------------------------------------------------------------
# Result sets

class Column:
    def __init__(self, name, type_=T_VAR_STRING, length=0, flags=0, decimals=0,
                 charset=33, table="", org_table="", db="", org_name=None, default=None):
        self.name, self.type, self.length, self.flags = name, type_, length, flags
        self.decimals, self.charset, self.table = decimals, charset, table
        self.org_table, self.db = org_table, db
        self.org_name = name if org_name is None else org_name
        self.default = default

    def is_binary(self):
        return self.charset == BINARY_CHARSET


class Result:
    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows


class Ok:
    def __init__(self, affected=0, insert_id=0, info=b""):
        self.affected, self.insert_id, self.info = affected, insert_id, info


def text_column(name, length=64):
    return Column(name, T_VAR_STRING, length * 3)


def int_column(name):
    return Column(name, T_LONGLONG, 21, F_BINARY, charset=BINARY_CHARSET)


def format_double(v):
    if v != v or v in (float("inf"), float("-inf")):
        return repr(v)
    if v.is_integer() and abs(v) < 1e15:
        return str(int(v))
    text = repr(v)
    if "e" in text:
        mant, exp = text.split("e")
        sign = "-" if exp.startswith("-") else ""
        text = "%se%s%s" % (mant, sign, exp.lstrip("+-").lstrip("0") or "0")
    return text


TYPE_WORDS = {
    "TINYINT": (T_TINY, 4), "BOOL": (T_TINY, 1), "BOOLEAN": (T_TINY, 1),
    "SMALLINT": (T_SHORT, 6), "MEDIUMINT": (T_INT24, 9), "INT": (T_LONG, 11),
    "INTEGER": (T_LONG, 11), "BIGINT": (T_LONGLONG, 20), "FLOAT": (T_FLOAT, 12),
    "DOUBLE": (T_DOUBLE, 22), "REAL": (T_DOUBLE, 22), "DECIMAL": (T_NEWDECIMAL, 10),
    "NUMERIC": (T_NEWDECIMAL, 10), "DEC": (T_NEWDECIMAL, 10), "DATE": (T_DATE, 10),
    "TIME": (T_TIME, 10), "DATETIME": (T_DATETIME, 19), "TIMESTAMP": (T_TIMESTAMP, 19),
    "YEAR": (T_YEAR, 4), "CHAR": (T_STRING, 1), "VARCHAR": (T_VAR_STRING, 255),
    "BINARY": (T_STRING, 1), "VARBINARY": (T_VAR_STRING, 255), "TINYTEXT": (T_BLOB, 255),
    "TEXT": (T_BLOB, 65535), "MEDIUMTEXT": (T_BLOB, 16777215), "LONGTEXT": (T_BLOB, 4294967295),
    "TINYBLOB": (T_BLOB, 255), "BLOB": (T_BLOB, 65535), "MEDIUMBLOB": (T_BLOB, 16777215),
    "LONGBLOB": (T_BLOB, 4294967295), "BIT": (T_BIT, 1), "ENUM": (T_STRING, 1),
    "SET": (T_STRING, 1), "NVARCHAR": (T_VAR_STRING, 255), "NCHAR": (T_STRING, 1),
}


def column_from_decl(name, decl, charset_no, maxlen):
    """A column description from a declared SQLite type (the server's own type
    text as it was written in CREATE TABLE)."""
    words = re.findall(r"[A-Za-z_]+", decl.upper())
    if not words or words[0] not in TYPE_WORDS:
        return None
    base = words[0]
    type_, length = TYPE_WORDS[base]
    args = [int(a) for a in re.findall(r"\d+", decl)]
    flags = 0
    decimals = 0
    if "UNSIGNED" in words:
        flags |= F_UNSIGNED
    if "ZEROFILL" in words:
        flags |= F_ZEROFILL | F_UNSIGNED
    cs = charset_no
    if base in ("TINYINT", "BOOL", "BOOLEAN", "SMALLINT", "MEDIUMINT", "INT", "INTEGER", "BIGINT"):
        if args and base not in ("BOOL", "BOOLEAN"):
            length = args[0]
        elif flags & F_UNSIGNED:
            length -= 1
        cs, flags = BINARY_CHARSET, flags | F_BINARY
    elif base in ("FLOAT", "DOUBLE", "REAL"):
        cs, flags = BINARY_CHARSET, flags | F_BINARY
        decimals = 31
        if len(args) >= 2:
            length, decimals = args[0], args[1]
    elif base in ("DECIMAL", "NUMERIC", "DEC"):
        prec = args[0] if args else 10
        decimals = args[1] if len(args) > 1 else 0
        length = prec + (1 if decimals else 0) + (0 if flags & F_UNSIGNED else 1)
        cs, flags = BINARY_CHARSET, flags | F_BINARY
    elif type_ in (T_DATE, T_TIME, T_DATETIME, T_TIMESTAMP, T_YEAR):
        cs, flags = BINARY_CHARSET, flags | F_BINARY
        if type_ == T_TIMESTAMP:
            flags |= F_TIMESTAMP
        if args and type_ != T_YEAR and args[0]:
            length += args[0] + 1
            decimals = args[0]
    elif base == "BIT":
        length = args[0] if args else 1
        cs, flags = BINARY_CHARSET, flags | F_UNSIGNED
    elif base in ("BINARY", "VARBINARY", "TINYBLOB", "BLOB", "MEDIUMBLOB", "LONGBLOB"):
        if args:
            length = args[0]
        cs, flags = BINARY_CHARSET, flags | F_BINARY
        if type_ == T_BLOB:
            flags |= F_BLOB
    else:  # character types
        if args and base in ("CHAR", "VARCHAR", "NCHAR", "NVARCHAR"):
            length = args[0]
        if base == "ENUM":
            flags |= F_ENUM
        if base == "SET":
            flags |= F_SET
        if type_ == T_BLOB:
            flags |= F_BLOB
            length = min(length, 4294967295)
        else:
            length *= maxlen
        if "BINARY" in words[1:]:
            flags |= F_BINARY
    return Column(name, type_, length, flags, decimals, cs)


def column_from_values(name, values, charset_no, maxlen):
    kinds = {type(v) for v in values if v is not None}
    if not kinds:
        return Column(name, T_NULL, 0, F_BINARY, charset=BINARY_CHARSET)
    if kinds == {int}:
        width = max(len(str(v)) for v in values if v is not None)
        return Column(name, T_LONGLONG, max(width, 1), F_BINARY, charset=BINARY_CHARSET)
    if kinds <= {int, float}:
        return Column(name, T_DOUBLE, 23, F_BINARY, 31, BINARY_CHARSET)
    if kinds == {bytes}:
        width = max(len(v) for v in values if v is not None)
        return Column(name, T_VAR_STRING, width, F_BINARY, charset=BINARY_CHARSET)
    width = max(len(v if isinstance(v, str) else str(v)) for v in values if v is not None)
    return Column(name, T_VAR_STRING, width * maxlen, 0, 31 if float in kinds else 0, charset_no)


# --------------------------------------------------------------------------
# SQL text: tokens and rewriting for SQLite

TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<vcomment>/\*!\d*)
  | (?P<vend>\*/)
  | (?P<comment>/\*.*?\*/|\#[^\n]*|--(?:[ \t][^\n]*)?(?=\n|$))
  | (?P<hexlit>0x[0-9A-Fa-f]+\b|[xX]'[0-9A-Fa-f]*')
  | (?P<bitlit>[bB]'[01]*')
  | (?P<num>(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)
  | (?P<sysvar>@@(?:(?:session|global|local)\.)?[A-Za-z0-9_$.]+)
  | (?P<var>@[A-Za-z0-9_$.]+|@`[^`]*`)
  | (?P<ident>`(?:[^`]|``)*`)
  | (?P<word>[A-Za-z_$][A-Za-z0-9_$]*)
  | (?P<param>\?)
  | (?P<semi>;)
  | (?P<op><=>|<>|!=|<=|>=|\|\||&&|:=|<<|>>|.)
""", re.X | re.S)


class Token:
    __slots__ = ("kind", "text", "value", "src", "start", "end")

    def __init__(self, kind, text, value=None, src=None, start=0, end=0):
        self.kind, self.text, self.value = kind, text, value
        self.src, self.start, self.end = src, start, end

    def upper(self):
        return self.text.upper() if self.kind == "word" else None

    def __repr__(self):
        return "Token(%s,%r)" % (self.kind, self.text)


ESCAPES = {"0": "\0", "'": "'", '"': '"', "b": "\b", "n": "\n", "r": "\r",
           "t": "\t", "Z": "\x1a", "\\": "\\", "%": "\\%", "_": "\\_"}


def _read_string(sql, pos, quote, backslash):
    out = []
    i = pos + 1
    n = len(sql)
    while i < n:
        c = sql[i]
        if c == "\\" and backslash and i + 1 < n:
            nxt = sql[i + 1]
            out.append(ESCAPES.get(nxt, nxt))
            i += 2
        elif c == quote:
            if i + 1 < n and sql[i + 1] == quote:
                out.append(quote)
                i += 2
            else:
                return "".join(out), i + 1
        else:
            out.append(c)
            i += 1
    raise ServerError(1064, "42000", syntax_message(sql[pos:]))


def syntax_message(near):
    return ("You have an error in your SQL syntax; check the manual that corresponds "
            "to your Norvik server version for the right syntax to use near '%s' at line 1"
            % near[:80])


def tokenize(sql, backslash=True, ansi_quotes=False):
    tokens = []
    pos = 0
    n = len(sql)
    in_vcomment = 0
    while pos < n:
        c = sql[pos]
        if c == "'" or (c == '"' and not ansi_quotes):
            value, end = _read_string(sql, pos, c, backslash)
            tokens.append(Token("str", sql[pos:end], value, sql, pos, end))
            pos = end
            continue
        if c == '"' and ansi_quotes:
            value, end = _read_string(sql, pos, c, False)
            tokens.append(Token("ident", "`" + value.replace("`", "``") + "`", None, sql, pos, end))
            pos = end
            continue
        m = TOKEN_RE.match(sql, pos)
        kind = m.lastgroup
        text = m.group()
        pos = m.end()
        if kind == "vcomment":
            in_vcomment += 1
            continue
        if kind == "vend":
            if in_vcomment:
                in_vcomment -= 1
                continue
            kind = "op"
        if kind == "comment":
            continue
        if kind == "op" and text == "/" and sql.startswith("/*", pos - 1):
            raise ServerError(1064, "42000", syntax_message(sql[pos - 1:]))
        if kind == "ws":
            continue
        tokens.append(Token(kind, text, None, sql, m.start(), pos))
    return tokens


SELECT_LIST_END = {"FROM", "INTO", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION",
                   "WINDOW", "FOR", "LOCK", "PROCEDURE", "EXCEPT", "INTERSECT"}


def original_text(item):
    a, b = item[0], item[-1]
    if a.src is not None and a.src is b.src:
        return a.src[a.start:b.end]
    return " ".join(t.text for t in item)


def name_select_list(toks):
    """Gives every expression of a top-level select list the name the server
    gives it: the expression as written (a string literal: its value).  SQLite
    would name it after our rewritten text instead."""
    if not toks or toks[0].upper() != "SELECT":
        return toks
    i = 1
    while i < len(toks) and toks[i].upper() in ("DISTINCT", "ALL", "DISTINCTROW", "SQL_CALC_FOUND_ROWS",
                                                 "SQL_NO_CACHE", "SQL_CACHE", "HIGH_PRIORITY",
                                                 "STRAIGHT_JOIN"):
        i += 1
    out = toks[:i]
    items, cur, depth = [], [], 0
    while i < len(toks):
        t = toks[i]
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        if depth == 0 and (t.upper() in SELECT_LIST_END):
            break
        if depth == 0 and t.text == ",":
            items.append(cur)
            cur = []
        else:
            cur.append(t)
        i += 1
    if cur:
        items.append(cur)
    for n, item in enumerate(items):
        if n:
            out.append(Token("op", ","))
        out += item
        if not named_already(item):
            name = item[0].value if len(item) == 1 and item[0].kind == "str" else original_text(item)
            out += [Token("word", "AS"), Token("ident", "`" + name.replace("`", "``") + "`")]
    return out + toks[i:]


def named_already(item):
    if len(item) >= 2 and item[-2].upper() == "AS":
        return True
    last = item[-1]
    if item[-1].text == "*":
        return True
    # a column reference, maybe qualified: SQLite names it as the server does
    if all(t.kind in ("word", "ident") if k % 2 == 0 else t.text == "." for k, t in enumerate(item)) \
            and len(item) % 2 == 1 and (len(item) > 1 or last.kind == "ident" or
                                        last.upper() not in ("NULL", "TRUE", "FALSE", "CURRENT_USER",
                                                             "CURRENT_DATE", "CURRENT_TIME",
                                                             "CURRENT_TIMESTAMP")):
        return True
    # "expr alias"
    if len(item) < 2 or last.kind not in ("word", "ident", "str") or last.upper() in NOT_ALIAS:
        return False
    before = item[-2]
    return before.upper() not in OPERATOR_WORDS and (
        before.kind in ("word", "ident", "num", "str", "hexlit") or before.text == ")")


NOT_ALIAS = {"NULL", "TRUE", "FALSE", "END", "UNKNOWN"}
OPERATOR_WORDS = {"IS", "NOT", "AND", "OR", "LIKE", "IN", "BETWEEN", "THEN", "ELSE", "WHEN",
                  "CASE", "XOR", "DIV", "MOD", "REGEXP", "RLIKE", "ESCAPE", "BINARY", "DISTINCT",
                  "INTERVAL", "COLLATE", "SELECT"}


def split_statements(tokens):
    stmts, cur = [], []
    for t in tokens:
        if t.kind == "semi":
            if cur:
                stmts.append(cur)
            cur = []
        else:
            cur.append(t)
    if cur:
        stmts.append(cur)
    return stmts


def sqlite_string(value):
    if "\0" in value:
        return "CAST(X'%s' AS TEXT)" % value.encode("utf-8").hex()
    return "'" + value.replace("'", "''") + "'"


# Function names that SQLite would read as keywords or lacks under the name.
FUNC_RENAMES = {"IF": "nv_if", "LEFT": "nv_left", "RIGHT": "nv_right", "DATABASE": "nv_database",
                "SCHEMA": "nv_database", "USER": "nv_user", "CURRENT_USER": "nv_user",
                "SESSION_USER": "nv_user", "SYSTEM_USER": "nv_user", "VERSION": "nv_version",
                "NOW": "nv_now", "SYSDATE": "nv_now", "CURDATE": "nv_curdate",
                "CURTIME": "nv_curtime", "CONNECTION_ID": "nv_connection_id",
                "LAST_INSERT_ID": "nv_last_insert_id", "CONCAT": "nv_concat",
                "CONCAT_WS": "nv_concat_ws", "SLEEP": "nv_sleep", "UCASE": "upper",
                "LCASE": "lower", "CHAR_LENGTH": "length", "CHARACTER_LENGTH": "length",
                "UNIX_TIMESTAMP": "nv_unix_timestamp", "REPEAT": "nv_repeat",
                "SPACE": "nv_space", "LOCATE": "nv_locate", "FOUND_ROWS": "nv_found_rows",
                "ROW_COUNT": "nv_row_count", "LENGTH": "nv_octet_length",
                "OCTET_LENGTH": "nv_octet_length", "IFNULL": "ifnull"}


def render(tokens, strip_dual=True):
    """SQLite text for a statement of the server's dialect."""
    out = []
    i = 0
    n = len(tokens)
    while i < n:
        t = tokens[i]
        k = t.kind
        if k == "str":
            out.append(sqlite_string(t.value))
        elif k == "hexlit":
            digits = t.text[2:] if t.text.startswith(("0x", "0X")) else t.text[2:-1]
            if len(digits) % 2:
                digits = "0" + digits
            out.append("X'%s'" % digits)
        elif k == "bitlit":
            out.append(str(int(t.text[2:-1] or "0", 2)))
        elif k == "var":
            name = t.text[1:].strip("`").lower()
            out.append("nv_var(%s)" % sqlite_string(name))
        elif k == "sysvar":
            name = re.sub(r"^@@((session|global|local)\.)?", "", t.text, flags=re.I).lower()
            out.append("nv_sysvar(%s)" % sqlite_string(name))
        elif k == "word":
            up = t.text.upper()
            nxt = tokens[i + 1] if i + 1 < n else None
            if (up in FUNC_RENAMES and nxt is not None and nxt.text == "("):
                out.append(FUNC_RENAMES[up])
            elif up == "CURRENT_USER" and (nxt is None or nxt.text != "("):
                out.append("nv_user()")
            elif (strip_dual and up == "FROM" and nxt is not None and nxt.upper() == "DUAL"):
                i += 2
                continue
            elif up in ("SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE", "SQL_CACHE", "HIGH_PRIORITY",
                        "STRAIGHT_JOIN", "SQL_SMALL_RESULT", "SQL_BIG_RESULT",
                        "SQL_BUFFER_RESULT", "LOW_PRIORITY", "DELAYED"):
                pass
            elif up == "FOR" and nxt is not None and nxt.upper() == "UPDATE":
                i += 2
                continue
            elif up == "LOCK" and nxt is not None and nxt.upper() == "IN":
                i += 4  # LOCK IN SHARE MODE
                continue
            elif up == "XOR":
                out.append("<>")  # only right for truth values, enough for tests
            elif up == "DIV":
                out.append("/")
            elif up == "REGEXP" or up == "RLIKE":
                out.append("REGEXP")
            else:
                out.append(t.text)
        elif k == "op" and t.text == "&&":
            out.append("AND")
        else:
            out.append(t.text)
        i += 1
    return " ".join(out)


def words(tokens, count):
    return [t.upper() or t.text for t in tokens[:count]]


def unquote_name(t):
    if t.kind == "ident":
        return t.text[1:-1].replace("``", "`")
    if t.kind == "str":
        return t.value
    return t.text


def like_to_regex(pattern):
    out, i = [], 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\" and i + 1 < len(pattern):
            out.append(re.escape(pattern[i + 1]))
            i += 2
            continue
        out.append(".*" if c == "%" else "." if c == "_" else re.escape(c))
        i += 1
    return re.compile("^" + "".join(out) + "$", re.S | re.I)


# --------------------------------------------------------------------------
# The server

class Server:
    def __init__(self, args):
        self.args = args
        self.datadir = os.path.abspath(args.datadir)
        os.makedirs(self.datadir, exist_ok=True)
        if not os.path.exists(self.db_path("test")):
            apsw.Connection(self.db_path("test")).close()
        self.users = load_users(args.users)
        self.script = Script.load(args.script)
        self.log = PacketLog(args.log)
        self.version = args.version
        self.tls = None
        if args.tls_cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(args.tls_cert, args.tls_key)
            self.tls = ctx
        self.lock = threading.Lock()
        self.sessions = {}
        self.next_id = 1
        self.conn_count = 0
        self.started = time.time()
        self.questions = 0
        self.stopping = False
        self.listeners = []
        self.bench_cache = {}
        self.global_vars = {}

    def db_path(self, name):
        return os.path.join(self.datadir, name + ".sqlite")

    def databases(self):
        names = [f[:-7] for f in os.listdir(self.datadir) if f.endswith(".sqlite")]
        return sorted(n for n in names if NAME_RE.match(n))

    def listen(self):
        if self.args.port is not None:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", self.args.port))
            s.listen(64)
            self.listeners.append(s)
            self.port = s.getsockname()[1]
        else:
            self.port = 0
        if self.args.socket:
            if os.path.exists(self.args.socket):
                os.unlink(self.args.socket)
            u = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            u.bind(self.args.socket)
            u.listen(64)
            self.listeners.append(u)

    def serve(self):
        print("READY %d" % self.port, flush=True)
        while not self.stopping:
            try:
                ready, _, _ = select.select(self.listeners, [], [], 0.2)
            except (OSError, ValueError):
                break
            for s in ready:
                try:
                    sock, _ = s.accept()
                except OSError:
                    continue
                if sock.family == socket.AF_INET:
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                with self.lock:
                    conn_id = self.next_id
                    self.next_id += 1
                    self.conn_count += 1
                    conn_no = self.conn_count
                sess = Session(self, sock, conn_id, conn_no)
                threading.Thread(target=sess.run, daemon=True).start()
        for s in self.listeners:
            s.close()
        if self.args.socket and os.path.exists(self.args.socket):
            os.unlink(self.args.socket)


WRITE_ACTIONS = {apsw.SQLITE_CREATE_TABLE, apsw.SQLITE_CREATE_INDEX, apsw.SQLITE_CREATE_VIEW,
                 apsw.SQLITE_CREATE_TRIGGER, apsw.SQLITE_CREATE_TEMP_TABLE, apsw.SQLITE_INSERT,
                 apsw.SQLITE_UPDATE, apsw.SQLITE_DELETE, apsw.SQLITE_DROP_TABLE,
                 apsw.SQLITE_ALTER_TABLE, apsw.SQLITE_DROP_INDEX, apsw.SQLITE_DROP_VIEW}


class Session:
    def __init__(self, server, sock, conn_id, conn_no):
        self.server = server
        self.sock = sock
        self.id = conn_id
        self.wire = Wire(sock, conn_id, server.log)
        self.rules = server.script.for_connection(conn_no)
        self.match_counts = {}
        self.user = None
        self.db = None
        self.db_conn = None
        self.attached = set()
        self.client_flags = 0
        self.caps = DEFAULT_CAPABILITIES | (CLIENT_SSL if server.tls else 0)
        self.multi = False
        self.command = "Connect"
        self.kill_event = threading.Event()
        self.sleeping = False
        self.closed = False
        self.stmts = {}
        self.next_stmt = 1
        self.reset_session()

    # -- session state
    def reset_session(self):
        self.vars = {}
        self.charset_client = "utf8"
        self.charset_results = "utf8"
        self.collation = "utf8_general_ci"
        self.autocommit = True
        self.isolation = "REPEATABLE-READ"
        self.select_limit = None
        self.sql_mode = ""
        self.auto_is_null = 1
        self.last_insert_id = 0
        self.row_count = 0
        self.sysvars = {}

    @property
    def p41(self):
        return bool(self.client_flags & CLIENT_PROTOCOL_41)

    def status(self):
        s = 0
        if self.autocommit:
            s |= STATUS_AUTOCOMMIT
        if self.db_conn is not None and not self.db_conn.getautocommit():
            s |= STATUS_IN_TRANS
        if "NO_BACKSLASH_ESCAPES" in self.sql_mode.upper():
            s |= STATUS_NO_BACKSLASH_ESCAPES
        return s

    def codec(self, name):
        return CHARSETS[name][1]

    def result_charset(self):
        name = self.charset_results or "utf8"
        return CHARSETS[name][0], CHARSETS[name][2], CHARSETS[name][1]

    # -- packets
    def send_ok(self, ok=None, more=False):
        ok = ok or Ok()
        status = self.status() | (STATUS_MORE_RESULTS if more else 0)
        p = b"\0" + lenenc_int(ok.affected) + lenenc_int(ok.insert_id)
        if self.p41:
            p += struct.pack("<HH", status, 0)
        elif self.caps & CLIENT_TRANSACTIONS:
            p += struct.pack("<H", status)
        if ok.info:
            p += lenenc_str(ok.info)
        self.wire.write(p)

    def send_error(self, code, sqlstate, message):
        p = b"\xff" + struct.pack("<H", code)
        if self.p41:
            p += b"#" + sqlstate.encode()[:5]
        p += message.encode("utf-8", "replace")[:511]
        self.wire.write(p)

    def send_eof(self, more=False):
        if self.p41:
            status = self.status() | (STATUS_MORE_RESULTS if more else 0)
            self.wire.write(b"\xfe" + struct.pack("<HH", 0, status))
        else:
            self.wire.write(b"\xfe")

    def field_packet(self, col, with_default=False):
        enc = lambda s: s.encode("utf-8")
        if self.p41:
            p = (lenenc_str(b"def") + lenenc_str(enc(col.db)) + lenenc_str(enc(col.table))
                 + lenenc_str(enc(col.org_table)) + lenenc_str(enc(col.name))
                 + lenenc_str(enc(col.org_name))
                 + b"\x0c" + struct.pack("<HIBHB", col.charset, min(col.length, 0xFFFFFFFF),
                                         col.type, col.flags & 0xFFFF, col.decimals) + b"\0\0")
        else:
            p = (lenenc_str(enc(col.table)) + lenenc_str(enc(col.name))
                 + lenenc_str(struct.pack("<I", min(col.length, 0xFFFFFF))[:3])
                 + lenenc_str(bytes([col.type]))
                 + lenenc_str(struct.pack("<HB", col.flags & 0xFFFF, col.decimals)))
        if with_default:
            p += b"\xfb" if col.default is None else lenenc_str(enc(str(col.default)))
        return p

    def encode_value(self, v, col, codec):
        if v is None:
            return None
        if isinstance(v, bytes):
            return v
        if isinstance(v, float):
            if col.type in (T_NEWDECIMAL, T_DECIMAL) or (col.type in (T_FLOAT, T_DOUBLE) and col.decimals < 31):
                return ("%.*f" % (col.decimals, v)).encode()
            return format_double(v).encode()
        if isinstance(v, int):
            if col.type == T_BIT:
                return v.to_bytes(max((col.length + 7) // 8, 1), "big", signed=False)
            if col.flags & F_ZEROFILL and col.length:
                return str(v).zfill(col.length).encode()
            if col.type in (T_NEWDECIMAL, T_DECIMAL) and col.decimals:
                return ("%d.%s" % (v, "0" * col.decimals)).encode()
            return str(v).encode()
        return str(v).encode(codec, "replace")

    def send_result(self, res, more=False):
        _, _, codec = self.result_charset()
        self.wire.write(lenenc_int(len(res.columns)))
        for col in res.columns:
            self.wire.write(self.field_packet(col))
        self.send_eof()
        for row in res.rows:
            parts = []
            for v, col in zip(row, res.columns):
                b = self.encode_value(v, col, codec)
                parts.append(b"\xfb" if b is None else lenenc_str(b))
            self.wire.write(b"".join(parts))
            if len(self.wire.out) >= 256:
                self.wire.flush()
        self.send_eof(more)

    # -- faults
    def faults(self, when, text=None):
        hits = []
        for idx, r in enumerate(self.rules):
            f = r.get("fault")
            if when == "statement":
                if "match" not in r or f in ("short_greeting", "no_second_challenge",
                                             "capabilities", "protocol", "stall_greeting",
                                             "auth_switch"):
                    continue
                if not re.search(r["match"], text, re.I):
                    continue
                self.match_counts[idx] = self.match_counts.get(idx, 0) + 1
                if "count" in r and r["count"] != self.match_counts[idx]:
                    continue
                hits.append(r)
            elif when == "greeting" and f in ("short_greeting", "no_second_challenge",
                                               "capabilities", "protocol", "stall_greeting",
                                               "close_after", "bad_sequence", "truncate") \
                    and "match" not in r:
                hits.append(r)
            elif when == "auth" and f == "auth_switch":
                hits.append(r)
        return hits

    def apply_statement_faults(self, text):
        """Applies the faults of a statement; returns an error to send instead, if any."""
        for r in self.faults("statement", text):
            f = r["fault"]
            if f == "error":
                return ServerError(r.get("code", 1105), r.get("sqlstate", "HY000"),
                                   r.get("message", "Scripted error"))
            if f == "bad_sequence":
                self.wire.seq_skew = r.get("skew", 1)
            elif f == "truncate":
                self.wire.truncate_keep = r.get("keep", 1)
            elif f == "close":
                raise ConnectionClosed()
            elif f == "close_after":
                self.wire.packets_left = r.get("packets", 1)
            elif f == "stall":
                self.kill_event.wait(r.get("seconds", 1))
        return None

    # -- connection life
    def run(self):
        srv = self.server
        with srv.lock:
            srv.sessions[self.id] = self
        try:
            if self.handshake():
                self.command_loop()
        except ConnectionClosed:
            pass
        except Exception as e:  # keep the server alive whatever a client sends
            srv.log.note(self.id, "internal error: %r" % (e,))
        finally:
            with srv.lock:
                srv.sessions.pop(self.id, None)
            self.close()

    def close(self):
        if self.closed:
            return
        self.closed = True
        try:
            self.sock.close()
        except OSError:
            pass
        if self.db_conn is not None:
            try:
                self.db_conn.close()
            except apsw.Error:
                pass

    def kill(self, query_only):
        self.kill_event.set()
        if query_only:
            if self.db_conn is not None and not self.sleeping:
                self.db_conn.interrupt()
        else:
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def random_challenge(self):
        return bytes(33 + b % 94 for b in os.urandom(20))

    def handshake(self):
        srv = self.server
        caps = self.caps
        protocol = PROTOCOL_VERSION
        second_part = True
        short = None
        for r in self.faults("greeting"):
            f = r["fault"]
            if f == "short_greeting":
                short = r.get("length", 10)
            elif f == "no_second_challenge":
                second_part = False
            elif f == "capabilities":
                caps = r["value"]
            elif f == "protocol":
                protocol = r["value"]
            elif f == "stall_greeting":
                time.sleep(r.get("seconds", 1))
            elif f == "close_after":
                self.wire.packets_left = r.get("packets", 1)
            elif f == "bad_sequence":
                self.wire.seq_skew = r.get("skew", 1)
            elif f == "truncate":
                self.wire.truncate_keep = r.get("keep", 1)
        if not second_part:
            caps &= ~CLIENT_SECURE_CONNECTION
        self.caps = caps
        self.challenge = self.random_challenge()
        p = (bytes([protocol]) + srv.version.encode() + b"\0" + struct.pack("<I", self.id)
             + self.challenge[:8] + b"\0" + struct.pack("<H", caps & 0xFFFF)
             + bytes([33]) + struct.pack("<H", STATUS_AUTOCOMMIT))
        if second_part:
            p += struct.pack("<H", (CLIENT_MULTI_STATEMENTS | 0x20000) >> 16) + bytes([21])
            p += b"\0" * 10 + self.challenge[8:] + b"\0"
        if short is not None:
            p = p[:short]
        self.wire.write(p)
        self.wire.flush()
        if short is not None:
            return False

        pkt = self.wire.read()
        flags = struct.unpack_from("<H", pkt, 0)[0] if len(pkt) >= 2 else 0
        is_41 = bool(flags & CLIENT_PROTOCOL_41) and len(pkt) >= 4
        tls_len = 32 if is_41 else 5
        if flags & CLIENT_SSL and len(pkt) == tls_len:
            if srv.tls is None or not (caps & CLIENT_SSL):
                return False
            try:
                self.sock = srv.tls.wrap_socket(self.sock, server_side=True)
            except (ssl.SSLError, OSError) as e:
                srv.log.note(self.id, "TLS handshake failed: %s" % e)
                return False
            self.wire.sock = self.sock
            srv.log.note(self.id, "TLS on")
            pkt = self.wire.read()
        return self.login(pkt)

    def login(self, pkt):
        srv = self.server
        flags = struct.unpack_from("<H", pkt, 0)[0]
        if flags & CLIENT_PROTOCOL_41:
            flags = struct.unpack_from("<I", pkt, 0)[0]
            self.charset_no = pkt[8]
            pos = 32
        else:
            self.charset_no = 33
            pos = 5
        self.client_flags = flags & (self.caps | 0xFFFF0000)
        if not (self.caps & CLIENT_PROTOCOL_41):
            self.client_flags &= ~CLIENT_PROTOCOL_41
        name_b, pos = cstring(pkt, pos)
        if self.caps & CLIENT_SECURE_CONNECTION:
            n = pkt[pos] if pos < len(pkt) else 0
            answer = bytes(pkt[pos + 1:pos + 1 + n])
            pos += 1 + n
        else:
            answer, pos = cstring(pkt, pos)
        db = None
        if flags & CLIENT_CONNECT_WITH_DB and self.caps & CLIENT_CONNECT_WITH_DB and pos < len(pkt):
            db_b, pos = cstring(pkt, pos)
            db = db_b.decode("utf-8", "replace") or None
        name = name_b.decode("utf-8", "replace")
        cs = CHARSET_BY_NUMBER.get(self.charset_no)
        if cs:
            self.charset_client = self.charset_results = cs
        self.multi = bool(self.client_flags & CLIENT_MULTI_STATEMENTS)

        user = srv.users.get(name)
        ok = self.authenticate(user, answer, flags)
        if not ok:
            self.send_error(1045, "28000", "Access denied for user '%s'@'localhost' (using password: %s)"
                            % (name, "YES" if ok is False and self.used_password else "NO"))
            self.wire.flush()
            return False
        self.user = name
        try:
            self.open_db(db)
        except ServerError as e:
            self.send_error(e.code, e.sqlstate, e.message)
            self.wire.flush()
            return False
        self.send_ok()
        self.wire.flush()
        if self.client_flags & CLIENT_COMPRESS:
            self.wire.compress = True
            srv.log.note(self.id, "compression on")
        self.command = "Sleep"
        return True

    def authenticate(self, user, answer, flags):
        """Checks the first answer and runs any switch request.  Returns True,
        False (a wrong answer) or None (no answer was given at all)."""
        self.used_password = bool(answer) and answer != b"\0"
        challenge = self.challenge
        switch = None
        for r in self.faults("auth"):
            switch = r.get("plugin", OLD_PLUGIN)
        if not (self.caps & CLIENT_SECURE_CONNECTION) and (self.caps & CLIENT_PROTOCOL_41) \
                and (flags & CLIENT_PROTOCOL_41) and not answer:
            # A greeting without the second challenge part: the client's native
            # answer waits for a challenge of its own.
            challenge = self.random_challenge()
            self.wire.write(b"\x01" + challenge + b"\0")
            self.wire.flush()
            answer = self.wire.read()
            self.used_password = bool(answer)
            kind = "native"
        elif len(answer) == 20:
            kind = "native"
        else:
            kind = "old"
            answer = answer.rstrip(b"\0")
        if user is not None and kind == "native" and user.native is None and user.old is not None:
            switch = switch or OLD_PLUGIN
        if switch is not None:
            if switch == "short":
                self.wire.write(b"\xfe")
                kind = "old"
            elif switch == OLD_PLUGIN:
                self.wire.write(b"\xfe" + OLD_PLUGIN.encode() + b"\0" + challenge + b"\0")
                kind = "old"
            else:
                challenge = self.random_challenge()
                self.wire.write(b"\xfe" + switch.encode() + b"\0" + challenge + b"\0")
                kind = "native"
            self.wire.flush()
            answer = self.wire.read()
            if kind == "old":
                answer = answer.rstrip(b"\0")
            self.used_password = bool(answer)
        if user is None:
            return False
        if user.empty:
            return not answer
        if not answer:
            return None
        if kind == "native":
            return user.native is not None and check_native(answer, challenge, user.native)
        return user.old is not None and answer == old_answer(challenge[:8], user.old)

    # -- databases
    def open_db(self, db):
        srv = self.server
        if db is not None:
            if not NAME_RE.match(db) or not os.path.exists(srv.db_path(db)):
                raise ServerError(1049, "42000", "Unknown database '%s'" % db)
        if self.db_conn is not None:
            try:
                self.db_conn.close()
            except apsw.Error:
                pass
        path = srv.db_path(db) if db else ":memory:"
        conn = apsw.Connection(path)
        conn.setbusytimeout(5000)
        self.db_conn = conn
        self.db = db
        self.attached = set()
        self.internal = 0
        conn.setauthorizer(self.authorize)
        self.attach_all()
        self.register_functions(conn)

    def authorize(self, action, *rest):
        # Statement texts come from the client: they must not open, create or
        # detach files of their own choosing, nor reach SQLite's pragmas.
        # Only the server's own statements may.
        if action in (apsw.SQLITE_ATTACH, apsw.SQLITE_DETACH, apsw.SQLITE_PRAGMA) \
                and not self.internal:
            return apsw.SQLITE_DENY
        # Without a current database the main database is a scratch one in
        # memory: writing there would silently lose data the server keeps.
        if self.db is None and action in WRITE_ACTIONS and len(rest) >= 3 \
                and rest[2] in ("main", "temp") and not self.internal:
            return apsw.SQLITE_DENY
        return apsw.SQLITE_OK

    def attach_all(self):
        for name in self.server.databases():
            if name != self.db and name not in self.attached and len(self.attached) < 9:
                try:
                    with self.trusted():
                        self.db_conn.cursor().execute("ATTACH DATABASE ? AS %s" % name,
                                                      (self.server.db_path(name),))
                    self.attached.add(name)
                except apsw.Error:
                    pass

    class _Trusted:
        def __init__(self, sess):
            self.sess = sess

        def __enter__(self):
            self.sess.internal += 1

        def __exit__(self, *exc):
            self.sess.internal -= 1

    def trusted(self):
        return Session._Trusted(self)

    def register_functions(self, c):
        s = self

        def concat(*a):
            if any(x is None for x in a):
                return None
            return "".join(x.decode("latin-1") if isinstance(x, bytes) else
                           format_double(x) if isinstance(x, float) else str(x) for x in a)

        def concat_ws(sep, *a):
            if sep is None:
                return None
            return str(sep).join(str(x) for x in a if x is not None)

        def sleep(n):
            s.sleeping = True
            try:
                return 1 if s.kill_event.wait(float(n or 0)) else 0
            finally:
                s.sleeping = False

        def octet_length(v):
            if v is None:
                return None
            if isinstance(v, bytes):
                return len(v)
            return len(str(v).encode(s.codec(s.charset_results or "utf8"), "replace"))

        def locate(sub, text, start=1):
            if sub is None or text is None:
                return None
            return str(text).find(str(sub), max(int(start) - 1, 0)) + 1

        fns = {
            "nv_var": (lambda n: s.vars.get(n), 1),
            "nv_sysvar": (lambda n: s.get_sysvar(n), 1),
            "nv_if": (lambda c_, a, b: a if c_ else b, 3),
            "nv_left": (lambda t, n: None if t is None or n is None else str(t)[:max(int(n), 0)], 2),
            "nv_right": (lambda t, n: None if t is None or n is None else
                         (str(t)[-int(n):] if int(n) > 0 else ""), 2),
            "nv_database": (lambda: s.db, 0),
            "nv_user": (lambda: "%s@localhost" % s.user, 0),
            "nv_version": (lambda: s.server.version, 0),
            "nv_now": (lambda *a: datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S"), -1),
            "nv_curdate": (lambda: datetime.date.today().isoformat(), 0),
            "nv_curtime": (lambda *a: datetime.datetime.now().strftime("%H:%M:%S"), -1),
            "nv_connection_id": (lambda: s.id, 0),
            "nv_last_insert_id": (lambda *a: s.set_last_id(a[0]) if a else s.last_insert_id, -1),
            "nv_concat": (concat, -1),
            "nv_concat_ws": (concat_ws, -1),
            "nv_sleep": (sleep, 1),
            "nv_unix_timestamp": (lambda *a: int(time.time()), -1),
            "nv_repeat": (lambda t, n: None if t is None else str(t) * max(int(n), 0), 2),
            "nv_space": (lambda n: " " * max(int(n), 0), 1),
            "nv_locate": (locate, -1),
            "nv_found_rows": (lambda: s.row_count, 0),
            "nv_row_count": (lambda: s.row_count, 0),
            "nv_octet_length": (octet_length, 1),
        }
        for name, (fn, nargs) in fns.items():
            c.createscalarfunction(name, fn, nargs)
        c.createscalarfunction("regexp", lambda p, t: None if p is None or t is None else
                               1 if re.search(str(p), str(t), re.I) else 0, 2)

    def set_last_id(self, v):
        self.last_insert_id = int(v)
        return self.last_insert_id

    # -- system variables
    def sysvar_table(self):
        srv = self.server
        return {
            "autocommit": 1 if self.autocommit else 0,
            "tx_isolation": self.isolation, "transaction_isolation": self.isolation,
            "sql_select_limit": self.select_limit if self.select_limit is not None else 18446744073709551615,
            "version": srv.version, "version_comment": "Norvik test server",
            "character_set_client": self.charset_client,
            "character_set_connection": self.charset_client,
            "character_set_results": self.charset_results,
            "character_set_server": "utf8", "character_set_database": "utf8",
            "character_set_system": "utf8",
            "collation_connection": self.collation, "collation_server": "utf8_general_ci",
            "collation_database": "utf8_general_ci",
            "sql_mode": self.sql_mode, "sql_auto_is_null": self.auto_is_null,
            "max_allowed_packet": 1073741824, "net_buffer_length": 16384,
            "auto_increment_increment": 1, "auto_increment_offset": 1,
            "lower_case_table_names": 0, "time_zone": "SYSTEM", "system_time_zone": "UTC",
            "wait_timeout": 28800, "interactive_timeout": 28800, "net_write_timeout": 60,
            "net_read_timeout": 30, "tx_read_only": 0, "transaction_read_only": 0,
            "identity": self.last_insert_id, "last_insert_id": self.last_insert_id,
            "warning_count": 0, "error_count": 0, "hostname": "localhost",
            "port": srv.port, "socket": srv.args.socket or "", "have_ssl": "YES" if srv.tls else "DISABLED",
            "lock_wait_timeout": 31536000,
            "query_cache_size": 0, "query_cache_type": "OFF", "license": "GPL",
            "default_storage_engine": "disk", "storage_engine": "disk",
            "big_tables": 0, "sql_safe_updates": 0, "unique_checks": 1, "foreign_key_checks": 1,
            "names": self.charset_client,
        }

    def get_sysvar(self, name):
        if name in self.sysvars:
            return self.sysvars[name]
        table = self.sysvar_table()
        if name not in table:
            raise ServerError(1193, "HY000", "Unknown system variable '%s'" % name)
        return table[name]

    # -- command loop
    def command_loop(self):
        while True:
            self.wire.start_command()
            pkt = self.wire.read()
            if not pkt:
                raise ConnectionClosed()
            cmd, arg = pkt[0], pkt[1:]
            self.kill_event.clear()
            with self.server.lock:
                self.server.questions += 1
            if cmd == COM_QUIT:
                return
            self.command = "Query"
            try:
                self.dispatch(cmd, arg)
            except ServerError as e:
                self.send_error(e.code, e.sqlstate, e.message)
            self.command = "Sleep"
            self.wire.flush()

    def dispatch(self, cmd, arg):
        if cmd == COM_QUERY:
            self.query(arg)
        elif cmd == COM_PING:
            self.send_ok()
        elif cmd == COM_INIT_DB:
            name = arg.decode(self.codec(self.charset_client), "replace")
            self.use_db(name)
            self.send_ok()
        elif cmd == COM_FIELD_LIST:
            self.field_list(arg)
        elif cmd == COM_STATISTICS:
            srv = self.server
            text = ("Uptime: %d  Threads: %d  Questions: %d  Slow queries: 0  Opens: 0  "
                    "Flush tables: 1  Open tables: 0  Queries per second avg: 0.000"
                    % (int(time.time() - srv.started) + 1, len(srv.sessions), srv.questions))
            self.wire.write(text.encode())
        elif cmd == COM_PROCESS_INFO:
            self.send_result(self.processlist())
        elif cmd == COM_PROCESS_KILL:
            target = struct.unpack_from("<I", arg, 0)[0] if len(arg) >= 4 else 0
            self.kill_thread(target, False)
            self.send_ok()
        elif cmd in (COM_REFRESH,):
            self.send_ok()
        elif cmd == COM_DEBUG:
            self.send_eof()
        elif cmd == COM_SHUTDOWN:
            raise ServerError(1227, "42000", "Access denied; you need (at least one of) the "
                              "SHUTDOWN privilege(s) for this operation")
        elif cmd == COM_SET_OPTION:
            opt = struct.unpack_from("<H", arg, 0)[0] if len(arg) >= 2 else 99
            if opt not in (0, 1):
                raise ServerError(1047, "08S01", "Unknown command")
            self.multi = opt == 0
            self.send_eof()
        elif cmd == COM_CHANGE_USER:
            self.change_user(arg)
        elif cmd == COM_STMT_PREPARE:
            self.stmt_prepare(arg)
        elif cmd == COM_STMT_EXECUTE:
            self.stmt_execute(arg)
        elif cmd == COM_STMT_SEND_LONG_DATA:
            self.stmt_long_data(arg)
        elif cmd == COM_STMT_CLOSE:
            if len(arg) >= 4:
                self.stmts.pop(struct.unpack_from("<I", arg, 0)[0], None)
        elif cmd == COM_STMT_RESET:
            st = self.get_stmt(arg)
            st["long"] = {}
            self.send_ok()
        else:
            raise ServerError(1047, "08S01", "Unknown command")

    def kill_thread(self, target, query_only):
        srv = self.server
        with srv.lock:
            victim = srv.sessions.get(target)
        if victim is None:
            raise ServerError(1094, "HY000", "Unknown thread id: %d" % target)
        # Only the same account may stop a connection (root may stop any).
        if victim.user != self.user and self.user != "root":
            raise ServerError(1095, "HY000", "You are not owner of thread %d" % target)
        victim.kill(query_only)

    def processlist(self):
        cols = [int_column("Id"), text_column("User", 16), text_column("Host", 64),
                text_column("db", 64), text_column("Command", 16), int_column("Time"),
                text_column("State", 30), text_column("Info", 100)]
        with self.server.lock:
            sess = sorted(self.server.sessions.values(), key=lambda s: s.id)
        rows = [(s.id, s.user, "localhost", s.db, s.command, 0, "", None) for s in sess]
        return Result(cols, rows)

    def change_user(self, arg):
        name_b, pos = cstring(arg, 0)
        if self.caps & CLIENT_SECURE_CONNECTION:
            n = arg[pos] if pos < len(arg) else 0
            answer = bytes(arg[pos + 1:pos + 1 + n])
            pos += 1 + n
        else:
            answer, pos = cstring(arg, pos)
        db_b, pos = cstring(arg, pos)
        name = name_b.decode("utf-8", "replace")
        if self.db_conn is not None and not self.db_conn.getautocommit():
            self.db_conn.cursor().execute("ROLLBACK")
        self.reset_session()
        user = self.server.users.get(name)
        if not self.authenticate(user, answer, self.client_flags):
            self.wire.write(b"\xff" + struct.pack("<H", 1045) + (b"#28000" if self.p41 else b"")
                            + ("Access denied for user '%s'@'localhost' (using password: %s)"
                               % (name, "YES" if self.used_password else "NO")).encode())
            self.wire.flush()
            raise ConnectionClosed()
        self.user = name
        self.open_db(db_b.decode("utf-8", "replace") or None)
        self.stmts = {}
        self.send_ok()

    def use_db(self, name):
        if not NAME_RE.match(name) or not os.path.exists(self.server.db_path(name)):
            raise ServerError(1049, "42000", "Unknown database '%s'" % name)
        if self.db_conn is not None and not self.db_conn.getautocommit():
            self.db_conn.cursor().execute("COMMIT")
        self.open_db(name)

    def field_list(self, arg):
        table_b, pos = cstring(arg, 0)
        wild = arg[pos:].split(b"\0", 1)[0].decode("utf-8", "replace")
        table = table_b.decode("utf-8", "replace")
        cols = self.table_columns(None, table)
        rx = like_to_regex(wild) if wild else None
        for col in cols:
            if rx is None or rx.match(col.name):
                self.wire.write(self.field_packet(col, with_default=True))
        self.send_eof()

    # -- tables and columns
    def table_info(self, schema, table):
        if not NAME_RE.match(table) or (schema and not NAME_RE.match(schema)):
            return None
        prefix = (schema + ".") if schema and schema != self.db else ""
        cur = self.db_conn.cursor()
        with self.trusted():
            rows = list(cur.execute("PRAGMA %stable_info(%s)" % (prefix, table)))
        if not rows:
            return None
        sql_rows = list(self.db_conn.cursor().execute(
            "SELECT sql FROM %ssqlite_master WHERE type='table' AND name=?" % prefix, (table,)))
        create = (sql_rows[0][0] or "") if sql_rows else ""
        return rows, create

    def table_columns(self, schema, table):
        info = self.table_info(schema, table)
        if info is None:
            raise ServerError(1146, "42S02", "Table '%s.%s' doesn't exist" % (schema or self.db, table))
        rows, create = info
        cs_no, maxlen, _ = self.result_charset()
        pk_count = sum(1 for r in rows if r[5])
        cols = []
        for cid, name, decl, notnull, default, pk in rows:
            col = column_from_decl(name, decl or "", cs_no, maxlen) or \
                Column(name, T_BLOB, 65535, F_BLOB, charset=cs_no)
            if notnull or pk:
                col.flags |= F_NOT_NULL
            if pk:
                col.flags |= F_PRI_KEY
                if pk_count == 1 and (decl or "").upper() == "INTEGER":
                    col.flags |= F_AUTO_INCREMENT
            col.table = col.org_table = table
            col.db = schema or self.db or ""
            if isinstance(default, str) and default[:1] == "'":
                default = default[1:-1].replace("''", "'")
            col.default = default
            cols.append(col)
        return cols

    # -- queries
    def query(self, arg):
        try:
            sql = arg.decode(self.codec(self.charset_client))
        except UnicodeDecodeError:
            raise ServerError(1366, "HY000", "Incorrect string value in the statement text")
        fault = self.apply_statement_faults(sql)
        if fault is not None:
            raise fault
        bench = self.bench_query(sql)
        if bench is not None:
            self.send_bench(*bench)
            return
        tokens = tokenize(sql, "NO_BACKSLASH_ESCAPES" not in self.sql_mode.upper(),
                          "ANSI_QUOTES" in self.sql_mode.upper())
        stmts = split_statements(tokens)
        if not stmts:
            raise ServerError(1065, "42000", "Query was empty")
        if len(stmts) > 1 and not self.multi:
            raise ServerError(1064, "42000", syntax_message(
                sql[sql.find(";") + 1:].strip()))
        for n, st in enumerate(stmts):
            more = n + 1 < len(stmts)
            out = self.execute(st)  # an error ends the batch: the client stops at it
            if isinstance(out, Result):
                self.send_result(out, more)
            else:
                self.send_ok(out, more)
            self.wire.flush()

    def sqlite(self, sql, bindings=None, want_rows=True):
        """Runs one SQLite statement; returns (declared types or None, rows)."""
        if self.db_conn is None:
            self.open_db(None)
        self.attach_all()
        cur = self.db_conn.cursor()
        desc = []

        def trace(c, text, b):
            try:
                desc.append(c.getdescription())
            except apsw.ExecutionCompleteError:
                desc.append(())
            return True

        cur.exectrace = trace
        try:
            rows = []
            it = cur.execute(sql, bindings) if bindings is not None else cur.execute(sql)
            limit = self.select_limit if want_rows else None
            for row in it:
                if limit is not None and len(rows) >= limit:
                    continue
                rows.append(row)
        except ServerError:
            raise
        except apsw.Error as e:
            raise self.map_error(e, sql)
        except (ValueError, TypeError, OverflowError) as e:
            raise ServerError(1105, "HY000", str(e))
        return (desc[-1] if desc else ()), rows

    def map_error(self, e, sql):
        msg = str(e).split(": ", 1)[-1] if ": " in str(e) else str(e)
        low = msg.lower()
        m = re.search(r"no such table: (?:(\w+)\.)?(\w+)", msg)
        if m and self.db is None and not m.group(1):
            return ServerError(1046, "3D000", "No database selected")
        if "not authorized" in low:
            if self.db is None:
                return ServerError(1046, "3D000", "No database selected")
            return ServerError(1227, "42000", "Access denied; you need (at least one of) the "
                               "SUPER privilege(s) for this operation")
        if m:
            return ServerError(1146, "42S02", "Table '%s.%s' doesn't exist"
                               % (m.group(1) or self.db or "", m.group(2)))
        m = re.search(r"table `?(\w+)`? already exists", msg)
        if m:
            return ServerError(1050, "42S01", "Table '%s' already exists" % m.group(1))
        m = re.search(r"no such column: ([\w.]+)", msg)
        if m:
            return ServerError(1054, "42S22", "Unknown column '%s' in 'field list'" % m.group(1))
        m = re.search(r"(?:UNIQUE|PRIMARY KEY) constraint failed: (.*)", msg)
        if m:
            keys = ",".join(k.split(".")[-1] for k in m.group(1).split(", "))
            return ServerError(1062, "23000", "Duplicate entry for key '%s'" % keys)
        m = re.search(r"NOT NULL constraint failed: ([\w.]+)", msg)
        if m:
            return ServerError(1048, "23000", "Column '%s' cannot be null" % m.group(1).split(".")[-1])
        if "foreign key constraint failed" in low:
            return ServerError(1452, "23000", "Cannot add or update a child row: a foreign key constraint fails")
        if "check constraint failed" in low:
            return ServerError(4025, "23000", "CONSTRAINT failed: %s" % msg)
        m = re.search(r"ambiguous column name: ([\w.]+)", msg)
        if m:
            return ServerError(1052, "23000", "Column '%s' in field list is ambiguous" % m.group(1))
        if re.search(r"has \d+ columns but \d+ values|\d+ values for \d+ columns", msg):
            return ServerError(1136, "21S01", "Column count doesn't match value count at row 1")
        m = re.search(r"duplicate column name: (\w+)", msg)
        if m:
            return ServerError(1060, "42S21", "Duplicate column name '%s'" % m.group(1))
        m = re.search(r"no such function: (\w+)", msg)
        if m:
            return ServerError(1305, "42000", "FUNCTION %s.%s does not exist" % (self.db or "", m.group(1)))
        m = re.search(r"no such index: (\w+)", msg)
        if m:
            return ServerError(1091, "42000", "Can't DROP '%s'; check that column/key exists" % m.group(1))
        if isinstance(e, (apsw.BusyError, apsw.LockedError)):
            return ServerError(1205, "HY000", "Lock wait timeout exceeded; try restarting transaction")
        if isinstance(e, apsw.InterruptError):
            return ServerError(1317, "70100", "Query execution was interrupted")
        if "syntax error" in low or "incomplete input" in low or "unrecognized token" in low:
            m = re.search(r'near "(.*)"', msg, re.S)
            near = sql[sql.find(m.group(1)):] if m and m.group(1) in sql else ""
            return ServerError(1064, "42000", syntax_message(near))
        if isinstance(e, apsw.ReadOnlyError):
            return ServerError(1036, "HY000", "Table is read only")
        return ServerError(1105, "HY000", msg)

    def select_result(self, sql, strip_limit=False):
        desc, rows = self.sqlite(sql)
        cs_no, maxlen, _ = self.result_charset()
        cols = []
        table = self.single_table(sql)
        table_cols = {}
        if table is not None:
            try:
                table_cols = {c.name.lower(): c for c in self.table_columns(*table)}
            except (ServerError, apsw.Error):
                table_cols = {}
        for i, (name, decl) in enumerate(desc):
            col = None
            if decl:
                col = column_from_decl(name, decl, cs_no, maxlen)
                tc = table_cols.get(name.lower())
                if col is not None and tc is not None:
                    col.flags |= tc.flags & (F_NOT_NULL | F_PRI_KEY | F_AUTO_INCREMENT)
                    col.table = col.org_table = tc.table
                    col.db = tc.db
            if col is None:
                col = column_from_values(name, [r[i] for r in rows], cs_no, maxlen)
            cols.append(col)
        return Result(cols, rows)

    @staticmethod
    def single_table(sql):
        m = re.search(r"\bFROM\s+`?(\w+)`?(?:\s*\.\s*`?(\w+)`?)?", sql, re.I)
        if not m or re.search(r"\bJOIN\b|\bFROM\s+[^()]*?,|\bUNION\b", sql, re.I):
            return None
        return (m.group(1), m.group(2)) if m.group(2) else (None, m.group(1))

    def execute(self, toks):
        text = " ".join(t.text for t in toks)
        kw = words(toks, 4)
        first = kw[0]
        if first in ("SELECT", "WITH", "VALUES") or (first == "(" and "SELECT" in kw):
            return self.select_result(render(name_select_list(toks)))
        if first == "SET":
            return self.set_statement(toks[1:])
        if first == "SHOW":
            return self.show(toks[1:])
        if first in ("DESCRIBE", "DESC") or (first == "EXPLAIN" and len(toks) == 2):
            return self.show([Token("word", "COLUMNS"), Token("word", "FROM")] + toks[1:])
        if first == "USE":
            if len(toks) != 2:
                raise ServerError(1064, "42000", syntax_message(text))
            self.use_db(unquote_name(toks[1]))
            return Ok()
        if first in ("BEGIN", "START") and (first == "BEGIN" or kw[1] == "TRANSACTION"):
            if not self.db_conn.getautocommit():
                self.sqlite("COMMIT")
            self.sqlite("BEGIN")
            return Ok()
        if first in ("COMMIT", "ROLLBACK") and (len(toks) == 1 or kw[1] == "WORK"):
            if not self.db_conn.getautocommit():
                self.sqlite(first)
            return Ok()
        if first in ("CREATE", "DROP") and kw[1] in ("DATABASE", "SCHEMA"):
            return self.database_statement(first, toks[2:])
        if first == "CREATE" and "TABLE" in kw[1:3]:
            return self.modify(self.create_table(toks))
        if first == "DROP" and kw[1] == "TABLE":
            return self.drop_table(toks[2:])
        if first == "TRUNCATE":
            rest = toks[2:] if kw[1] == "TABLE" else toks[1:]
            return self.modify("DELETE FROM " + render(rest))
        if first == "LOAD":
            return self.load_data(toks)
        if first == "KILL":
            rest = toks[1:]
            query_only = False
            if rest and rest[0].upper() in ("QUERY", "CONNECTION"):
                query_only = rest[0].upper() == "QUERY"
                rest = rest[1:]
            if len(rest) != 1 or rest[0].kind != "num":
                raise ServerError(1064, "42000", syntax_message(text))
            self.kill_thread(int(rest[0].text), query_only)
            return Ok()
        if first in ("ATTACH", "DETACH", "PRAGMA", "VACUUM", "REINDEX"):
            raise ServerError(1064, "42000", syntax_message(text))
        if first in ("LOCK", "UNLOCK", "FLUSH", "ANALYZE", "OPTIMIZE"):
            return Ok()
        if first == "DO":
            self.sqlite("SELECT " + render(toks[1:]))
            return Ok()
        if first == "CALL":
            name = unquote_name(toks[1]) if len(toks) > 1 else ""
            raise ServerError(1305, "42000", "PROCEDURE %s.%s does not exist" % (self.db or "", name))
        if first == "INSERT" and kw[1] == "IGNORE":
            return self.modify("INSERT OR IGNORE " + render(toks[2:]), insert=True)
        if first in ("INSERT", "REPLACE"):
            return self.modify(render(toks), insert=True)
        if first in ("UPDATE", "DELETE"):
            return self.modify(render(toks))
        if self.db_conn is None:
            self.open_db(None)
        return self.modify(render(toks))

    def begin_if_needed(self):
        if not self.autocommit and self.db_conn.getautocommit():
            self.db_conn.cursor().execute("BEGIN")

    def modify(self, sql, insert=False):
        if self.db_conn is None:
            self.open_db(None)
        self.begin_if_needed()
        before = self.db_conn.totalchanges()
        desc, rows = self.sqlite(sql, want_rows=False)
        affected = self.db_conn.totalchanges() - before
        insert_id = 0
        if insert and affected:
            table = re.search(r"\bINTO\s+`?(\w+)`?(?:\s*\.\s*`?(\w+)`?)?", sql, re.I)
            if table and self.has_auto_increment(table):
                insert_id = self.db_conn.last_insert_rowid()
                self.last_insert_id = insert_id
        self.row_count = affected
        return Ok(affected, insert_id)

    def has_auto_increment(self, m):
        schema, table = (m.group(1), m.group(2)) if m.group(2) else (None, m.group(1))
        try:
            return any(c.flags & F_AUTO_INCREMENT for c in self.table_columns(schema, table))
        except (ServerError, apsw.Error):
            return False

    def create_table(self, toks):
        """CREATE TABLE in SQLite's terms: AUTO_INCREMENT keys become INTEGER
        PRIMARY KEY, ENUM/SET lose their member lists, index definitions and
        table options are dropped (the declared type text is kept, since the
        column descriptions are built from it)."""
        out = []
        depth = 0
        i = 0
        n = len(toks)
        auto_cols = set()
        # First pass: columns marked AUTO_INCREMENT.
        for j, t in enumerate(toks):
            if t.text == "(":
                depth += 1
            elif t.text == ")":
                depth -= 1
                if depth == 0:
                    break  # table options follow (AUTO_INCREMENT=n among them)
            if t.upper() == "AUTO_INCREMENT" and depth == 1:
                k = j - 1
                while k > 0 and not (toks[k - 1].text in ("(", ",") and toks[k].kind in ("word", "ident")):
                    k -= 1
                if k > 0:
                    auto_cols.add(unquote_name(toks[k]).lower())
        depth = 0
        while i < n:
            t = toks[i]
            up = t.upper()
            if t.text == "(":
                depth += 1
            elif t.text == ")":
                depth -= 1
                if depth == 0:
                    out.append(t)
                    break
            if depth == 1 and toks[i - 1].text in ("(", ",") and up in (
                    "KEY", "INDEX", "FULLTEXT", "SPATIAL"):
                # an index definition inside the column list: skip it
                j = i
                d = 0
                while j < n:
                    if toks[j].text == "(":
                        d += 1
                    elif toks[j].text == ")":
                        if d == 0:
                            break
                        d -= 1
                        if d == 0:
                            j += 1
                            break
                    elif toks[j].text == "," and d == 0:
                        break
                    j += 1
                if out and out[-1].text == ",":
                    out.pop()
                i = j
                continue
            if depth == 1 and up == "UNIQUE" and i + 1 < n and toks[i + 1].upper() in ("KEY", "INDEX"):
                out.append(t)
                i += 2
                if i < n and toks[i].text != "(":
                    i += 1  # the key's name
                continue
            if depth == 1 and up == "PRIMARY" and i + 1 < n and toks[i + 1].upper() == "KEY" \
                    and i + 2 < n and toks[i + 2].text == "(":
                # a table-level key over one AUTO_INCREMENT column is already on it
                names = []
                j = i + 3
                while j < n and toks[j].text != ")":
                    if toks[j].text != ",":
                        names.append(unquote_name(toks[j]).lower())
                    j += 1
                if len(names) == 1 and names[0] in auto_cols:
                    if out and out[-1].text == ",":
                        out.pop()
                    i = j + 1
                    continue
            if up == "AUTO_INCREMENT":
                i += 1
                continue
            if up in ("ENUM", "SET") and i + 1 < n and toks[i + 1].text == "(":
                out.append(t)
                j = i + 1
                while j < n and toks[j].text != ")":
                    j += 1
                i = j + 1
                continue
            if up in ("CHARACTER", "CHARSET") or (up == "COLLATE"):
                i += 3 if up == "CHARACTER" else 2
                continue
            if up == "COMMENT" and i + 1 < n and toks[i + 1].kind == "str":
                i += 2
                continue
            if up == "ON" and i + 1 < n and toks[i + 1].upper() == "UPDATE":
                i += 3
                continue
            if depth == 1 and t.kind in ("word", "ident") and toks[i - 1].text in ("(", ",") \
                    and unquote_name(t).lower() in auto_cols:
                # the column becomes the table's integer key
                out.append(t)
                j = i + 1
                while j < n and toks[j].kind == "word" and toks[j].upper() not in (
                        "NOT", "NULL", "DEFAULT", "PRIMARY", "AUTO_INCREMENT", "UNIQUE", "KEY",
                        "COMMENT", "REFERENCES", "CHECK"):
                    j += 1
                if j < n and toks[j].text == "(":
                    while j < n and toks[j].text != ")":
                        j += 1
                    j += 1
                while j < n and toks[j].upper() in ("UNSIGNED", "ZEROFILL", "SIGNED"):
                    j += 1
                out.append(Token("word", "INTEGER PRIMARY KEY AUTOINCREMENT"))
                i = j
                # drop a later PRIMARY KEY on the same column definition
                while i < n and toks[i].text not in (",", ")"):
                    if toks[i].upper() == "PRIMARY":
                        i += 2
                        continue
                    if toks[i].upper() == "AUTO_INCREMENT":
                        i += 1
                        continue
                    out.append(toks[i])
                    i += 1
                continue
            out.append(t)
            i += 1
        return render(out)

    def drop_table(self, rest):
        if_exists = len(rest) >= 2 and rest[0].upper() == "IF" and rest[1].upper() == "EXISTS"
        if if_exists:
            rest = rest[2:]
        names = []
        cur = []
        for t in rest:
            if t.text == ",":
                names.append(cur)
                cur = []
            elif t.upper() not in ("RESTRICT", "CASCADE"):
                cur.append(t)
        if cur:
            names.append(cur)
        self.begin_if_needed()
        for name in names:
            self.sqlite("DROP TABLE %s%s" % ("IF EXISTS " if if_exists else "", render(name)))
        return Ok()

    def database_statement(self, verb, rest):
        srv = self.server
        cond = len(rest) >= 2 and rest[0].upper() == "IF" and rest[1].upper() in ("EXISTS", "NOT")
        if cond:
            rest = rest[3:] if rest[1].upper() == "NOT" else rest[2:]
        if not rest:
            raise ServerError(1064, "42000", syntax_message(""))
        name = unquote_name(rest[0])
        if not NAME_RE.match(name):
            raise ServerError(1102, "42000", "Incorrect database name '%s'" % name)
        path = srv.db_path(name)
        exists = os.path.exists(path)
        if verb == "CREATE":
            if exists:
                if cond:
                    return Ok()
                raise ServerError(1007, "HY000", "Can't create database '%s'; database exists" % name)
            apsw.Connection(path).close()
            self.attach_all()
            return Ok(1)
        if not exists:
            if cond:
                return Ok()
            raise ServerError(1008, "HY000", "Can't drop database '%s'; database doesn't exist" % name)
        if name in self.attached:
            with self.trusted():
                self.sqlite("DETACH DATABASE %s" % name)
            self.attached.discard(name)
        os.unlink(path)
        if name == self.db:
            self.open_db(None)
        return Ok()

    # -- SET
    def set_statement(self, toks):
        items, cur, depth = [], [], 0
        for t in toks:
            if t.text == "(":
                depth += 1
            elif t.text == ")":
                depth -= 1
            if t.text == "," and depth == 0:
                items.append(cur)
                cur = []
            else:
                cur.append(t)
        if cur:
            items.append(cur)
        for item in items:
            self.set_item(item)
        return Ok()

    def set_item(self, item):
        kw = words(item, 6)
        text = " ".join(t.text for t in item)
        if kw[0] in ("SESSION", "GLOBAL", "LOCAL") and len(item) > 1 and item[1].upper() == "TRANSACTION":
            item, kw = item[1:], kw[1:]
        if kw[0] == "TRANSACTION":
            rest = " ".join(t.upper() or t.text for t in item[1:])
            m = re.match(r"ISOLATION LEVEL (READ UNCOMMITTED|READ COMMITTED|REPEATABLE READ|SERIALIZABLE)", rest)
            if m:
                self.isolation = m.group(1).replace(" ", "-")
                return
            if rest.startswith("READ"):
                return
            raise ServerError(1064, "42000", syntax_message(text))
        if kw[0] == "NAMES":
            if len(item) < 2:
                raise ServerError(1064, "42000", syntax_message(text))
            name = unquote_name(item[1]).lower()
            if name == "default":
                name = "utf8"
            if name not in CHARSETS:
                raise ServerError(1115, "42000", "Unknown character set: '%s'" % name)
            self.charset_client = self.charset_results = name
            self.collation = unquote_name(item[3]).lower() if len(item) > 3 and kw[2] == "COLLATE" \
                else name + ("_bin" if name == "binary" else "_general_ci")
            return
        if kw[0] in ("CHARACTER", "CHARSET"):
            name = unquote_name(item[2 if kw[0] == "CHARACTER" else 1]).lower()
            if name not in CHARSETS:
                raise ServerError(1115, "42000", "Unknown character set: '%s'" % name)
            self.charset_client = self.charset_results = name
            return
        # name = value
        scope = None
        if kw[0] in ("SESSION", "GLOBAL", "LOCAL"):
            scope = kw[0]
            item = item[1:]
        if len(item) < 3 or item[1].text not in ("=", ":="):
            raise ServerError(1064, "42000", syntax_message(text))
        target, value_toks = item[0], item[2:]
        if target.kind == "var":
            _, rows = self.sqlite("SELECT " + render(value_toks), want_rows=False)
            self.vars[target.text[1:].strip("`").lower()] = rows[0][0] if rows else None
            return
        if target.kind == "sysvar":
            name = re.sub(r"^@@((session|global|local)\.)?", "", target.text, flags=re.I).lower()
        elif target.kind in ("word", "ident"):
            name = unquote_name(target).lower()
        else:
            raise ServerError(1064, "42000", syntax_message(text))
        self.set_sysvar(name, value_toks)

    def sysvar_value(self, toks):
        if len(toks) == 1 and toks[0].kind == "word":
            w = toks[0].upper()
            if w in ("DEFAULT", "ON", "OFF", "TRUE", "FALSE", "NULL"):
                return {"ON": 1, "OFF": 0, "TRUE": 1, "FALSE": 0, "NULL": None}.get(w, w)
            return toks[0].text
        _, rows = self.sqlite("SELECT " + render(toks), want_rows=False)
        return rows[0][0] if rows else None

    def set_sysvar(self, name, toks):
        value = self.sysvar_value(toks)
        if name not in self.sysvar_table():
            raise ServerError(1193, "HY000", "Unknown system variable '%s'" % name)
        bad = lambda: ServerError(1231, "42000", "Variable '%s' can't be set to the value of '%s'"
                                  % (name, " ".join(t.text for t in toks)))
        if name == "autocommit":
            on = value in (1, "1", "DEFAULT")
            if value not in (0, 1, "0", "1", "DEFAULT"):
                raise bad()
            if on and not self.autocommit and self.db_conn is not None \
                    and not self.db_conn.getautocommit():
                self.sqlite("COMMIT")
            self.autocommit = on
        elif name == "sql_select_limit":
            if value == "DEFAULT" or value is None:
                self.select_limit = None
            else:
                try:
                    n = int(value)
                except (TypeError, ValueError):
                    raise bad()
                self.select_limit = None if n >= 18446744073709551615 else max(n, 0)
        elif name in ("tx_isolation", "transaction_isolation"):
            v = str(value).upper().replace(" ", "-")
            if v == "DEFAULT":
                v = "REPEATABLE-READ"
            if v not in ("READ-UNCOMMITTED", "READ-COMMITTED", "REPEATABLE-READ", "SERIALIZABLE"):
                raise bad()
            self.isolation = v
        elif name in ("character_set_results", "character_set_client", "character_set_connection"):
            if value is None and name == "character_set_results":
                self.charset_results = None
                return
            v = "utf8" if value in (None, "DEFAULT") else str(value).lower()
            if v not in CHARSETS:
                raise ServerError(1115, "42000", "Unknown character set: '%s'" % v)
            if name == "character_set_results":
                self.charset_results = v
            else:
                self.charset_client = v
        elif name == "sql_mode":
            self.sql_mode = "" if value in (None, "DEFAULT") else str(value)
        elif name == "sql_auto_is_null":
            self.auto_is_null = 0 if value in (0, "0") else 1
        else:
            self.sysvars[name] = value

    # -- SHOW
    def show(self, toks):
        kw = words(toks, 4)
        if kw and kw[0] == "FULL":
            toks, kw, full = toks[1:], kw[1:], True
        else:
            full = False
        like = None
        if len(toks) >= 2 and toks[-2].upper() == "LIKE" and toks[-1].kind == "str":
            like = like_to_regex(toks[-1].value)
            toks = toks[:-2]
            kw = words(toks, 4)
        if not kw:
            raise ServerError(1064, "42000", syntax_message(""))
        if kw[0] in ("DATABASES", "SCHEMAS"):
            names = ["information_schema"] + self.server.databases()
            col = text_column("Database", 64)
            return Result([col], [(n,) for n in names if like is None or like.match(n)])
        if kw[0] == "TABLES":
            schema = unquote_name(toks[2]) if len(toks) >= 3 and kw[1] in ("FROM", "IN") else self.db
            names = self.list_tables(schema)
            cols = [text_column("Tables_in_%s" % (schema or ""), 64)]
            rows = [(n, t) if full else (n,) for n, t in names if like is None or like.match(n)]
            if full:
                cols.append(text_column("Table_type", 10))
            return Result(cols, rows)
        if kw[0] in ("COLUMNS", "FIELDS") and len(toks) >= 3:
            table = unquote_name(toks[2])
            schema = None
            if len(toks) >= 5 and toks[3].upper() in ("FROM", "IN"):
                schema = unquote_name(toks[4])
            elif len(toks) >= 5 and toks[3].text == ".":
                schema, table = table, unquote_name(toks[4])
            return self.show_columns(schema, table, like, full)
        if kw[0] == "VARIABLES" or (kw[0] in ("SESSION", "GLOBAL") and len(kw) > 1 and kw[1] == "VARIABLES"):
            table = dict(self.sysvar_table())
            table.update(self.sysvars)
            rows = [(k, "" if v is None else str(v)) for k, v in sorted(table.items())
                    if like is None or like.match(k)]
            return Result([text_column("Variable_name", 64), text_column("Value", 1024)], rows)
        if kw[0] in ("WARNINGS", "ERRORS"):
            return Result([text_column("Level", 7), Column("Code", T_LONG, 4, F_UNSIGNED | F_BINARY,
                                                            charset=BINARY_CHARSET),
                           text_column("Message", 512)], [])
        if kw[0] == "PROCESSLIST":
            return self.processlist()
        if kw[0] in ("CHARACTER", "CHARSET"):
            rows = [(k, v[0], v[2]) for k, v in sorted(CHARSETS.items())
                    if like is None or like.match(k)]
            return Result([text_column("Charset", 32), int_column("Default collation"), int_column("Maxlen")], rows)
        if kw[0] == "CREATE" and len(toks) >= 3 and kw[1] == "TABLE":
            name = unquote_name(toks[-1])
            schema = unquote_name(toks[-3]) if len(toks) >= 5 and toks[-2].text == "." else None
            info = self.table_info(schema, name)
            if info is None:
                raise ServerError(1146, "42S02", "Table '%s.%s' doesn't exist" % (schema or self.db, name))
            return Result([text_column("Table", 64), text_column("Create Table", 1024)], [(name, info[1])])
        if kw[0] == "STATUS" or (len(kw) > 1 and kw[1] == "STATUS" and kw[0] in ("SESSION", "GLOBAL")):
            return Result([text_column("Variable_name", 64), text_column("Value", 1024)],
                          [("Threads_connected", str(len(self.server.sessions)))])
        if kw[0] == "CORVIX":
            raise ServerError(1105, "HY000", "This server is not part of a cluster")
        raise ServerError(1064, "42000", syntax_message(" ".join(t.text for t in toks)))

    def list_tables(self, schema):
        if schema is None:
            raise ServerError(1046, "3D000", "No database selected")
        if schema == "information_schema":
            return []
        if not NAME_RE.match(schema) or not os.path.exists(self.server.db_path(schema)):
            raise ServerError(1049, "42000", "Unknown database '%s'" % schema)
        prefix = "" if schema == self.db else schema + "."
        _, rows = self.sqlite("SELECT name, type FROM %ssqlite_master WHERE type IN ('table','view') "
                              "AND name NOT LIKE 'sqlite_%%' ORDER BY name" % prefix, want_rows=False)
        return [(n, "VIEW" if t == "view" else "BASE TABLE") for n, t in rows]

    def show_columns(self, schema, table, like, full):
        cols = self.table_columns(schema, table)
        rows = []
        info = self.table_info(schema, table)[0]
        for c in cols:
            decl = next((r[2] for r in info if r[1] == c.name), "")
            key = "PRI" if c.flags & F_PRI_KEY else ""
            extra = "auto_increment" if c.flags & F_AUTO_INCREMENT else ""
            row = [c.name, (decl or "").lower()]
            if full:
                row.append(None)
            row += ["NO" if c.flags & F_NOT_NULL else "YES", key,
                    None if c.default is None else str(c.default), extra]
            if full:
                row += ["select,insert,update,references", ""]
            if like is None or like.match(c.name):
                rows.append(tuple(row))
        names = ["Field", "Type"] + (["Collation"] if full else []) + ["Null", "Key", "Default", "Extra"] \
            + (["Privileges", "Comment"] if full else [])
        return Result([text_column(n, 64) for n in names], rows)

    # -- LOAD DATA
    def load_data(self, toks):
        kw = [t.upper() for t in toks]
        try:
            i_infile = kw.index("INFILE")
        except ValueError:
            raise ServerError(1064, "42000", syntax_message(" ".join(t.text for t in toks)))
        local = "LOCAL" in kw[:i_infile]
        if not local:
            # Reading the server's own files on a client's word is not offered.
            raise ServerError(1227, "42000", "Access denied; you need (at least one of) the FILE "
                              "privilege(s) for this operation")
        if not (self.client_flags & CLIENT_LOCAL_FILES):
            raise ServerError(1148, "42000", "The used command is not allowed with this Norvik version")
        fname = toks[i_infile + 1].value if toks[i_infile + 1].kind == "str" else toks[i_infile + 1].text
        pos = i_infile + 2
        mode = ""
        if pos < len(toks) and kw[pos] in ("REPLACE", "IGNORE"):
            mode = kw[pos]
            pos += 1
        if pos + 2 >= len(toks) or kw[pos] != "INTO" or kw[pos + 1] != "TABLE":
            raise ServerError(1064, "42000", syntax_message(" ".join(t.text for t in toks[pos:])))
        pos += 2
        table_toks = [toks[pos]]
        pos += 1
        if pos + 1 < len(toks) and toks[pos].text == ".":
            table_toks += toks[pos:pos + 2]
            pos += 2
        field_term, enclosed, escaped, line_term, ignore = "\t", "", "\\", "\n", 0
        cols = None
        while pos < len(toks):
            w = kw[pos]
            if w in ("FIELDS", "COLUMNS", "LINES"):
                section = w
                pos += 1
                continue
            if w == "TERMINATED":
                v = toks[pos + 2].value
                if section == "LINES":
                    line_term = v
                else:
                    field_term = v
                pos += 3
            elif w in ("OPTIONALLY",):
                pos += 1
            elif w == "ENCLOSED":
                enclosed = toks[pos + 2].value
                pos += 3
            elif w == "ESCAPED":
                escaped = toks[pos + 2].value
                pos += 3
            elif w == "STARTING":
                pos += 3
            elif w == "IGNORE":
                ignore = int(toks[pos + 1].text)
                pos += 3
            elif w == "CHARACTER":
                pos += 3
            elif toks[pos].text == "(":
                cols = []
                pos += 1
                while pos < len(toks) and toks[pos].text != ")":
                    if toks[pos].text != ",":
                        cols.append(toks[pos])
                    pos += 1
                pos += 1
            else:
                raise ServerError(1064, "42000", syntax_message(" ".join(t.text for t in toks[pos:])))
        # Ask the client for the file.
        self.wire.write(b"\xfb" + fname.encode(self.codec(self.charset_client), "replace"))
        self.wire.flush()
        chunks = []
        while True:
            pkt = self.wire.read()
            if not pkt:
                break
            chunks.append(pkt)
        data = b"".join(chunks).decode(self.codec(self.charset_client), "replace")
        lines = data.split(line_term) if line_term else [data]
        if lines and lines[-1] == "":
            lines.pop()
        lines = lines[ignore:]
        table_sql = render(table_toks)
        if cols is None:
            ncols = len(self.table_columns(None if len(table_toks) == 1 else unquote_name(table_toks[0]),
                                           unquote_name(table_toks[-1])))
            col_sql = ""
        else:
            ncols = len(cols)
            col_sql = "(" + ", ".join(render([c]) for c in cols) + ")"
        verb = {"REPLACE": "INSERT OR REPLACE", "IGNORE": "INSERT OR IGNORE"}.get(mode, "INSERT")
        sql = "%s INTO %s %s VALUES (%s)" % (verb, table_sql, col_sql, ", ".join("?" * ncols))
        loaded = skipped = 0
        self.begin_if_needed()
        for line in lines:
            fields = self.split_fields(line, field_term, enclosed, escaped)
            fields = (fields + [None] * ncols)[:ncols]
            before = self.db_conn.totalchanges()
            self.sqlite(sql, fields, want_rows=False)
            if self.db_conn.totalchanges() > before:
                loaded += 1
            else:
                skipped += 1
        info = "Task: %d  Loaded: %d  Skipped: %d" % (len(lines), loaded, skipped)
        return Ok(loaded, 0, info.encode())

    @staticmethod
    def split_fields(line, term, enclosed, escaped):
        out, cur, i, n = [], [], 0, len(line)
        quoted = False
        raw_null = True
        while i <= n:
            if i == n or (not quoted and term and line.startswith(term, i)):
                value = "".join(cur)
                out.append(None if raw_null and value == "\\N" else value)
                cur, raw_null = [], True
                i += len(term) if i < n else 1
                continue
            c = line[i]
            if enclosed and c == enclosed and not cur and not quoted:
                quoted, raw_null = True, False
            elif enclosed and c == enclosed and quoted:
                if line.startswith(enclosed, i + 1):
                    cur.append(enclosed)
                    i += 1
                else:
                    quoted = False
            elif escaped and c == escaped and i + 1 < n:
                nxt = line[i + 1]
                if nxt == "N" and not cur:
                    cur.append("\\N")
                else:
                    cur.append(ESCAPES.get(nxt, nxt) if nxt != "N" else "N")
                    raw_null = False
                i += 1
            else:
                cur.append(c)
            i += 1
        return out

    # -- bench mode
    BENCH_RE = re.compile(r"^\s*SELECT\s+\*\s+FROM\s+`?(nvbench_narrow|nvbench_wide)`?"
                          r"(?:\s+LIMIT\s+(\d+))?\s*;?\s*$", re.I)

    def bench_query(self, sql):
        m = self.BENCH_RE.match(sql)
        if not m:
            return None
        n = int(m.group(2)) if m.group(2) else 10000
        if self.select_limit is not None:
            n = min(n, self.select_limit)
        return m.group(1).lower(), n

    def bench_shape(self, name):
        """Column descriptions and a pool of 256 row payloads, made once per
        shape and protocol form and kept for the life of the server."""
        key = (name, self.p41)
        cache = self.server.bench_cache
        with self.server.lock:
            if key in cache:
                return cache[key]
        if name == "nvbench_narrow":
            cols = [Column("id", T_LONG, 11, F_NOT_NULL | F_BINARY, charset=BINARY_CHARSET),
                    Column("big", T_LONGLONG, 20, F_BINARY, charset=BINARY_CHARSET),
                    Column("val", T_DOUBLE, 22, F_BINARY, 31, BINARY_CHARSET),
                    Column("name", T_VAR_STRING, 32 * 3),
                    Column("day", T_DATE, 10, F_BINARY, charset=BINARY_CHARSET)]
            base = datetime.date(2000, 1, 1)
            letters = "abcdefghijklmnopqrstuvwxyz0123456789"

            def row(i):
                text = "".join(letters[(i * 7 + k) % len(letters)] for k in range(8 + i % 25))
                return [str(i + 1), str((i + 1) * 1000003), format_double(i * 0.5 + 0.25),
                        text, (base + datetime.timedelta(days=i)).isoformat()]
        else:
            cols = [Column("c%d" % k, T_VAR_STRING, 200 * 3) for k in range(10)]

            def row(i):
                return [("%d-%d-" % (i, k) + "x" * 200)[:100 + (i * 13 + k * 7) % 101]
                        for k in range(10)]
        for c in cols:
            c.table = c.org_table = name
        payloads = [b"".join(lenenc_str(v.encode()) for v in row(i)) for i in range(256)]
        shape = (cols, payloads)
        with self.server.lock:
            cache[key] = shape
        return shape

    def send_bench(self, name, n):
        cols, payloads = self.bench_shape(name)
        w = self.wire
        w.write(lenenc_int(len(cols)))
        for c in cols:
            w.write(self.field_packet(c))
        self.send_eof()
        first_seq = w.seq
        # One block of 256 rows holds every sequence number once, so it can be
        # sent again and again unchanged.
        key = (name, self.p41, first_seq)
        with self.server.lock:
            block = self.server.bench_cache.get(key)
        if block is None:
            parts = []
            for k in range(256):
                p = payloads[k]
                parts.append(struct.pack("<I", len(p))[:3] + bytes([(first_seq + k) & 0xFF]) + p)
            offsets = [0]
            for p in parts:
                offsets.append(offsets[-1] + len(p))
            block = (b"".join(parts), offsets)
            with self.server.lock:
                self.server.bench_cache[key] = block
        data, offsets = block
        w.flush()
        full, rest = divmod(n, 256)
        if not w.compress and w.packets_left is None and w.truncate_keep is None:
            big = data * max(1, (1 << 20) // len(data))
            per_big = 256 * max(1, (1 << 20) // len(data))
            sent = 0
            while n - sent >= per_big:
                w.write_raw(big)
                w.flush()
                sent += per_big
            while n - sent >= 256:
                w.write_raw(data)
                sent += 256
            w.write_raw(data[:offsets[n - sent]])
            w.seq = (first_seq + n) & 0xFF
            w.flush()
        else:
            for i in range(n):
                w.write(payloads[i % 256])
                if len(w.out) >= 256:
                    w.flush()
        self.send_eof()

    # -- prepared statements
    def get_stmt(self, arg):
        sid = struct.unpack_from("<I", arg, 0)[0] if len(arg) >= 4 else 0
        if sid not in self.stmts:
            raise ServerError(1243, "HY000", "Unknown prepared statement handler (%d) given" % sid)
        return self.stmts[sid]

    def stmt_prepare(self, arg):
        sql = arg.decode(self.codec(self.charset_client), "replace")
        toks = tokenize(sql, "NO_BACKSLASH_ESCAPES" not in self.sql_mode.upper())
        stmts = split_statements(toks)
        if len(stmts) != 1:
            raise ServerError(1064, "42000", syntax_message(sql))
        toks = stmts[0]
        nparams = sum(1 for t in toks if t.kind == "param")
        columns = []
        if words(toks, 1)[0] in ("SELECT", "WITH", "SHOW"):
            probe = self.run_with_params(toks, [None] * nparams)
            columns = probe.columns if isinstance(probe, Result) else []
        sid = self.next_stmt
        self.next_stmt += 1
        self.stmts[sid] = {"toks": toks, "nparams": nparams, "columns": columns, "long": {},
                           "types": [T_VAR_STRING] * nparams}
        self.wire.write(b"\0" + struct.pack("<IHHBH", sid, len(columns), nparams, 0, 0))
        if nparams:
            for k in range(nparams):
                self.wire.write(self.field_packet(Column("?", T_VAR_STRING, 0, charset=BINARY_CHARSET)))
            self.send_eof()
        if columns:
            for c in columns:
                self.wire.write(self.field_packet(c))
            self.send_eof()

    def run_with_params(self, toks, values):
        it = iter(values)
        out = []
        for t in toks:
            if t.kind != "param":
                out.append(t)
                continue
            v = next(it)
            if v is None:
                out.append(Token("word", "NULL"))
            elif isinstance(v, bytes):
                out.append(Token("hexlit", "0x" + (v.hex() or "00")) if v else Token("str", "''", ""))
            elif isinstance(v, str):
                out.append(Token("str", "", v))
            else:
                out.append(Token("num", format_double(v) if isinstance(v, float) else str(v)))
        return self.execute(out)

    def stmt_long_data(self, arg):
        if len(arg) < 6:
            return
        sid, pno = struct.unpack_from("<IH", arg, 0)
        st = self.stmts.get(sid)
        if st is not None:
            st["long"][pno] = st["long"].get(pno, b"") + bytes(arg[6:])

    def stmt_execute(self, arg):
        st = self.get_stmt(arg)
        pos = 9
        n = st["nparams"]
        values = []
        if n:
            nb = (n + 7) // 8
            bitmap = arg[pos:pos + nb]
            pos += nb
            new_types = arg[pos]
            pos += 1
            if new_types:
                st["types"] = [struct.unpack_from("<H", arg, pos + 2 * k)[0] for k in range(n)]
                pos += 2 * n
            for k in range(n):
                if bitmap[k // 8] >> (k % 8) & 1:
                    values.append(None)
                    continue
                if k in st["long"]:
                    values.append(st["long"][k])
                    continue
                v, pos = self.read_binary_value(arg, pos, st["types"][k])
                values.append(v)
        st["long"] = {}
        out = self.run_with_params(st["toks"], values)
        if not isinstance(out, Result):
            self.send_ok(out)
            return
        self.wire.write(lenenc_int(len(out.columns)))
        for c in out.columns:
            self.wire.write(self.field_packet(c))
        self.send_eof()
        nb = (len(out.columns) + 9) // 8
        for row in out.rows:
            bitmap = bytearray(nb)
            parts = []
            for k, (v, c) in enumerate(zip(row, out.columns)):
                if v is None:
                    bitmap[(k + 2) // 8] |= 1 << ((k + 2) % 8)
                    continue
                parts.append(self.binary_value(v, c))
            self.wire.write(b"\0" + bytes(bitmap) + b"".join(parts))
        self.send_eof()

    @staticmethod
    def read_binary_value(buf, pos, type_code):
        t = type_code & 0xFF
        unsigned = bool(type_code & 0x8000)
        fixed = {T_TINY: ("b", 1), T_SHORT: ("h", 2), T_YEAR: ("h", 2), T_LONG: ("i", 4),
                 T_INT24: ("i", 4), T_LONGLONG: ("q", 8), T_FLOAT: ("f", 4), T_DOUBLE: ("d", 8)}
        if t in fixed:
            fmt, size = fixed[t]
            if unsigned and fmt not in "fd":
                fmt = fmt.upper()
            return struct.unpack_from("<" + fmt, buf, pos)[0], pos + size
        if t == T_NULL:
            return None, pos
        if t in (T_DATE, T_DATETIME, T_TIMESTAMP):
            ln = buf[pos]
            d = bytes(buf[pos + 1:pos + 1 + ln]) + b"\0" * 11
            y, mo, da, h, mi, s, us = struct.unpack_from("<HBBBBBI", d, 0)
            text = "%04d-%02d-%02d" % (y, mo, da)
            if t != T_DATE:
                text += " %02d:%02d:%02d" % (h, mi, s) + (".%06d" % us if us else "")
            return text, pos + 1 + ln
        if t == T_TIME:
            ln = buf[pos]
            d = bytes(buf[pos + 1:pos + 1 + ln]) + b"\0" * 12
            neg, days, h, mi, s, us = struct.unpack_from("<BIBBBI", d, 0)
            text = "%s%02d:%02d:%02d" % ("-" if neg else "", days * 24 + h, mi, s)
            return text + (".%06d" % us if us else ""), pos + 1 + ln
        ln, pos = read_lenenc(buf, pos)
        raw = bytes(buf[pos:pos + ln])
        if t in (T_TINY_BLOB, T_MEDIUM_BLOB, T_LONG_BLOB, T_BLOB, T_BIT):
            return raw, pos + ln
        return raw.decode("utf-8", "replace"), pos + ln

    def binary_value(self, v, c):
        t = c.type
        try:
            if t == T_TINY:
                return struct.pack("<B" if c.flags & F_UNSIGNED else "<b", int(v))
            if t in (T_SHORT, T_YEAR):
                return struct.pack("<H" if c.flags & F_UNSIGNED else "<h", int(v))
            if t in (T_LONG, T_INT24):
                return struct.pack("<I" if c.flags & F_UNSIGNED else "<i", int(v))
            if t == T_LONGLONG:
                return struct.pack("<Q" if c.flags & F_UNSIGNED else "<q", int(v))
            if t == T_FLOAT:
                return struct.pack("<f", float(v))
            if t == T_DOUBLE:
                return struct.pack("<d", float(v))
            if t in (T_DATE, T_DATETIME, T_TIMESTAMP):
                m = re.match(r"(\d+)-(\d+)-(\d+)(?:[ T](\d+):(\d+):(\d+)(?:\.(\d+))?)?", str(v))
                if not m:
                    return b"\0"
                y, mo, d, h, mi, s = (int(x or 0) for x in m.groups()[:6])
                us = int((m.group(7) or "0").ljust(6, "0")[:6])
                if t == T_DATE or not (h or mi or s or us):
                    return bytes([4]) + struct.pack("<HBB", y, mo, d)
                if not us:
                    return bytes([7]) + struct.pack("<HBBBBB", y, mo, d, h, mi, s)
                return bytes([11]) + struct.pack("<HBBBBBI", y, mo, d, h, mi, s, us)
            if t == T_TIME:
                m = re.match(r"(-?)(\d+):(\d+):(\d+)(?:\.(\d+))?", str(v))
                if not m:
                    return b"\0"
                hours = int(m.group(2))
                us = int((m.group(5) or "0").ljust(6, "0")[:6])
                days, h = divmod(hours, 24)
                if not us:
                    return bytes([8]) + struct.pack("<BIBBB", 1 if m.group(1) else 0, days, h,
                                                    int(m.group(3)), int(m.group(4)))
                return bytes([12]) + struct.pack("<BIBBBI", 1 if m.group(1) else 0, days, h,
                                                 int(m.group(3)), int(m.group(4)), us)
        except (ValueError, struct.error):
            pass
        _, _, codec = self.result_charset()
        return lenenc_str(self.encode_value(v, c, codec))


# --------------------------------------------------------------------------

def main(argv=None):
    ap = argparse.ArgumentParser(description="Norvik test server")
    ap.add_argument("--port", type=int, default=None, help="TCP port on 127.0.0.1 (0: any free one)")
    ap.add_argument("--socket", help="UNIX socket path")
    ap.add_argument("--datadir", help="directory of the database files")
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--users", help="users file (name native=*HEX old=HEX)")
    ap.add_argument("--version", default=DEFAULT_VERSION, help="version text of the greeting")
    ap.add_argument("--script", help="JSON file of scripted faults")
    ap.add_argument("--log", help="packet log file, '-' for standard error")
    ap.add_argument("--hash-password", metavar="PASSWORD",
                    help="print the users-file fields for a password and exit")
    ap.add_argument("--hash-password-stdin", action="store_true",
                    help="the same for a password read as one line from standard input")
    args = ap.parse_args(argv)
    if args.hash_password_stdin:
        args.hash_password = sys.stdin.readline().rstrip("\r\n")
    if args.hash_password is not None:
        print("native=%s old=%s" % (native_hash(args.hash_password), old_hash(args.hash_password)))
        return 0
    if not args.datadir or (args.port is None and not args.socket):
        ap.error("--datadir and at least one of --port and --socket are needed")
    if bool(args.tls_cert) != bool(args.tls_key):
        ap.error("--tls-cert and --tls-key go together")
    server = Server(args)
    server.listen()

    def stop(signum, frame):
        server.stopping = True

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve()
    # Connection threads may sit inside SQLite; leave without waiting for them.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
