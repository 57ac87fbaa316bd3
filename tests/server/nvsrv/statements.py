"""Session statements: SET (variables, character sets, isolation), the
server's variables, USE, CREATE/DROP DATABASE, DROP TABLE and KILL."""

import os
import re

import apsw

from . import errors
from .backend import NAME_RE
from .charsets import CHARSETS
from .tokens import unquote_name, words
from .dialect import render
from .coltypes import Ok

NO_LIMIT = 18446744073709551615
ISOLATION_LEVELS = ("READ-UNCOMMITTED", "READ-COMMITTED", "REPEATABLE-READ", "SERIALIZABLE")


def sysvar_name(text):
    return re.sub(r"^@@((session|global|local)\.)?", "", text, flags=re.I).lower()


class SessionStatements:
    """The session-statement part of a session."""

    # -- the server's variables
    def sysvar_table(self):
        srv = self.server
        return {
            "autocommit": 1 if self.autocommit else 0,
            "tx_isolation": self.isolation, "transaction_isolation": self.isolation,
            "sql_select_limit": self.select_limit if self.select_limit is not None else NO_LIMIT,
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
            raise errors.UNKNOWN_SYSTEM_VARIABLE(name)
        return table[name]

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

    def set_charset_name(self, tok):
        name = unquote_name(tok).lower()
        if name == "default":
            name = "utf8"
        if name not in CHARSETS:
            raise errors.UNKNOWN_CHARACTER_SET(name)
        return name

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
            raise errors.parse_error(text)
        if kw[0] == "NAMES":
            if len(item) < 2:
                raise errors.parse_error(text)
            name = self.set_charset_name(item[1])
            self.charset_client = self.charset_results = name
            self.collation = unquote_name(item[3]).lower() if len(item) > 3 and kw[2] == "COLLATE" \
                else name + ("_bin" if name == "binary" else "_general_ci")
            return
        if kw[0] in ("CHARACTER", "CHARSET"):
            name = self.set_charset_name(item[2 if kw[0] == "CHARACTER" else 1])
            self.charset_client = self.charset_results = name
            return
        # name = value
        if kw[0] in ("SESSION", "GLOBAL", "LOCAL"):
            item = item[1:]
        if len(item) < 3 or item[1].text not in ("=", ":="):
            raise errors.parse_error(text)
        target, value_toks = item[0], item[2:]
        if target.kind == "var":
            _, rows = self.sqlite("SELECT " + render(value_toks), want_rows=False)
            self.vars[target.text[1:].strip("`").lower()] = rows[0][0] if rows else None
            return
        if target.kind == "sysvar":
            name = sysvar_name(target.text)
        elif target.kind in ("word", "ident"):
            name = unquote_name(target).lower()
        else:
            raise errors.parse_error(text)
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
            raise errors.UNKNOWN_SYSTEM_VARIABLE(name)

        def bad():
            return errors.WRONG_VALUE_FOR_VAR(name, " ".join(t.text for t in toks))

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
                self.select_limit = None if n >= NO_LIMIT else max(n, 0)
        elif name in ("tx_isolation", "transaction_isolation"):
            v = str(value).upper().replace(" ", "-")
            if v == "DEFAULT":
                v = "REPEATABLE-READ"
            if v not in ISOLATION_LEVELS:
                raise bad()
            self.isolation = v
        elif name in ("character_set_results", "character_set_client", "character_set_connection"):
            if value is None and name == "character_set_results":
                self.charset_results = None
                return
            v = "utf8" if value in (None, "DEFAULT") else str(value).lower()
            if v not in CHARSETS:
                raise errors.UNKNOWN_CHARACTER_SET(v)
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

    # -- databases and tables
    def use_db(self, name):
        self.check_db_name(name)
        if self.db_conn is not None and not self.db_conn.getautocommit():
            self.db_conn.cursor().execute("COMMIT")
        self.open_db(name)

    def database_statement(self, verb, rest):
        srv = self.server
        cond = len(rest) >= 2 and rest[0].upper() == "IF" and rest[1].upper() in ("EXISTS", "NOT")
        if cond:
            rest = rest[3:] if rest[1].upper() == "NOT" else rest[2:]
        if not rest:
            raise errors.parse_error("")
        name = unquote_name(rest[0])
        if not NAME_RE.match(name):
            raise errors.WRONG_DB_NAME(name)
        path = srv.db_path(name)
        exists = os.path.exists(path)
        if verb == "CREATE":
            if exists:
                if cond:
                    return Ok()
                raise errors.DB_CREATE_EXISTS(name)
            apsw.Connection(path).close()
            self.attach_all()
            return Ok(1)
        if not exists:
            if cond:
                return Ok()
            raise errors.DB_DROP_EXISTS(name)
        if name in self.attached:
            with self.trusted():
                self.sqlite("DETACH DATABASE %s" % name)
            self.attached.discard(name)
        os.unlink(path)
        if name == self.db:
            self.open_db(None)
        return Ok()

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

    # -- KILL
    def kill_statement(self, toks):
        rest = toks[1:]
        query_only = False
        if rest and rest[0].upper() in ("QUERY", "CONNECTION"):
            query_only = rest[0].upper() == "QUERY"
            rest = rest[1:]
        if len(rest) != 1 or rest[0].kind != "num":
            raise errors.parse_error(" ".join(t.text for t in toks))
        self.kill_thread(int(rest[0].text), query_only)
        return Ok()

    def kill_thread(self, target, query_only):
        srv = self.server
        with srv.lock:
            victim = srv.sessions.get(target)
        if victim is None:
            raise errors.NO_SUCH_THREAD(target)
        # Only the same account may stop a connection (root may stop any).
        if victim.user != self.user and self.user != "root":
            raise errors.KILL_DENIED(target)
        victim.kill(query_only)
