"""What the catalog functions of a client read: SHOW TABLE STATUS, SHOW
KEYS, the information schema's views TABLES, TABLE_PRIVILEGES,
COLUMN_PRIVILEGES, KEY_COLUMN_USAGE, REFERENTIAL_CONSTRAINTS and ROUTINES,
and the system database "norvik" with its tables tables_priv, columns_priv
and proc.

All of it comes from SQLite's own metadata.  The information schema is a
database in memory, attached as "information_schema" and filled again for
each statement that names it.  Privileges are not emulated, so their
tables and views are empty; ROUTINES shows the rows of norvik.proc, which
CREATE PROCEDURE and CREATE FUNCTION write (routines.py)."""

import apsw

from . import errors
from .dialect import INDEX_NAME_MARK, table_comment
from .coltypes import Result, int_column, text_column

ENGINE = "NvDB"
SYSTEM_DB = "norvik"
INFORMATION_SCHEMA = "information_schema"

# The system tables, as the server keeps them.
SYSTEM_TABLES = [
    "CREATE TABLE tables_priv (Host CHAR(60), Db CHAR(64), User CHAR(32), Table_name CHAR(64), "
    "Grantor CHAR(93), Timestamp TIMESTAMP, Table_priv VARCHAR(255), Column_priv VARCHAR(255))",
    "CREATE TABLE columns_priv (Host CHAR(60), Db CHAR(64), User CHAR(32), Table_name CHAR(64), "
    "Column_name CHAR(64), Timestamp TIMESTAMP, Column_priv VARCHAR(255))",
    "CREATE TABLE proc (db CHAR(64), name CHAR(64), type VARCHAR(9), specific_name CHAR(64), "
    "language VARCHAR(8), sql_data_access VARCHAR(20), is_deterministic VARCHAR(3), "
    "security_type VARCHAR(7), param_list BLOB, returns LONGBLOB, body LONGBLOB, definer CHAR(93), "
    "created TIMESTAMP, modified TIMESTAMP, sql_mode VARCHAR(255), comment TEXT)",
]

# The information schema's views, as tables refilled for each statement.
_NAME = "VARCHAR(64)"
INFORMATION_VIEWS = {
    "TABLES": [("TABLE_CATALOG", "VARCHAR(512)"), ("TABLE_SCHEMA", _NAME), ("TABLE_NAME", _NAME),
               ("TABLE_TYPE", _NAME), ("ENGINE", _NAME), ("TABLE_ROWS", "BIGINT UNSIGNED"),
               ("TABLE_COLLATION", "VARCHAR(32)"), ("TABLE_COMMENT", "VARCHAR(2048)")],
    "TABLE_PRIVILEGES": [("GRANTEE", "VARCHAR(81)"), ("TABLE_CATALOG", "VARCHAR(512)"),
                         ("TABLE_SCHEMA", _NAME), ("TABLE_NAME", _NAME), ("PRIVILEGE_TYPE", _NAME),
                         ("IS_GRANTABLE", "VARCHAR(3)")],
    "COLUMN_PRIVILEGES": [("GRANTEE", "VARCHAR(81)"), ("TABLE_CATALOG", "VARCHAR(512)"),
                          ("TABLE_SCHEMA", _NAME), ("TABLE_NAME", _NAME), ("COLUMN_NAME", _NAME),
                          ("PRIVILEGE_TYPE", _NAME), ("IS_GRANTABLE", "VARCHAR(3)")],
    "KEY_COLUMN_USAGE": [("CONSTRAINT_CATALOG", "VARCHAR(512)"), ("CONSTRAINT_SCHEMA", _NAME),
                         ("CONSTRAINT_NAME", _NAME), ("TABLE_CATALOG", "VARCHAR(512)"),
                         ("TABLE_SCHEMA", _NAME), ("TABLE_NAME", _NAME), ("COLUMN_NAME", _NAME),
                         ("ORDINAL_POSITION", "BIGINT"), ("POSITION_IN_UNIQUE_CONSTRAINT", "BIGINT"),
                         ("REFERENCED_TABLE_SCHEMA", _NAME), ("REFERENCED_TABLE_NAME", _NAME),
                         ("REFERENCED_COLUMN_NAME", _NAME)],
    "REFERENTIAL_CONSTRAINTS": [("CONSTRAINT_CATALOG", "VARCHAR(512)"), ("CONSTRAINT_SCHEMA", _NAME),
                                ("CONSTRAINT_NAME", _NAME), ("UNIQUE_CONSTRAINT_CATALOG", "VARCHAR(512)"),
                                ("UNIQUE_CONSTRAINT_SCHEMA", _NAME), ("UNIQUE_CONSTRAINT_NAME", _NAME),
                                ("MATCH_OPTION", _NAME), ("UPDATE_RULE", _NAME), ("DELETE_RULE", _NAME),
                                ("TABLE_NAME", _NAME), ("REFERENCED_TABLE_NAME", _NAME)],
    "ROUTINES": [("SPECIFIC_NAME", _NAME), ("ROUTINE_CATALOG", "VARCHAR(512)"), ("ROUTINE_SCHEMA", _NAME),
                 ("ROUTINE_NAME", _NAME), ("ROUTINE_TYPE", "VARCHAR(9)"), ("ROUTINE_COMMENT", "TEXT")],
}
TABLE_STATUS_COLUMNS = ["Name", "Engine", "Version", "Row_format", "Rows", "Avg_row_length",
                        "Data_length", "Max_data_length", "Index_length", "Data_free", "Auto_increment",
                        "Create_time", "Update_time", "Check_time", "Collation", "Checksum",
                        "Create_options", "Comment"]
TABLE_STATUS_NUMBERS = {"Version", "Rows", "Avg_row_length", "Data_length", "Max_data_length",
                        "Index_length", "Data_free", "Auto_increment", "Checksum"}
KEYS_COLUMNS = ["Table", "Non_unique", "Key_name", "Seq_in_index", "Column_name", "Collation",
                "Cardinality", "Sub_part", "Packed", "Null", "Index_type", "Comment", "Index_comment"]
KEYS_NUMBERS = {"Non_unique", "Seq_in_index", "Cardinality", "Sub_part"}
RULES = {"CASCADE": "CASCADE", "SET NULL": "SET NULL", "SET DEFAULT": "SET DEFAULT",
         "RESTRICT": "RESTRICT", "NO ACTION": "NO ACTION"}


def create_system_db(path):
    """The system database, made once in the data directory."""
    conn = apsw.Connection(path)
    try:
        if not list(conn.cursor().execute("SELECT name FROM sqlite_master")):
            for sql in SYSTEM_TABLES:
                conn.cursor().execute(sql)
    finally:
        conn.close()


def _result(names, numbers, rows):
    return Result([int_column(n) if n in numbers else text_column(n, 2048 if n == "Comment" else 64)
                   for n in names], rows)


class Key:
    __slots__ = ("name", "unique", "columns")

    def __init__(self, name, unique, columns):
        self.name, self.unique, self.columns = name, unique, columns


class ForeignKey:
    __slots__ = ("name", "columns", "ref_table", "ref_columns", "on_update", "on_delete")

    def __init__(self, name, columns, ref_table, ref_columns, on_update, on_delete):
        self.name, self.columns, self.ref_table = name, columns, ref_table
        self.ref_columns, self.on_update, self.on_delete = ref_columns, on_update, on_delete


class Catalog:
    """The catalog part of a session."""

    def pragma(self, schema, what, name):
        prefix = "%s." % schema if schema and schema != self.db else ""
        if prefix:
            self.attach(schema)
        with self.trusted():
            return list(self.db_conn.cursor().execute('PRAGMA %s%s("%s")' % (prefix, what,
                                                                             name.replace('"', '""'))))

    def schemas(self):
        """The databases a statement can see: the current one and the attached ones."""
        return ([self.db] if self.db else []) + sorted(self.attached)

    def tables_of(self, schema):
        """(name, is a view) of each table of a database."""
        prefix = "" if schema == self.db else schema + "."
        if prefix:
            self.attach(schema)
        rows = self.db_conn.cursor().execute(
            "SELECT name, type FROM %ssqlite_master WHERE type IN ('table','view') "
            "AND name NOT LIKE 'sqlite_%%' ORDER BY name" % prefix)
        return [(name, kind == "view") for name, kind in rows]

    def table_keys(self, schema, table):
        """The primary key first, then the other indexes, as the server names them."""
        info = self.pragma(schema, "table_info", table)
        primary = [r[1] for r in sorted((r for r in info if r[5]), key=lambda r: r[5])]
        keys = [Key("PRIMARY", True, primary)] if primary else []
        taken = {"primary"}
        for _, name, unique, origin, _ in reversed(self.pragma(schema, "index_list", table)):
            if origin == "pk":
                continue
            columns = [r[2] for r in self.pragma(schema, "index_info", name)]
            if INDEX_NAME_MARK in name:
                key = name.split(INDEX_NAME_MARK, 1)[1]
            else:  # a UNIQUE column: named after it, like an unnamed key
                key = columns[0]
                n = 2
                while key.lower() in taken:
                    key = "%s_%d" % (columns[0], n)
                    n += 1
            taken.add(key.lower())
            keys.append(Key(key, bool(unique), columns))
        return keys

    def table_foreign_keys(self, schema, table):
        by_id = {}
        for fid, seq, ref_table, col, ref_col, on_update, on_delete, _ in self.pragma(
                schema, "foreign_key_list", table):
            fk = by_id.setdefault(fid, ForeignKey("%s_fk_%d" % (table, len(by_id) + 1), [], ref_table,
                                                  [], on_update, on_delete))
            fk.columns.append(col)
            fk.ref_columns.append(ref_col)
        return [by_id[k] for k in sorted(by_id, reverse=True)]

    def comment_of(self, schema, table):
        """The comment a table was created with ("" for none)."""
        info = self.table_info(schema, table)
        return table_comment(info[1]) if info else ""

    def foreign_key_comment(self, schema, table):
        """The comment a table shows its foreign keys in: "; (`a` `b`)
        REFER `db/table`(`x` `y`)" a key."""
        def names(cols):
            return " ".join("`%s`" % c for c in cols)
        return "".join("; (%s) REFER `%s/%s`(%s)" % (names(fk.columns), schema, fk.ref_table,
                                                      names(fk.ref_columns))
                       for fk in self.table_foreign_keys(schema, table))

    # -- SHOW
    def show_table_status(self, schema, like):
        if schema is None:
            raise errors.NO_DB()
        self.check_db_name(schema)
        rows = []
        for name, view in self.tables_of(schema):
            if like is not None and not like.match(name):
                continue
            if view:
                rows.append((name,) + (None,) * 16 + ("VIEW",))
                continue
            prefix = "" if schema == self.db else "`%s`." % schema
            count = self.sqlite("SELECT COUNT(*) FROM %s`%s`" % (prefix, name.replace("`", "``")))[1][0][0]
            rows.append((name, ENGINE, 10, "Dynamic", count, 0, 0, 0, 0, 0, None, None, None, None,
                         "utf8_general_ci", None, "",
                         self.comment_of(schema, name) + self.foreign_key_comment(schema, name)))
        return _result(TABLE_STATUS_COLUMNS, TABLE_STATUS_NUMBERS, rows)

    def show_keys(self, schema, table):
        schema = schema or self.db
        columns = {c.name: c for c in self.table_columns(schema, table)}
        rows = []
        for key in self.table_keys(schema, table):
            for seq, col in enumerate(key.columns, 1):
                nullable = "" if columns[col].flags & 1 else "YES"
                rows.append((table, 0 if key.unique else 1, key.name, seq, col, "A",
                             self.distinct_count(schema, table, key.columns[:seq]), None, None,
                             nullable, "BTREE", "", ""))
        return _result(KEYS_COLUMNS, KEYS_NUMBERS, rows)

    def distinct_count(self, schema, table, columns):
        """The cardinality of an index's first columns: how many distinct
        values they hold together (NULL counts as one), counted when asked."""
        prefix = "" if schema == self.db else "`%s`." % schema
        names = ", ".join("`%s`" % c.replace("`", "``") for c in columns)
        return self.sqlite("SELECT COUNT(*) FROM (SELECT DISTINCT %s FROM %s`%s`)"
                           % (names, prefix, table.replace("`", "``")))[1][0][0]

    # -- the information schema
    def names_information_schema(self, toks):
        return any(t.kind in ("word", "ident") and t.text.strip("`").lower() == INFORMATION_SCHEMA
                   for t in toks)

    def refresh_information_schema(self):
        """Fills the information schema from every database."""
        self.attach(SYSTEM_DB)  # first: ROUTINES reads it
        self.attach_all()
        cur = self.db_conn.cursor()
        with self.trusted():
            if INFORMATION_SCHEMA not in self.information_schema_attached():
                cur.execute("ATTACH DATABASE ':memory:' AS %s" % INFORMATION_SCHEMA)
                for view, cols in INFORMATION_VIEWS.items():
                    cur.execute("CREATE TABLE %s.%s (%s)" % (INFORMATION_SCHEMA, view,
                                                            ", ".join("%s %s" % c for c in cols)))
            for view in INFORMATION_VIEWS:
                cur.execute("DELETE FROM %s.%s" % (INFORMATION_SCHEMA, view))
            for schema in self.schemas():
                for table, view in self.tables_of(schema):
                    self.describe_table(cur, schema, table, view)
            cur.execute("INSERT INTO %s.ROUTINES SELECT name, 'def', db, name, type, comment FROM %s.proc"
                        % (INFORMATION_SCHEMA, SYSTEM_DB))

    def information_schema_attached(self):
        return {r[1] for r in self.db_conn.cursor().execute("PRAGMA database_list")}

    def describe_table(self, cur, schema, table, view):
        def insert(view_name, values):
            cur.execute("INSERT INTO %s.%s VALUES (%s)" % (INFORMATION_SCHEMA, view_name,
                                                          ", ".join("?" * len(values))), values)

        insert("TABLES", ("def", schema, table, "VIEW" if view else "BASE TABLE", None if view else ENGINE,
                          None, None if view else "utf8_general_ci",
                          "VIEW" if view else self.comment_of(schema, table)))
        if view:
            return
        for key in self.table_keys(schema, table):
            if key.unique:
                for pos, col in enumerate(key.columns, 1):
                    insert("KEY_COLUMN_USAGE", ("def", schema, key.name, "def", schema, table, col, pos,
                                                None, None, None, None))
        for fk in self.table_foreign_keys(schema, table):
            for pos, (col, ref) in enumerate(zip(fk.columns, fk.ref_columns), 1):
                insert("KEY_COLUMN_USAGE", ("def", schema, fk.name, "def", schema, table, col, pos, pos,
                                            schema, fk.ref_table, ref))
            insert("REFERENTIAL_CONSTRAINTS", ("def", schema, fk.name, "def", schema, "PRIMARY", "NONE",
                                               RULES.get(fk.on_update, "NO ACTION"),
                                               RULES.get(fk.on_delete, "NO ACTION"), table, fk.ref_table))
