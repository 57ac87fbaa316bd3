"""The statement dispatch of a session: a query text is decoded, split
into statements and each one sent where it belongs (SELECT and the data
statements to SQLite through the dialect, session statements and SHOW to
their own handlers); and LOAD DATA LOCAL with its file exchange."""

import apsw

from . import errors
from .bench import SINK
from .coltypes import NUMERIC_TYPES, Ok, Result, fit_for
from .decimals import exact_assignment, exact_select
from .dialect import (alter_table, closing, create_table, index_statement, like_escapes,
                      name_select_list, parenthesised_members, parse_insert, parse_update,
                      quoted_name, render, values_as_excluded)
from .protocol import CLIENT_FOUND_ROWS, CLIENT_LOCAL_FILES, F_AUTO_INCREMENT, F_NOT_NULL
from .routines import KINDS as ROUTINE_KINDS, join_routine_bodies
from .tokens import ESCAPES, Token, split_statements, tokenize, unquote_name, words


# Where the text of an assignment stands for the number of the row it is
# for, and for the value of an earlier assignment.
_ROW_MARK = "nv_row_number_mark"
_ASSIGNED_MARK = "nv_assigned_value_mark_"


class SqlFront:
    """The statement part of a session."""

    def statement_text(self, arg):
        """A statement as text: read in the client's character set, bytes it
        cannot read kept as lone surrogates (string literals may hold any
        byte), and the NUL bytes a client may send after it dropped."""
        return arg.decode(self.cs_client.codec, "surrogateescape").rstrip("\0")

    @property
    def backslash_escapes(self):
        return "NO_BACKSLASH_ESCAPES" not in self.sql_mode.upper()

    def tokenize(self, sql):
        toks = tokenize(sql, self.backslash_escapes, "ANSI_QUOTES" in self.sql_mode.upper(),
                        self.cs_client.codec, self.cs_client.name)
        # A backslash escapes LIKE's wildcards unless a statement names its
        # own ESCAPE character or backslashes are plain characters.
        if self.backslash_escapes:
            toks = like_escapes(toks)
        return toks

    def query(self, arg):
        sql = self.statement_text(arg)
        fault = self.apply_statement_faults(sql)
        if fault is not None:
            raise fault
        if self.bench_query(sql):
            return
        stmts = join_routine_bodies(split_statements(self.tokenize(sql)))
        if not stmts:
            raise errors.EMPTY_QUERY()
        if len(stmts) > 1 and not self.multi:
            raise errors.parse_error(sql[sql.find(";") + 1:].strip())
        for n, st in enumerate(stmts):
            more = n + 1 < len(stmts)
            out = self.execute(st)  # an error ends the batch: the client stops at it
            if isinstance(out, Result):
                self.send_result(out, more)
            else:
                self.send_ok(out, more)
            self.wire.flush()

    def execute(self, toks):
        kw = words(toks, 4)
        if not reads_diagnostics(kw):
            self.warnings, self.scripted_warnings = self.scripted_warnings, []
        self.sleep_alone = sleep_alone(toks)
        try:
            try:
                return self.run_statement(toks, kw)
            except apsw.Error as e:
                # one of the server's own look-ups failed (a lock held too
                # long, ...): the statement fails, the session goes on
                raise self.map_error(e, "") from None
        except errors.ServerError as e:
            self.warnings = [("Error", e.code, e.message)]
            raise
        finally:
            # Other databases stay attached while a transaction may hold
            # them, and no longer: the next statement attaches what it names.
            if self.attached and self.db_conn is not None and self.db_conn.getautocommit():
                self.detach(list(self.attached))

    def current_db_as_main(self, toks):
        """Names qualified with the current database (`db`.`t`), which is
        SQLite's main database, as names of the main database."""
        if not self.db:
            return toks
        out = list(toks)
        for i in range(len(out) - 1):
            t = out[i]
            if t.kind in ("word", "ident") and out[i + 1].text == "." \
                    and (i == 0 or out[i - 1].text != ".") \
                    and unquote_name(t).lower() == self.db.lower():
                out[i] = Token("word", "main")
        return out

    def run_statement(self, toks, kw):
        first = kw[0]
        if first in ("SELECT", "WITH", "VALUES", "(", "UPDATE", "DELETE", "INSERT", "REPLACE"):
            toks = self.current_db_as_main(toks)
        text = " ".join(t.text for t in toks)
        if first in ("SELECT", "WITH", "VALUES") or (first == "(" and "SELECT" in kw):
            if self.names_information_schema(toks):
                self.refresh_information_schema()
            named, exact = exact_select(parenthesised_members(name_select_list(toks)),
                                        self.declared_types)
            return self.select_result(render(named), exact)
        if first == "SET":
            return self.set_statement(toks[1:])
        if first == "SHOW":
            return self.show(toks[1:])
        if first in ("DESCRIBE", "DESC") or (first == "EXPLAIN" and len(toks) == 2):
            return self.show([Token("word", "COLUMNS"), Token("word", "FROM")] + toks[1:])
        if first == "USE":
            if len(toks) != 2:
                raise errors.parse_error(text)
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
            first_sql, *indexes = create_table(toks, self.database_charset)
            out = self.modify(first_sql, ddl=True)
            for sql in indexes:
                self.modify(sql, ddl=True)
            return out
        if first == "ALTER" and kw[1] == "TABLE":
            return self.modify(alter_table(toks, self.table_charset), ddl=True)
        if first == "DROP" and kw[1] == "TABLE":
            return self.drop_table(toks[2:])
        if first == "TRUNCATE":
            rest = toks[2:] if kw[1] == "TABLE" else toks[1:]
            return self.modify("DELETE FROM " + render(rest), ddl=True)
        if first == "LOAD":
            return self.load_data(toks)
        if first == "KILL":
            return self.kill_statement(toks)
        if first in ("ATTACH", "DETACH", "PRAGMA", "VACUUM", "REINDEX"):
            raise errors.parse_error(text)
        if first in ("LOCK", "UNLOCK", "FLUSH", "ANALYZE", "OPTIMIZE"):
            return Ok()
        if first == "DO":
            self.sqlite("SELECT " + render(toks[1:]))
            return Ok()
        if first == "CALL":
            return self.call(toks)
        if first == "CREATE" and any(k in ROUTINE_KINDS for k in kw[1:4]):
            return self.create_routine(toks)
        if first == "DROP" and kw[1] in ROUTINE_KINDS:
            return self.drop_routine(toks)
        if first in ("INSERT", "REPLACE"):
            return self.insert(toks)
        if first == "UPDATE":
            return self.update(toks)
        if first == "DELETE":
            return self.modify(render(toks))
        if first in ("CREATE", "DROP") and "INDEX" in kw[1:3]:
            return self.modify(index_statement(toks), ddl=True)
        if first in ("CREATE", "DROP", "ALTER", "RENAME"):
            return self.modify(render(toks), ddl=True)
        if self.db_conn is None:
            self.open_db(None)
        return self.modify(render(toks))

    # -- INSERT
    def insert(self, toks):
        plan = parse_insert(toks)
        if plan is not None and plan.schema is None and plan.table.lower() == SINK:
            return self.sink_insert(self.sink_rows_of(plan))
        if plan is None or plan.rows is None:
            if toks[1].upper() == "IGNORE":
                return self.modify("INSERT OR IGNORE " + render(toks[2:]), insert=True)
            return self.modify(render(toks), insert=True)
        try:
            columns = self.table_columns(plan.schema, plan.table)
        except errors.ServerError:
            if plan.updates is not None or plan.set_form:
                raise  # a form of the server's own: SQLite would call it a syntax error
            return self.modify(render(toks), insert=True)  # SQLite says what is wrong
        by_name = {c.name.lower(): c for c in columns}
        names = plan.columns if plan.columns is not None else [c.name for c in columns]
        targets = [by_name.get(n.lower()) for n in names]
        # Columns left out take their defaults; a NOT NULL one without any
        # takes its type's implicit value, as DEFAULT would give it.
        given = {n.lower() for n in names}
        implicit = [c for c in columns if c.name.lower() not in given and c.default_sql is None
                    and c.flags & F_NOT_NULL and not c.flags & F_AUTO_INCREMENT]
        self.fits = [fit_for(c) if c is not None else None for c in targets]
        rows = []
        for r, row in enumerate(plan.rows, 1):
            if len(row) != len(names):
                raise errors.WRONG_VALUE_COUNT(r)
            values = [self.default_sql(c) for c in implicit]
            for k, item in enumerate(row):
                if len(item) == 1 and item[0].upper() == "DEFAULT":
                    values.append(self.default_sql(targets[k]))
                elif self.fits[k] is not None:
                    values.append("nv_fit(%s, %d, %d)" % (render(item), k, r))
                else:
                    values.append(render(item))
            rows.append("(" + ", ".join(values) + ")")
        column_list = ""
        if plan.columns is not None:
            column_list = " (%s)" % ", ".join(quoted_name(n) for n in [c.name for c in implicit] + names)
        into = "%s INTO %s%s VALUES " % (plan.verb, render(plan.table_toks), column_list)
        if plan.updates is not None:
            assigned = self.assigned_values([(name, values_as_excluded(expr)) for name, expr in plan.updates],
                                            plan.schema, plan.table, {plan.table.lower()}, _ROW_MARK)
            return self.upsert(into, rows, assigned, any(c.flags & F_AUTO_INCREMENT for c in columns))
        return self.modify(into + ", ".join(rows), insert=True)

    def upsert(self, into, rows, assigned, numbered):
        """INSERT ... ON DUPLICATE KEY UPDATE (its assignments as
        assigned_values gives them), a row at a time (so that each
        is known inserted, changed or left as it was) and all or nothing.
        A row counts 1 inserted, 2 changed, 0 left as it was (1 when the
        client asked for found rows).  LAST_INSERT_ID becomes the first
        number the table gave a new row; an update changes it only through
        LAST_INSERT_ID(expr), and the OK packet names the key of the last
        changed row otherwise."""
        # The test of a change makes each fitted value once and warns of it
        # (a sum, so that every one is made); the assignments make them again
        # quietly.
        clause = " ON CONFLICT DO UPDATE SET %s WHERE nv_changed(NOT ((%s) = %d))%s" % (
            ", ".join("%s = %s" % (name, quiet) for name, _, quiet in assigned),
            " + ".join("(%s IS %s)" % (name, loud) for name, loud, _ in assigned), len(assigned),
            " RETURNING rowid" if numbered else "")
        self.begin_if_needed()
        whole = len(rows) > 1
        if whole:
            self.sqlite("SAVEPOINT nv_upsert")
        inserted = changed = 0
        first_id = changed_id = None
        self.last_id_given = False
        try:
            for r, row in enumerate(rows, 1):
                self.upsert_changed = False
                before = self.db_conn.totalchanges()
                _, returned = self.sqlite(into + row + clause.replace(_ROW_MARK, str(r)))
                if self.upsert_changed:
                    changed += 1
                    changed_id = returned[0][0] if returned else changed_id
                elif self.db_conn.totalchanges() > before:
                    inserted += 1
                    if numbered and first_id is None:
                        first_id = self.db_conn.last_insert_rowid()
            if whole:
                self.sqlite("RELEASE nv_upsert")
        except Exception:
            if whole and not self.db_conn.getautocommit():
                with self.trusted():
                    cur = self.db_conn.cursor()
                    try:
                        cur.execute("ROLLBACK TO nv_upsert")
                        cur.execute("RELEASE nv_upsert")
                    except apsw.Error:
                        pass  # SQLite ended the transaction itself
            raise
        unchanged = len(rows) - inserted - changed
        affected = inserted + 2 * changed + (unchanged if self.client_flags & CLIENT_FOUND_ROWS else 0)
        if first_id is not None:
            self.last_insert_id = insert_id = first_id
        elif self.last_id_given:
            insert_id = self.last_insert_id
        else:
            insert_id = changed_id or 0
        self.row_count = affected
        return Ok(affected, insert_id)

    # -- UPDATE
    def update(self, toks):
        """A single-table UPDATE with each assigned value made to fit its
        column; the rows are counted in the order SQLite updates them."""
        plan = parse_update(toks)
        if plan is None:
            return self.modify(render(toks))
        head, schema, table, qualifiers, assignments, tail = plan
        self.fits = []
        self.update_rows = {}
        assigned = self.assigned_values(assignments, schema, table, qualifiers, "nv_row(rowid)")
        return self.modify("%s %s %s" % (render(head), ", ".join(
            "%s = %s" % (name, loud) for name, loud, _ in assigned), render(tail)))

    def assigned_values(self, assignments, schema, table, qualifiers, row_sql):
        """The assignments of an UPDATE or of ON DUPLICATE KEY UPDATE, as the
        server applies them: left to right, each value seeing the columns as
        the ones before it left them, computed exactly where it is DECIMAL or
        BIGINT UNSIGNED arithmetic, and made to fit its column.  A list of
        (column, the fitted value, the same value made without warnings), a
        column named twice once; row_sql is the row number warnings name."""
        columns = self.table_columns(schema, table)
        by_name = {c.name.lower(): c for c in columns}
        decls = {r[1].lower(): r[2] for r in self.table_info(schema, table)[0]}

        def decl_of(leaf):
            return decls.get(unquote_name(leaf[-1]).lower())
        made = {}  # column -> (column, fitted value, quiet fitted value)
        for name, expr in assignments:
            col = by_name.get(name.lower())
            if col is not None and len(expr) == 1 and expr[0].upper() == "DEFAULT":
                value = self.default_sql(col)
            else:
                exact = exact_assignment(expr, decl_of)
                if exact is not expr:
                    self.use_exact_functions()
                value = self.with_assigned(exact, made, qualifiers)
            fit = fit_for(col) if col is not None else None
            if fit is None:
                loud = quiet = "(%s)" % value
            else:
                self.fits.append(fit)
                k = len(self.fits) - 1
                loud = "nv_fit(%s, %d, %s)" % (value, k, row_sql)
                quiet = "nv_fit(%s, %d, %s, 1)" % (value, k, row_sql)
            made[name.lower()] = (quoted_name(col.name if col is not None else name), loud, quiet)
        return list(made.values())

    @staticmethod
    def with_assigned(toks, made, qualifiers):
        """An assigned value's SQLite text with each column that an earlier
        assignment set standing for that assignment's value."""
        out, values = [], []
        for i, t in enumerate(toks):
            name = unquote_name(t).lower() if t.kind in ("word", "ident") else None
            if name not in made or (i + 1 < len(toks) and toks[i + 1].text == "("):
                out.append(t)
                continue
            if out and out[-1].text == ".":
                # only the UPDATE's own table (or alias) names the column set
                if len(out) < 2 or out[-2].kind not in ("word", "ident") or \
                        unquote_name(out[-2]).lower() not in qualifiers or \
                        (len(out) > 2 and out[-3].text == "."):
                    out.append(t)
                    continue
                del out[-2:]
            out.append(Token("word", "%s%d" % (_ASSIGNED_MARK, len(values))))
            values.append(made[name][2])
        text = render(out)
        for n in range(len(values) - 1, -1, -1):
            text = text.replace("%s%d" % (_ASSIGNED_MARK, n), "(%s)" % values[n])
        return text

    def sink_rows_of(self, plan):
        """The rows an INSERT gives the sink: its VALUES rows, the rows of
        its SELECT, or the one row of its SET form."""
        if plan.rows is not None:
            return len(plan.rows)
        rest = plan.rest
        while rest and rest[0].text == "(" and len(rest) > 1 and rest[1].upper() not in ("SELECT", "WITH"):
            rest = rest[closing(rest) + 1:]
        if rest and words(rest, 2)[0] in ("SELECT", "WITH", "("):
            return len(self.sqlite(render(name_select_list(rest)))[1])
        return 1

    def default_sql(self, col):
        """DEFAULT as a value: the column's default, NULL for a key that
        numbers itself, else the type's implicit value (with a warning, or an
        error in strict mode)."""
        if col is None or col.flags & F_AUTO_INCREMENT:
            return "NULL"
        if col.default_sql is not None:
            return col.default_sql
        if not col.flags & F_NOT_NULL:
            return "NULL"
        if self.strict:
            raise errors.NO_DEFAULT_FOR_FIELD(col.name)
        self.warnings.append(errors.NO_DEFAULT_FOR_FIELD.warning(col.name))
        return "0" if col.type in NUMERIC_TYPES else "''"

    # -- LOAD DATA
    def load_data(self, toks):
        kw = [t.upper() for t in toks]
        try:
            i_infile = kw.index("INFILE")
        except ValueError:
            raise errors.parse_error(" ".join(t.text for t in toks))
        local = "LOCAL" in kw[:i_infile]
        if not local:
            # Reading the server's own files on a client's word is not offered.
            raise errors.SPECIFIC_ACCESS("FILE")
        if not (self.client_flags & CLIENT_LOCAL_FILES):
            raise errors.NOT_ALLOWED_COMMAND()
        fname = toks[i_infile + 1].value if toks[i_infile + 1].kind == "str" else toks[i_infile + 1].text
        pos = i_infile + 2
        mode = ""
        if pos < len(toks) and kw[pos] in ("REPLACE", "IGNORE"):
            mode = kw[pos]
            pos += 1
        if pos + 2 >= len(toks) or kw[pos] != "INTO" or kw[pos + 1] != "TABLE":
            raise errors.parse_error(" ".join(t.text for t in toks[pos:]))
        pos += 2
        table_toks = [toks[pos]]
        pos += 1
        if pos + 1 < len(toks) and toks[pos].text == ".":
            table_toks += toks[pos:pos + 2]
            pos += 2
        field_term, enclosed, escaped, line_term, ignore = "\t", "", "\\", "\n", 0
        cols = None
        section = "FIELDS"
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
                raise errors.parse_error(" ".join(t.text for t in toks[pos:]))
        # Ask the client for the file.
        self.wire.write(b"\xfb" + fname.encode(self.cs_client.codec, "replace"))
        self.wire.flush()
        chunks = []
        while True:
            pkt = self.wire.read()
            if not pkt:
                break
            chunks.append(pkt)
        data = b"".join(chunks).decode(self.cs_client.codec, "replace")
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
            fields = split_fields(line, field_term, enclosed, escaped)
            fields = (fields + [None] * ncols)[:ncols]
            before = self.db_conn.totalchanges()
            self.sqlite(sql, fields)
            if self.db_conn.totalchanges() > before:
                loaded += 1
            else:
                skipped += 1
        info = "Task: %d  Loaded: %d  Skipped: %d" % (len(lines), loaded, skipped)
        return Ok(loaded, 0, info.encode())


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


DIAGNOSTIC_READS = (("SHOW", "WARNINGS"), ("SHOW", "ERRORS"), ("SHOW", "COUNT"),
                    ("SELECT", "@@warning_count"), ("SELECT", "@@error_count"),
                    ("SELECT", "@@session.warning_count"), ("SELECT", "@@session.error_count"))


def sleep_alone(toks):
    """Whether a statement is SLEEP(n) and nothing else: SELECT or DO
    SLEEP(n), maybe named."""
    if len(toks) < 5 or words(toks, 3) not in (["SELECT", "SLEEP", "("], ["DO", "SLEEP", "("]) \
            or toks[4].text != ")":
        return False
    alias = toks[5:]
    if alias and alias[0].upper() == "AS":
        alias = alias[1:]
    return not alias or (len(alias) == 1 and alias[0].kind in ("word", "ident", "str"))


def reads_diagnostics(kw):
    """Statements that read the last statement's warnings keep them."""
    return len(kw) >= 2 and (kw[0], kw[1].lower() if kw[1].startswith("@") else kw[1]) in DIAGNOSTIC_READS
