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
from .catalog import Catalog
from .charsets import CHARSETS, by_number
from .errors import ConnectionClosed, ServerError
from .faults import Faults
from .dialect import long_literals
from .front import SqlFront
from .prepared import Prepared
from .routines import Routines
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


class Session(Login, Faults, SqlFront, SessionStatements, Show, Catalog, Backend, Prepared, Routines, Bench):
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
        self.info = None               # the statement being run, for the process list
        self.command_started = time.time()
        self.kill_event = threading.Event()
        self.stall_at_row = None       # (row, seconds) of a stall inside the next result
        self.scripted_warnings = []    # what the next statement's warnings start with
        self.sleeping = False
        self.sleep_alone = False       # the statement is a SLEEP() and nothing else
        self.running_statement = False  # SQLite runs a statement of the client's
        self.last_id_given = False     # LAST_INSERT_ID(expr) ran in the statement
        self.upsert_changed = False    # ON DUPLICATE KEY UPDATE changed the row
        self.closed = False
        self.stmts = {}
        self.next_stmt = 1
        self.sink_rows = 0
        self.fits = []                 # how the columns of the INSERT or UPDATE being run take values
        self.update_rows = {}          # the number of each row the UPDATE being run reached
        self.reset_session()

    # -- session state
    def reset_session(self):
        self.vars = {}
        self.set_names(CHARSETS["utf8"])
        self.autocommit = self.server.autocommit
        self.isolation = "REPEATABLE-READ"
        self.select_limit = None
        self.sql_mode = ""
        self.auto_is_null = 1
        self.last_insert_id = 0
        self.row_count = 0
        self.sysvars = {}
        self.warnings = []

    def set_names(self, cs, collation=None):
        """The client, connection and results character sets in one."""
        self.cs_client = self.cs_connection = self.cs_results = cs
        self.collation = collation or cs.collation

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

    @property
    def strict(self):
        mode = self.sql_mode.upper()
        return "STRICT_TRANS_TABLES" in mode or "STRICT_ALL_TABLES" in mode

    def column_charset(self, col):
        """The character set a text column's values and description are
        sent in: the results set, or without one the column's own."""
        return self.cs_results or by_number(col.charset) or self.cs_connection

    def warning_count(self):
        return min(len(self.warnings), 0xFFFF)

    # -- replies
    def send_ok(self, ok=None, more=False):
        ok = ok or Ok()
        status = self.status() | (STATUS_MORE_RESULTS if more else 0)
        p = b"\0" + lenenc_int(ok.affected) + lenenc_int(ok.insert_id)
        if self.p41:
            p += struct.pack("<HH", status, self.warning_count())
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
            self.wire.write(b"\xfe" + struct.pack("<HH", self.warning_count(), status))
        else:
            self.wire.write(b"\xfe")

    def field_packet(self, col, with_default=False):
        meta = self.cs_results or CHARSETS["utf8"]

        def enc(s):
            return s.encode(meta.codec, "replace")

        if col.chars is None:
            number, length = col.charset, col.length
        else:
            cs = self.column_charset(col)
            number = cs.number if self.cs_results else col.charset
            length = col.chars * cs.maxlen
        length = min(length, 0xFFFFFFFF)
        if self.p41:
            p = (lenenc_str(b"def") + lenenc_str(enc(col.db)) + lenenc_str(enc(col.table))
                 + lenenc_str(enc(col.org_table)) + lenenc_str(enc(col.name))
                 + lenenc_str(enc(col.org_name))
                 + b"\x0c" + struct.pack("<HIBHB", number, length,
                                         col.type, col.flags & 0xFFFF, col.decimals) + b"\0\0")
        else:
            p = (lenenc_str(enc(col.table)) + lenenc_str(enc(col.name))
                 + lenenc_str(struct.pack("<I", min(length, 0xFFFFFF))[:3])
                 + lenenc_str(bytes([col.type]))
                 + lenenc_str(struct.pack("<HB", col.flags & 0xFFFF, col.decimals)))
        if with_default:
            p += b"\xfb" if col.default is None else lenenc_str(enc(str(col.default)))
        return p

    def value_codecs(self, columns):
        return [self.column_charset(c).codec if c.chars is not None else self.cs_connection.codec
                for c in columns]

    def send_result(self, res, more=False):
        codecs = self.value_codecs(res.columns)
        self.wire.write(lenenc_int(len(res.columns)))
        for col in res.columns:
            self.wire.write(self.field_packet(col))
        self.send_eof()
        for n, row in enumerate(res.rows):
            if self.stall_at_row is not None and n == self.stall_at_row[0]:
                self.stall_mid_result()
            parts = []
            for v, col, codec in zip(row, res.columns, codecs):
                b = encode_value(v, col, codec)
                parts.append(b"\xfb" if b is None else lenenc_str(b))
            self.wire.write(b"".join(parts))
            if len(self.wire.out) >= 256:
                self.wire.flush()
        self.send_eof(more)

    def stall_mid_result(self):
        """The rows so far reach the client, then the rest waits: a KILL
        meanwhile ends the statement as interrupted."""
        seconds = self.stall_at_row[1]
        self.stall_at_row = None
        self.wire.flush()
        if self.kill_event.wait(seconds):
            raise errors.QUERY_INTERRUPTED()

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
        """Called on the killer's thread: the session's own thread sees the
        kill (a stall's or SLEEP's wait ends, SQLite's progress handler stops
        the running statement, a statement not yet started does not start)
        and answers 1317; the command loop forgets it before the next
        command.  SQLite's own interrupt is not used: it would end whatever
        statement the connection runs when it lands, the server's own
        look-ups too."""
        self.kill_event.set()
        if not query_only:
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
            self.stall_at_row = None
            with self.server.lock:
                self.server.questions += 1
            if cmd == COM_QUIT:
                return
            if cmd in LOGGED_COMMANDS:
                self.server.statement_log.write(self.id, LOGGED_COMMANDS[cmd], arg)
                self.info = arg[:1024].decode(self.cs_client.codec, "replace")
            elif cmd == COM_PING:
                self.server.statement_log.write(self.id, "ping", b"")
            self.command = COMMAND_NAMES.get(cmd, "Query")
            self.command_started = time.time()
            try:
                self.dispatch(cmd, arg)
            except ServerError as e:
                self.send_error(e.code, e.sqlstate, e.message)
            finally:
                long_literals().clear()
            self.command, self.info = "Sleep", None
            self.command_started = time.time()
            self.wire.flush()

    def dispatch(self, cmd, arg):
        handler = COMMANDS.get(cmd)
        if handler is None:
            raise errors.UNKNOWN_COM()
        handler(self, arg)

    def com_init_db(self, arg):
        self.use_db(arg.decode(self.cs_client.codec, "replace"))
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
        # Only root may stop the server, as only root may stop others'
        # connections.
        if self.user != "root":
            raise errors.SPECIFIC_ACCESS("SHUTDOWN")
        self.send_ok()
        self.wire.flush()
        self.server.log.note(self.id, "shutdown")
        self.server.shutdown()

    def com_set_option(self, arg):
        opt = struct.unpack_from("<H", arg, 0)[0] if len(arg) >= 2 else 99
        if opt not in (0, 1):
            raise errors.UNKNOWN_COM()
        self.multi = opt == 0
        self.send_eof()


LOGGED_COMMANDS = {COM_QUERY: "query", COM_STMT_PREPARE: "prepare"}
COMMAND_NAMES = {COM_STMT_EXECUTE: "Execute", COM_STMT_PREPARE: "Prepare", COM_PING: "Ping",
                 COM_FIELD_LIST: "Field List", COM_INIT_DB: "Init DB"}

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
