"""One client connection: its state, the command loop with the dispatch
of commands, and the replies (OK, error, EOF, result sets)."""

import socket
import struct
import threading
import time

import apsw

from . import errors
from .auth import Login
from .backend import Backend
from .bench import Bench
from .charsets import CHARSETS
from .errors import ConnectionClosed, ServerError
from .faults import Faults
from .front import SqlFront
from .prepared import Prepared
from .protocol import (CLIENT_PROTOCOL_41, CLIENT_SSL, CLIENT_TRANSACTIONS,
                       COM_CHANGE_USER, COM_DEBUG, COM_FIELD_LIST, COM_INIT_DB, COM_PING,
                       COM_PROCESS_INFO, COM_PROCESS_KILL, COM_QUERY, COM_QUIT, COM_REFRESH,
                       COM_SET_OPTION, COM_SHUTDOWN, COM_STATISTICS, COM_STMT_CLOSE,
                       COM_STMT_EXECUTE, COM_STMT_PREPARE, COM_STMT_RESET,
                       COM_STMT_SEND_LONG_DATA, DEFAULT_CAPABILITIES, STATUS_AUTOCOMMIT,
                       STATUS_IN_TRANS, STATUS_MORE_RESULTS, STATUS_NO_BACKSLASH_ESCAPES,
                       lenenc_int, lenenc_str)
from .show import Show
from .statements import SessionStatements
from .coltypes import Ok, encode_value
from .wire import Wire


class Session(Login, Faults, SqlFront, SessionStatements, Show, Backend, Prepared, Bench):
    def __init__(self, server, sock, conn_id, conn_no):
        self.server = server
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

    # -- replies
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
        def enc(s):
            return s.encode("utf-8")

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

    def send_result(self, res, more=False):
        _, _, codec = self.result_charset()
        self.wire.write(lenenc_int(len(res.columns)))
        for col in res.columns:
            self.wire.write(self.field_packet(col))
        self.send_eof()
        for row in res.rows:
            parts = []
            for v, col in zip(row, res.columns):
                b = encode_value(v, col, codec)
                parts.append(b"\xfb" if b is None else lenenc_str(b))
            self.wire.write(b"".join(parts))
            if len(self.wire.out) >= 256:
                self.wire.flush()
        self.send_eof(more)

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
            self.wire.sock.close()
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
                self.wire.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # -- commands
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
        handler = COMMANDS.get(cmd)
        if handler is None:
            raise errors.UNKNOWN_COM()
        handler(self, arg)

    def com_init_db(self, arg):
        self.use_db(arg.decode(self.codec(self.charset_client), "replace"))
        self.send_ok()

    def com_statistics(self, arg):
        srv = self.server
        text = ("Uptime: %d  Threads: %d  Questions: %d  Slow queries: 0  Opens: 0  "
                "Flush tables: 1  Open tables: 0  Queries per second avg: 0.000"
                % (int(time.time() - srv.started) + 1, len(srv.sessions), srv.questions))
        self.wire.write(text.encode())

    def com_kill(self, arg):
        target = struct.unpack_from("<I", arg, 0)[0] if len(arg) >= 4 else 0
        self.kill_thread(target, False)
        self.send_ok()

    def com_shutdown(self, arg):
        raise errors.SPECIFIC_ACCESS("SHUTDOWN")

    def com_set_option(self, arg):
        opt = struct.unpack_from("<H", arg, 0)[0] if len(arg) >= 2 else 99
        if opt not in (0, 1):
            raise errors.UNKNOWN_COM()
        self.multi = opt == 0
        self.send_eof()


COMMANDS = {
    COM_QUERY: Session.query,
    COM_PING: lambda s, arg: s.send_ok(),
    COM_INIT_DB: Session.com_init_db,
    COM_FIELD_LIST: Session.field_list,
    COM_STATISTICS: Session.com_statistics,
    COM_PROCESS_INFO: lambda s, arg: s.send_result(s.processlist()),
    COM_PROCESS_KILL: Session.com_kill,
    COM_REFRESH: lambda s, arg: s.send_ok(),
    COM_DEBUG: lambda s, arg: s.send_eof(),
    COM_SHUTDOWN: Session.com_shutdown,
    COM_SET_OPTION: Session.com_set_option,
    COM_CHANGE_USER: Session.change_user,
    COM_STMT_PREPARE: Session.stmt_prepare,
    COM_STMT_EXECUTE: Session.stmt_execute,
    COM_STMT_SEND_LONG_DATA: Session.stmt_long_data,
    COM_STMT_CLOSE: Session.stmt_close,
    COM_STMT_RESET: Session.stmt_reset,
}
