"""Session statements: SET (variables, character sets, isolation), the
server's variables, USE, CREATE/DROP DATABASE, DROP TABLE and KILL."""

import copy
import os
import re

import apsw

from . import errors
from .backend import NAME_RE
from .catalog import ENGINE
from .charsets import CHARSETS, NOT_CLIENT_SETS, charset_of_collation
from .tokens import unquote_name, words
from .dialect import checked_charset, render, split_items, table_charset
from .coltypes import Ok

NO_LIMIT = 18446744073709551615
# Variables of the server that change nothing here: a SET of one is taken,
# with a warning that it is not emulated.
IGNORED_VARIABLES = ("sql_notes", "sql_warnings", "sql_log_bin", "optimizer_switch",
                     "sql_big_selects", "group_concat_max_len", "div_precision_increment",
                     "long_query_time")
ISOLATION_LEVELS = ("READ-UNCOMMITTED", "READ-COMMITTED", "REPEATABLE-READ", "SERIALIZABLE")


def sysvar_name(text):
    return re.sub(r"^@@((session|global|local)\.)?", "", text, flags=re.I).lower()


class SessionStatements:
    """The session-statement part of a session."""

    # -- the server's variables
    def sysvar_table(self):
        srv = self.server
        database_cs = self.database_charset()
        return {
            "autocommit": 1 if self.autocommit else 0,
            "tx_isolation": self.isolation, "transaction_isolation": self.isolation,
            "sql_select_limit": self.select_limit if self.select_limit is not None else NO_LIMIT,
            "version": srv.version, "version_comment": "Norvik test server",
            "character_set_client": self.cs_client.name,
            "character_set_connection": self.cs_connection.name,
            "character_set_results": self.cs_results.name if self.cs_results else None,
            "character_set_server": srv.default_charset.name,
            "character_set_database": database_cs.name,
            "character_set_system": "utf8",
            "collation_connection": self.collation, "collation_server": srv.default_charset.collation,
            "collation_database": database_cs.collation,
            "sql_mode": self.sql_mode, "sql_auto_is_null": self.auto_is_null,
            "max_allowed_packet": 1073741824, "net_buffer_length": 16384,
            "auto_increment_increment": 1, "auto_increment_offset": 1,
            "lower_case_table_names": 0, "time_zone": "SYSTEM", "system_time_zone": "UTC",
            "wait_timeout": 28800, "interactive_timeout": 28800, "net_write_timeout": 60,
            "net_read_timeout": 30, "tx_read_only": 0, "transaction_read_only": 0,
            "identity": self.last_insert_id, "last_insert_id": self.last_insert_id,
            "warning_count": len(self.warnings),
            "error_count": sum(1 for w in self.warnings if w[0] == "Error"),
            "hostname": "localhost",
            "port": srv.port, "socket": srv.args.socket or "", "have_ssl": "YES" if srv.tls else "DISABLED",
            "lock_wait_timeout": 31536000,
            "query_cache_size": 0, "query_cache_type": "OFF", "license": "GPL",
            "default_storage_engine": ENGINE, "storage_engine": ENGINE,
            "big_tables": 0, "sql_safe_updates": 0, "unique_checks": 1, "foreign_key_checks": 1,
        }

    def get_sysvar(self, name):
        if name in self.sysvars:
            return self.sysvars[name]
        table = self.sysvar_table()
        if name not in table:
            raise errors.UNKNOWN_SYSTEM_VARIABLE(name)
        return table[name]

    # -- SET
    # What a SET can change in the session.
    SET_STATE = ("vars", "sysvars", "cs_client", "cs_connection", "cs_results", "collation",
                 "autocommit", "isolation", "select_limit", "sql_mode", "auto_is_null")

    def set_statement(self, toks):
        """A SET takes effect whole or not at all, as a server's does: its
        assignments are made in order (NAMES among them, a later one of a
        variable winning), and when one fails, its error names it and what
        the others changed is put back."""
        saved = {name: copy.copy(getattr(self, name)) for name in self.SET_STATE}
        try:
            for item in split_items(toks):
                self.set_item(item)
        except Exception:
            for name, value in saved.items():
                setattr(self, name, value)
            raise
        # Autocommit switched on ends the open transaction, once the
        # statement has succeeded.
        if self.autocommit and not saved["autocommit"] and self.db_conn is not None \
                and not self.db_conn.getautocommit():
            self.sqlite("COMMIT")
        return Ok()

    @staticmethod
    def charset_named(value, variable="character_set_client"):
        """The character set a SET names; refused when a client could not
        talk in it."""
        name = "utf8" if value is None or str(value).upper() == "DEFAULT" else str(value).lower()
        if name not in CHARSETS:
            raise errors.UNKNOWN_CHARACTER_SET(name)
        if name in NOT_CLIENT_SETS and variable == "character_set_client":
            raise errors.WRONG_VALUE_FOR_VAR(variable, name)
        return CHARSETS[name]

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
            cs = self.charset_named(unquote_name(item[1]))
            collation = None
            if len(item) > 3 and kw[2] == "COLLATE":
                collation = unquote_name(item[3]).lower()
                if charset_of_collation(collation) is not cs:
                    raise errors.UNKNOWN_COLLATION(collation)
            self.set_names(cs, collation)
            return
        if kw[0] in ("CHARACTER", "CHARSET"):
            at = 2 if kw[0] == "CHARACTER" else 1
            if len(item) <= at:
                raise errors.parse_error(text)
            # The client's and the results set; the connection goes back to
            # the database's.
            cs = self.charset_named(unquote_name(item[at]))
            self.cs_client = self.cs_results = cs
            self.cs_connection = self.database_charset()
            self.collation = self.cs_connection.collation
            return
        # name = value
        if kw[0] in ("SESSION", "GLOBAL", "LOCAL"):
            item = item[1:]
        if len(item) < 3 or item[1].text not in ("=", ":="):
            raise errors.parse_error(text)
        target, value_toks = item[0], item[2:]
        if target.kind == "var":
            _, rows = self.sqlite("SELECT " + render(value_toks))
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
        _, rows = self.sqlite("SELECT " + render(toks))
        return rows[0][0] if rows else None

    def set_sysvar(self, name, toks):
        value = self.sysvar_value(toks)
        if name not in self.sysvar_table() and name not in IGNORED_VARIABLES:
            raise errors.UNKNOWN_SYSTEM_VARIABLE(name)

        def bad():
            return errors.WRONG_VALUE_FOR_VAR(name, " ".join(t.text for t in toks))

        if name == "autocommit":
            if value not in (0, 1, "0", "1", "DEFAULT"):
                raise bad()
            self.autocommit = value in (1, "1", "DEFAULT")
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
        elif name == "character_set_results":
            self.cs_results = None if value is None else self.charset_named(value, name)
        elif name == "character_set_client":
            self.cs_client = self.charset_named(value, name)
        elif name == "character_set_connection":
            self.cs_connection = self.charset_named(value, name)
            self.collation = self.cs_connection.collation
        elif name == "collation_connection":
            cs = charset_of_collation(str(value))
            if cs is None:
                raise errors.UNKNOWN_COLLATION(str(value))
            self.cs_connection, self.collation = cs, str(value).lower()
        elif name in IGNORED_VARIABLES:
            # Known to the server, nothing to do here: kept, with a warning.
            self.sysvars[name] = value
            self.warnings.append(errors.NOT_SUPPORTED_YET.warning("SET " + name))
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
            # [DEFAULT] CHARACTER SET | CHARSET [=] name, [DEFAULT] COLLATE [=] name
            cs_name = checked_charset(table_charset(rest[1:]))
            if exists:
                if cond:
                    return Ok()
                raise errors.DB_CREATE_EXISTS(name)
            conn = apsw.Connection(path)
            try:
                # The file keeps its database's character set (0: the server's).
                if cs_name is not None:
                    conn.cursor().execute("PRAGMA user_version = %d" % CHARSETS[cs_name].number)
            finally:
                conn.close()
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
        self.commit_implicitly()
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
