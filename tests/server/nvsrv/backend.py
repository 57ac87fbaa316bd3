"""The SQLite back end of a session: one database file per database (the
current one as SQLite's main database, the others attached under their
names), the authorizer that keeps client statements away from files and
pragmas, the server's functions, running statements, and SQLite's failures
turned into the server's errors."""

import ctypes
import datetime
import decimal
import functools
import os
import re
import time

import apsw

from . import decimals, errors
from .errors import ServerError
from .protocol import F_AUTO_INCREMENT, F_BLOB, F_NOT_NULL, F_PRI_KEY, T_BLOB
from .charsets import CHARSETS, by_number
from .dialect import AUTO_TYPE_RE, long_literals, render, table_default_charset
from .coltypes import (EXACT_COLLATION, NUMBER_PREFIX, Column, Ok, Result, column_from_decl,
                       column_from_values, fit_value, format_double, problem_text)

NAME_RE = re.compile(r"^[A-Za-z0-9_$]{1,64}$")
MAX_ATTACHED = 9
# A name a statement qualifies another with: `db`.x or db.x
QUALIFIER_RE = re.compile(r"(?:`([A-Za-z0-9_$]{1,64})`|\b([A-Za-z0-9_$]{1,64}))\s*\.")
INFORMATION_SCHEMA_NAME = "information_schema"
# The parameters that stand for long literals in a rendered statement.
LONG_LITERAL_RE = re.compile(r":(nvlit\d+)\b")
# Qualifiers that name no database file.
NOT_FILES = {"main", "temp", INFORMATION_SCHEMA_NAME}
# SQLite steps between two looks at whether a KILL ended the running statement.
KILL_CHECK_STEPS = 1000
# The character set of text columns whose declared type names none.
DEFAULT_TABLE_CHARSET = "utf8"

WRITE_ACTIONS = {apsw.SQLITE_CREATE_TABLE, apsw.SQLITE_CREATE_INDEX, apsw.SQLITE_CREATE_VIEW,
                 apsw.SQLITE_CREATE_TRIGGER, apsw.SQLITE_CREATE_TEMP_TABLE, apsw.SQLITE_INSERT,
                 apsw.SQLITE_UPDATE, apsw.SQLITE_DELETE, apsw.SQLITE_DROP_TABLE,
                 apsw.SQLITE_ALTER_TABLE, apsw.SQLITE_DROP_INDEX, apsw.SQLITE_DROP_VIEW}


class _Describe:
    """The columns of a statement as SQLite prepares it now: name, declared
    type and origin (database, table, column; None for an expression).
    Asked of the library that apsw uses, through a statement of our own:
    apsw describes its cached statements as they were first prepared, even
    after a table changed."""

    def __init__(self):
        try:
            lib = ctypes.CDLL("libsqlite3.so.0")
            lib.sqlite3_prepare_v2.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_void_p), ctypes.c_void_p]
            for f in ("sqlite3_column_origin_name", "sqlite3_column_table_name",
                      "sqlite3_column_database_name", "sqlite3_column_name",
                      "sqlite3_column_decltype"):
                getattr(lib, f).restype = ctypes.c_char_p
                getattr(lib, f).argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.sqlite3_column_count.argtypes = [ctypes.c_void_p]
            lib.sqlite3_finalize.argtypes = [ctypes.c_void_p]
            self.lib = lib
        except (OSError, AttributeError):
            self.lib = None

    def __call__(self, conn, sql):
        if self.lib is None:
            return None
        lib = self.lib
        stmt = ctypes.c_void_p()
        if lib.sqlite3_prepare_v2(conn.sqlite3pointer(), sql.encode("utf-8"), -1,
                                  ctypes.byref(stmt), None) != 0 or not stmt:
            return None
        try:
            out = []
            for i in range(lib.sqlite3_column_count(stmt)):
                decl = lib.sqlite3_column_decltype(stmt, i)
                origin = lib.sqlite3_column_origin_name(stmt, i)
                if origin is not None:
                    origin = (lib.sqlite3_column_database_name(stmt, i).decode(),
                              lib.sqlite3_column_table_name(stmt, i).decode(), origin.decode())
                out.append((lib.sqlite3_column_name(stmt, i).decode(),
                            decl.decode() if decl is not None else None, origin))
            return out
        finally:
            lib.sqlite3_finalize(stmt)


describe = _Describe()


@functools.lru_cache(maxsize=256)
def like_pattern(pattern, escape):
    """A LIKE pattern (text or bytes, as the value) as a regular expression:
    % any run, _ any one character (or byte), the escape character takes
    the next one as it is.  Text compares blind to letter case, bytes byte
    for byte."""
    binary = isinstance(pattern, bytes)
    chars = [pattern[k:k + 1] for k in range(len(pattern))]
    pct, one = (b"%", b"_") if binary else ("%", "_")
    out = []
    k = 0
    while k < len(chars):
        ch = chars[k]
        if escape is not None and ch == escape and k + 1 < len(chars):
            out.append(re.escape(chars[k + 1]))
            k += 2
            continue
        out.append((b".*" if binary else ".*") if ch == pct else
                   (b"." if binary else ".") if ch == one else re.escape(ch))
        k += 1
    body = (b"" if binary else "").join(out)
    return re.compile(body, re.S if binary else re.S | re.I)


def _like_operand(v, binary):
    if isinstance(v, float):
        v = format_double(v)
    elif not isinstance(v, (str, bytes)):
        v = str(v)
    if binary and isinstance(v, str):
        return v.encode("utf-8", "surrogateescape")
    return v


@functools.lru_cache(maxsize=65536)
def _number_key(text):
    """The order of an exact number kept as text: its value; text that is
    no number (an UPDATE may write one) as its leading number, after the
    numbers of that value and by its text."""
    m = NUMBER_PREFIX.match(text)
    if m and not text[m.end():].strip():
        return decimal.Decimal(m.group(1)), ""
    return (decimal.Decimal(m.group(1)) if m else decimal.Decimal(0)), text


def compare_numbers(a, b):
    """The collation of DECIMAL and BIGINT UNSIGNED columns."""
    ka, kb = _number_key(a), _number_key(b)
    return (ka > kb) - (ka < kb)


def like(pattern, value, escape=None):
    """x LIKE pattern [ESCAPE e]: the whole value, NUL bytes included;
    bytes when either side is bytes (a BLOB or a binary literal)."""
    if pattern is None or value is None:
        return None
    binary = isinstance(pattern, bytes) or isinstance(value, bytes)
    pattern, value = _like_operand(pattern, binary), _like_operand(value, binary)
    if escape is not None:
        escape = _like_operand(escape, binary)
        if len(escape) > 1:
            raise errors.WRONG_ARGUMENTS("ESCAPE")
        escape = escape or None
    return 1 if like_pattern(pattern, escape).fullmatch(value) else 0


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
        self.exact_functions = False  # registered by the first statement that needs them
        conn.setauthorizer(self.authorize)
        # A KILL ends the client's statement from the session's own thread,
        # between steps of it: never a statement of the server's own, nor one
        # that starts after the kill was answered.
        conn.setprogresshandler(self.killed_while_running, KILL_CHECK_STEPS)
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

    # A statement attaches the databases it names, and they are detached
    # again once no transaction is open (see SqlFront.execute): SQLite reads
    # the schema of every attached database and, inside a transaction,
    # keeps the lock it read it under until the end, so a connection holding
    # databases it does not use would block others writing there.
    def attach(self, name):
        """Attaches a database by name; True when it is there now."""
        if not name or name == self.db or name in self.attached:
            return bool(name)
        if self.db_conn is None:
            self.open_db(None)
        if not NAME_RE.match(name) or len(self.attached) >= MAX_ATTACHED \
                or not os.path.exists(self.server.db_path(name)):
            return False
        try:
            with self.trusted():
                self.db_conn.cursor().execute("ATTACH DATABASE ? AS %s" % name,
                                              (self.server.db_path(name),))
        except apsw.Error:
            return False
        self.attached.add(name)
        return True

    def attach_named(self, sql):
        """Attaches the databases a statement text qualifies names with."""
        if "." not in sql:
            return
        for quoted, plain in QUALIFIER_RE.findall(sql):
            name = quoted or plain
            if name not in self.attached and name != self.db and name not in NOT_FILES:
                self.attach(name)

    def attach_all(self):
        """Attaches every database there is room for."""
        for name in self.server.databases():
            self.attach(name)

    def detach(self, names):
        for name in names:
            if name in self.attached:
                try:
                    with self.trusted():
                        self.db_conn.cursor().execute("DETACH DATABASE %s" % name)
                    self.attached.discard(name)
                except apsw.Error:
                    pass

    def database_charset(self, schema=None):
        """The default character set of a database (the current one when
        None): the one CREATE DATABASE named, else the server's."""
        schema = schema or self.db
        number = 0
        if schema and schema != INFORMATION_SCHEMA_NAME and self.db_conn is not None \
                and self.attach(schema):
            prefix = "" if schema == self.db else schema + "."
            with self.trusted():
                number = list(self.db_conn.cursor().execute("PRAGMA %suser_version" % prefix))[0][0]
        return by_number(number) or self.server.default_charset

    def trusted(self):
        return _Trusted(self)

    def killed_while_running(self):
        return self.running_statement and self.kill_event.is_set()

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
                if not s.kill_event.wait(float(n or 0)):
                    return 0
            finally:
                s.sleeping = False
            # Killed: a statement that does nothing else answers 1, any other
            # ends as interrupted.
            if s.sleep_alone:
                return 1
            raise errors.QUERY_INTERRUPTED()

        def octet_length(v):
            if v is None:
                return None
            if isinstance(v, bytes):
                return len(v)
            return len(str(v).encode(s.cs_connection.codec, "replace"))

        def changed(differs):
            # the test of ON DUPLICATE KEY UPDATE: whether the row it updates changes
            if differs:
                s.upsert_changed = True
            return differs

        def locate(sub, text, start=1):
            if sub is None or text is None:
                return None
            return str(text).find(str(sub), max(int(start) - 1, 0)) + 1

        fns = {
            "nv_fit": (lambda v, k, r, *quiet: s.fit_one(v, k, r, bool(quiet)), -1),
            "nv_row": (lambda rowid: s.update_rows.setdefault(rowid, len(s.update_rows) + 1), 1),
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
            "nv_changed": (changed, 1),
        }
        for name, (fn, nargs) in fns.items():
            c.createscalarfunction(name, fn, nargs)
        c.createcollation(EXACT_COLLATION, compare_numbers)
        # SQLite's own LIKE reads text up to a NUL and has no escape
        # character unless one is named.
        c.createscalarfunction("like", like, 2)
        c.createscalarfunction("like", like, 3)
        c.createscalarfunction("regexp", lambda p, t: None if p is None or t is None else
                               1 if re.search(str(p), str(t), re.I) else 0, 2)

    def fit_one(self, v, k, r, quiet=False):
        """A value of row r for the k-th column of the INSERT or UPDATE being
        run, made to fit the column; a problem is a warning (none when
        quiet: the value is made a second time), or an error in strict mode
        or for text the column's character set cannot hold."""
        fit = self.fits[k]
        v, problem = fit_value(fit, v, self.cs_connection.codec)
        if problem is None:
            return v
        what = problem[0]
        if what == "string":
            raise errors.INCORRECT_STRING_VALUE(problem_text(problem), fit.name, r)
        if what == "range":
            err = errors.OUT_OF_RANGE
            args = (fit.name, r)
        elif what == "number" and fit.kind in ("int", "decimal"):
            err = errors.INCORRECT_NUMBER_VALUE if fit.kind == "int" else errors.INCORRECT_DECIMAL_VALUE
            args = (problem[1], fit.name, r)
        elif fit.kind in ("int", "decimal", "float", "set"):
            err = errors.DATA_TRUNCATED
            args = (fit.name, r)
        else:
            err = errors.DATA_TOO_LONG if self.strict else errors.DATA_TRUNCATED
            args = (fit.name, r)
        if self.strict:
            raise err(*args)
        if not quiet:
            self.warnings.append(err.warning(*args))
        return v

    def set_last_id(self, v):
        self.last_insert_id = int(v)
        self.last_id_given = True
        return self.last_insert_id

    # -- running statements
    def sqlite(self, sql, bindings=None):
        """Runs one SQLite statement; returns (declared types or None, rows)."""
        if self.db_conn is None:
            self.open_db(None)
        self.attach_named(sql)
        if bindings is None and ":nvlit" in sql:
            values = long_literals()
            bindings = {k: values[k] for k in LONG_LITERAL_RE.findall(sql) if k in values}
        cur = self.db_conn.cursor()
        desc = []

        def trace(c, text, b):
            try:
                desc.append(c.getdescription())
            except apsw.ExecutionCompleteError:
                desc.append(())
            return True

        cur.exectrace = trace
        if self.kill_event.is_set():  # killed before it could start
            raise errors.QUERY_INTERRUPTED()
        self.running_statement = True
        try:
            it = cur.execute(sql, bindings) if bindings is not None else cur.execute(sql)
            rows = list(it)
        except ServerError:
            raise
        except apsw.Error as e:
            raise self.map_error(e, sql)
        except (ValueError, TypeError, OverflowError) as e:
            raise errors.UNKNOWN_ERROR(str(e))
        finally:
            self.running_statement = False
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
        m = re.search(r"no such column: ([\w.]+)|has no column named (\w+)", msg)
        if m:
            return errors.BAD_FIELD(m.group(1) or m.group(2))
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
    def table_charset(self, schema, table):
        """The name of a table's default character set (its database's when
        the table is unknown or keeps none)."""
        info = self.table_info(schema, table)
        return (info and table_default_charset(info[1])) or self.database_charset(schema).name

    def own_schema(self, schema):
        """A statement's qualifier as a database name: the current
        database's own name stands as SQLite's "main" in its rewritten
        text (see SqlFront.current_db_as_main)."""
        return None if schema == "main" else schema

    def table_info(self, schema, table):
        schema = self.own_schema(schema)
        # A table name may hold any character but NUL (it is quoted here).
        if not table or "\0" in table or len(table) > 64 or (schema and not NAME_RE.match(schema)):
            return None
        prefix = (schema + ".") if schema and schema != self.db else ""
        if prefix and not self.attach(schema):
            return None
        cur = self.db_conn.cursor()
        with self.trusted():
            rows = list(cur.execute('PRAGMA %stable_info("%s")' % (prefix, table.replace('"', '""'))))
        if not rows:
            return None
        sql_rows = list(self.db_conn.cursor().execute(
            "SELECT sql FROM %ssqlite_master WHERE type='table' AND name=?" % prefix, (table,)))
        create = (sql_rows[0][0] or "") if sql_rows else ""
        return rows, create

    def table_columns(self, schema, table):
        schema = self.own_schema(schema)
        info = self.table_info(schema, table)
        if info is None:
            raise errors.NO_SUCH_TABLE(schema or self.db, table)
        rows, create = info
        pk_count = sum(1 for r in rows if r[5])
        cols = []
        for cid, name, decl, notnull, default, pk in rows:
            col = column_from_decl(name, decl or "", CHARSETS[DEFAULT_TABLE_CHARSET]) or \
                Column(name, T_BLOB, 0, F_BLOB, charset=33, chars=65535)
            if notnull or pk:
                col.flags |= F_NOT_NULL
            if pk:
                col.flags |= F_PRI_KEY
                if pk_count == 1 and (decl or "").upper() == "INTEGER":
                    col.flags |= F_AUTO_INCREMENT
                    declared = AUTO_TYPE_RE.search(create)
                    typed = declared and column_from_decl(name, declared.group(1), CHARSETS["utf8"])
                    if typed and typed.chars is None:
                        col.type, col.length, col.decimals = typed.type, typed.length, typed.decimals
                        col.flags |= typed.flags
            col.table = col.org_table = table
            col.db = schema or self.db or ""
            col.default_sql = default
            if isinstance(default, str) and default.upper() == "NULL":
                default = None  # DEFAULT NULL: no default, as the server reports it
            if isinstance(default, str) and default[:1] == "'":
                default = default[1:-1].replace("''", "'")
            col.default = default
            cols.append(col)
        return cols

    def declared_types(self, exprs, from_toks):
        """The declared type (or None) of each of the expressions as the
        FROM clause's tables give them; None when SQLite cannot prepare them."""
        sql = "SELECT %s %s" % (", ".join(render(e) for e in exprs), render(from_toks))
        if self.db_conn is None:
            self.open_db(None)
        self.attach_named(sql)
        desc = describe(self.db_conn, sql)
        return [decl for _, decl, _ in desc] if desc and len(desc) == len(exprs) else None

    def use_exact_functions(self):
        """The exact DECIMAL functions on the connection: only connections
        that use them pay for them."""
        if self.db_conn is None:
            self.open_db(None)
        if not self.exact_functions:
            decimals.register(self.db_conn, self)
            self.exact_functions = True

    def select_result(self, sql, exact=None):
        """A SELECT's result: descriptions from the declared types of the
        columns it reads, else from all the values of the column, also those
        that the select limit then leaves out (so that a limit of 0 describes
        the columns as the full statement would); exact (decimals.ExactColumns)
        says where the exact values of DECIMAL expressions go."""
        if exact is not None:
            self.use_exact_functions()
        desc, rows = self.sqlite(sql)
        desc = describe(self.db_conn, sql) or [(name, decl, None) for name, decl in desc]
        exact_columns = {}
        if exact is not None:
            desc, rows, exact_columns = exact.apply(desc, rows)
        tables = {}
        cols = []
        for i, (name, decl, origin) in enumerate(desc):
            col = exact_columns.get(i)
            if col is None and decl:
                col = column_from_decl(name, decl, CHARSETS[DEFAULT_TABLE_CHARSET])
            if col is None:
                col = column_from_values(name, [r[i] for r in rows], self.cs_connection)
            if origin is None:
                col.org_name = ""
            else:
                dbname, table, org_name = origin
                schema = self.db if dbname == "main" else "" if dbname == "temp" else dbname
                key = (schema, table)
                if key not in tables:
                    try:
                        tables[key] = {c.name.lower(): c for c in self.table_columns(schema or None, table)}
                    except (ServerError, apsw.Error):
                        tables[key] = {}
                tc = tables[key].get(org_name.lower())
                if tc is not None and tc.flags & F_AUTO_INCREMENT:
                    # a key SQLite numbers: described by the type it was declared with
                    col.type, col.length, col.decimals, col.flags = tc.type, tc.length, tc.decimals, tc.flags
                elif tc is not None:
                    col.flags |= tc.flags & (F_NOT_NULL | F_PRI_KEY | F_AUTO_INCREMENT)
                col.table = col.org_table = table
                col.db = schema or ""
                col.org_name = org_name
            cols.append(col)
        if self.select_limit is not None:
            rows = rows[:self.select_limit]
        return Result(cols, rows)

    def begin_if_needed(self):
        if not self.autocommit and self.db_conn.getautocommit():
            self.db_conn.cursor().execute("BEGIN")

    def commit_implicitly(self):
        """Statements that define tables end the open transaction first and
        run outside any, as on the server."""
        if self.db_conn is not None and not self.db_conn.getautocommit():
            self.db_conn.cursor().execute("COMMIT")

    def modify(self, sql, insert=False, ddl=False):
        if self.db_conn is None:
            self.open_db(None)
        if ddl:
            self.commit_implicitly()
        else:
            self.begin_if_needed()
        before = self.db_conn.totalchanges()
        desc, rows = self.sqlite(sql)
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
