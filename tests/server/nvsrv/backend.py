"""The SQLite back end of a session: one database file per database (the
current one as SQLite's main database, the others attached under their
names), the authorizer that keeps client statements away from files and
pragmas, the server's functions, running statements, and SQLite's failures
turned into the server's errors."""

import datetime
import os
import re
import time

import apsw

from . import errors
from .errors import ServerError
from .protocol import F_AUTO_INCREMENT, F_BLOB, F_NOT_NULL, F_PRI_KEY, T_BLOB
from .coltypes import Column, Ok, Result, column_from_decl, column_from_values, format_double

NAME_RE = re.compile(r"^[A-Za-z0-9_$]{1,64}$")
MAX_ATTACHED = 9

WRITE_ACTIONS = {apsw.SQLITE_CREATE_TABLE, apsw.SQLITE_CREATE_INDEX, apsw.SQLITE_CREATE_VIEW,
                 apsw.SQLITE_CREATE_TRIGGER, apsw.SQLITE_CREATE_TEMP_TABLE, apsw.SQLITE_INSERT,
                 apsw.SQLITE_UPDATE, apsw.SQLITE_DELETE, apsw.SQLITE_DROP_TABLE,
                 apsw.SQLITE_ALTER_TABLE, apsw.SQLITE_DROP_INDEX, apsw.SQLITE_DROP_VIEW}


class _Trusted:
    def __init__(self, sess):
        self.sess = sess

    def __enter__(self):
        self.sess.internal += 1

    def __exit__(self, *exc):
        self.sess.internal -= 1


class Backend:
    """The back-end part of a session."""

    # -- databases
    def check_db_name(self, name):
        if not NAME_RE.match(name) or not os.path.exists(self.server.db_path(name)):
            raise errors.BAD_DB(name)

    def open_db(self, db):
        srv = self.server
        if db is not None:
            self.check_db_name(db)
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
            if name != self.db and name not in self.attached and len(self.attached) < MAX_ATTACHED:
                try:
                    with self.trusted():
                        self.db_conn.cursor().execute("ATTACH DATABASE ? AS %s" % name,
                                                      (self.server.db_path(name),))
                    self.attached.add(name)
                except apsw.Error:
                    pass

    def trusted(self):
        return _Trusted(self)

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

    # -- running statements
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
            raise errors.UNKNOWN_ERROR(str(e))
        return (desc[-1] if desc else ()), rows

    def map_error(self, e, sql):
        msg = str(e).split(": ", 1)[-1] if ": " in str(e) else str(e)
        low = msg.lower()
        m = re.search(r"no such table: (?:(\w+)\.)?(\w+)", msg)
        if m and self.db is None and not m.group(1):
            return errors.NO_DB()
        if "not authorized" in low:
            if self.db is None:
                return errors.NO_DB()
            return errors.SPECIFIC_ACCESS("SUPER")
        if m:
            return errors.NO_SUCH_TABLE(m.group(1) or self.db or "", m.group(2))
        m = re.search(r"table `?(\w+)`? already exists", msg)
        if m:
            return errors.TABLE_EXISTS(m.group(1))
        m = re.search(r"no such column: ([\w.]+)", msg)
        if m:
            return errors.BAD_FIELD(m.group(1))
        m = re.search(r"(?:UNIQUE|PRIMARY KEY) constraint failed: (.*)", msg)
        if m:
            return errors.DUP_ENTRY(",".join(k.split(".")[-1] for k in m.group(1).split(", ")))
        m = re.search(r"NOT NULL constraint failed: ([\w.]+)", msg)
        if m:
            return errors.BAD_NULL(m.group(1).split(".")[-1])
        if "foreign key constraint failed" in low:
            return errors.NO_REFERENCED_ROW()
        if "check constraint failed" in low:
            return errors.CONSTRAINT_FAILED(msg)
        m = re.search(r"ambiguous column name: ([\w.]+)", msg)
        if m:
            return errors.NON_UNIQ(m.group(1))
        if re.search(r"has \d+ columns but \d+ values|\d+ values for \d+ columns", msg):
            return errors.WRONG_VALUE_COUNT(1)
        m = re.search(r"duplicate column name: (\w+)", msg)
        if m:
            return errors.DUP_FIELDNAME(m.group(1))
        m = re.search(r"no such function: (\w+)", msg)
        if m:
            return errors.SP_DOES_NOT_EXIST("FUNCTION", self.db or "", m.group(1))
        m = re.search(r"no such index: (\w+)", msg)
        if m:
            return errors.CANT_DROP_KEY(m.group(1))
        if isinstance(e, (apsw.BusyError, apsw.LockedError)):
            return errors.LOCK_WAIT_TIMEOUT()
        if isinstance(e, apsw.InterruptError):
            return errors.QUERY_INTERRUPTED()
        if "syntax error" in low or "incomplete input" in low or "unrecognized token" in low:
            m = re.search(r'near "(.*)"', msg, re.S)
            near = sql[sql.find(m.group(1)):] if m and m.group(1) in sql else ""
            return errors.parse_error(near)
        if isinstance(e, apsw.ReadOnlyError):
            return errors.READ_ONLY()
        return errors.UNKNOWN_ERROR(msg)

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
            raise errors.NO_SUCH_TABLE(schema or self.db, table)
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

    def select_result(self, sql):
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
