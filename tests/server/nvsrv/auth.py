"""Passwords, the users file, and the login: the greeting, the TLS request,
the login packet, both password answers and the switch requests, and
CHANGE_USER.  Only password hashes are kept, never the passwords.

A switch request names a plugin: the two built-in ones, or any other name
(by script, or a user's plugin= field).  The answer to another plugin is
checked as the password in the clear, against the user's native hash."""

import hashlib
import os
import re
import struct
import time

from . import errors
from .charsets import COLLATION_BY_NUMBER, NOT_CLIENT_SETS, by_number
from .errors import ConnectionClosed, ServerError
from .protocol import (CLIENT_COMPRESS, CLIENT_CONNECT_WITH_DB, CLIENT_MULTI_STATEMENTS,
                       CLIENT_PROTOCOL_41, CLIENT_SECURE_CONNECTION, CLIENT_SSL,
                       PROTOCOL_VERSION, STATUS_AUTOCOMMIT, cstring)

NATIVE_PLUGIN = "norvik_native_password"
OLD_PLUGIN = "dravon_old_password"

# Start values of the old password hash; the client's must be the same.
OLD_HASH_NR, OLD_HASH_NR2, OLD_HASH_ADD = 1345345333, 0x12345671, 7
# The runtime's two-seed generator.
RND_MAX, RND_MUL, RND_ADD = 0x3FFFFFFF, 3, 33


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


def random_challenge():
    return bytes(33 + b % 94 for b in os.urandom(20))


def check_cleartext(answer, stored):
    """An answer that carries the password itself (ended by one NUL)."""
    if answer.endswith(b"\0"):
        answer = answer[:-1]
    return stored is not None and sha1(sha1(answer)) == stored


class User:
    def __init__(self, name, native=None, old=None, plugin=None):
        self.name = name
        self.native = bytes.fromhex(native[1:]) if native else None  # SHA1(SHA1(pw))
        self.old = (int(old[:8], 16), int(old[8:16], 16)) if old else None
        self.empty = native is None and old is None
        self.plugin = plugin


PLUGIN_NAME_RE = re.compile(r"[A-Za-z0-9_-]{1,64}")


def load_users(path):
    """Users file: one user a line, "name [native=*HEX40] [old=HEX16]
    [plugin=NAME]"; '#' starts a comment.  plugin= makes the server ask that
    user for the named plugin after the first answer."""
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
            native, old, plugin = opts.get("native"), opts.get("old"), opts.get("plugin")
            if native and not re.fullmatch(r"\*[0-9A-Fa-f]{40}", native):
                raise ValueError("bad native hash for %s" % parts[0])
            if old and not re.fullmatch(r"[0-9A-Fa-f]{16}", old):
                raise ValueError("bad old hash for %s" % parts[0])
            if plugin and not PLUGIN_NAME_RE.fullmatch(plugin):
                raise ValueError("bad plugin name for %s" % parts[0])
            users[parts[0]] = User(parts[0], native, old, plugin)
    return users


class Login:
    """The login part of a session."""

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
        self.challenge = random_challenge()
        p = (bytes([protocol]) + srv.version.encode() + b"\0" + struct.pack("<I", self.id)
             + self.challenge[:8] + b"\0" + struct.pack("<H", caps & 0xFFFF)
             + bytes([33]) + struct.pack("<H", STATUS_AUTOCOMMIT if srv.autocommit else 0))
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
            if not self.wire.start_tls(srv.tls):
                return False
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
        cs = by_number(self.charset_no)
        if cs is not None and cs.name not in NOT_CLIENT_SETS:
            self.set_names(cs, COLLATION_BY_NUMBER[self.charset_no][0])
        self.multi = bool(self.client_flags & CLIENT_MULTI_STATEMENTS)

        user = srv.users.get(name)
        refusal = self.refusal(name, db, bool(answer) and answer != b"\0")
        if refusal is not None:
            self.send_error(refusal.code, refusal.sqlstate, refusal.message)
            self.wire.flush()
            return False
        ok = self.authenticate(user, answer, flags)
        if not ok:
            e = errors.ACCESS_DENIED(name, "YES" if ok is False and self.used_password else "NO")
            self.send_error(e.code, e.sqlstate, e.message)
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

    def refusal(self, name, db, used_password):
        """The error a scripted "refuse_login" sends instead of any check."""
        for r in self.faults("refuse"):
            code = r.get("code", 1045)
            if code == 1044:
                return errors.DBACCESS_DENIED(name, db or "")
            if code == 1049:
                return errors.BAD_DB(db or "")
            return errors.ACCESS_DENIED(name, "YES" if used_password else "NO")
        return None

    def authenticate(self, user, answer, flags):
        """Checks the first answer and runs any switch request.  Returns True,
        False (a wrong answer) or None (no answer was given at all)."""
        self.used_password = bool(answer) and answer != b"\0"
        challenge = self.challenge
        switch = user.plugin if user is not None else None
        for r in self.faults("auth"):
            switch = r.get("plugin", OLD_PLUGIN)
        if not (self.caps & CLIENT_SECURE_CONNECTION) and (self.caps & CLIENT_PROTOCOL_41) \
                and (flags & CLIENT_PROTOCOL_41) and not answer:
            # A greeting without the second challenge part: the client's native
            # answer waits for a challenge of its own.
            challenge = random_challenge()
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
                challenge = random_challenge()
                self.wire.write(b"\xfe" + switch.encode() + b"\0" + challenge + b"\0")
                kind = "native" if switch == NATIVE_PLUGIN else "clear"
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
        if kind == "clear":
            return check_cleartext(answer, user.native)
        return user.old is not None and answer == old_answer(challenge[:8], user.old)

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
            e = errors.ACCESS_DENIED(name, "YES" if self.used_password else "NO")
            self.send_error(e.code, e.sqlstate, e.message)
            self.wire.flush()
            raise ConnectionClosed()
        self.user = name
        self.open_db(db_b.decode("utf-8", "replace") or None)
        self.stmts = {}
        self.send_ok()
