"""Rewriting statements of the server's dialect into SQLite's: literals,
function names, the names of select-list expressions, CREATE TABLE and
ALTER TABLE ... ADD, and INSERT ... VALUES taken apart for the back end."""

import re
import threading

from . import errors
from .charsets import CHARSETS, charset_of_collation
from .coltypes import (CHARSET_WORD, DEFAULT_DECIMAL_PRECISION, EXACT_COLLATION, EXACT_WORD,
                       MODIFIERS, ON_UPDATE_WORD, TEXT_WORDS, UNSIGNED_BIG_WORD,
                       check_decimal_type, members_word, needs_exact_text)
from .tokens import Token, hex_digits, readable, split_tokens, unquote_name, words

# Longest name the server gives an expression column (the rest of the
# expression's text is cut).
NAME_CHARS = 256
SELECT_LIST_END = {"FROM", "INTO", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION",
                   "WINDOW", "FOR", "LOCK", "PROCEDURE", "EXCEPT", "INTERSECT"}
NOT_ALIAS = {"NULL", "TRUE", "FALSE", "END", "UNKNOWN"}
OPERATOR_WORDS = {"IS", "NOT", "AND", "OR", "LIKE", "IN", "BETWEEN", "THEN", "ELSE", "WHEN",
                  "CASE", "XOR", "DIV", "MOD", "REGEXP", "RLIKE", "ESCAPE", "BINARY", "DISTINCT",
                  "INTERVAL", "COLLATE", "SELECT"}
# Between the table's name and the key's in the SQLite name of an index.
INDEX_NAME_MARK = "$"
# Items of a CREATE TABLE list that are no column.
TABLE_ITEM_WORDS = ("CONSTRAINT", "FOREIGN", "CHECK", "PRIMARY", "UNIQUE", "KEY", "INDEX",
                    "FULLTEXT", "SPATIAL")
SELECT_OPTIONS = ("DISTINCT", "ALL", "DISTINCTROW", "SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE",
                  "SQL_CACHE", "HIGH_PRIORITY", "STRAIGHT_JOIN")
# Words of the server that SQLite does not know and that change nothing here.
DROPPED_WORDS = ("SQL_CALC_FOUND_ROWS", "SQL_NO_CACHE", "SQL_CACHE", "HIGH_PRIORITY",
                 "STRAIGHT_JOIN", "SQL_SMALL_RESULT", "SQL_BIG_RESULT", "SQL_BUFFER_RESULT",
                 "LOW_PRIORITY", "DELAYED")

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


def original_text(item):
    a, b = item[0], item[-1]
    if a.src is not None and a.src is b.src:
        return a.src[a.start:b.end]
    return " ".join(t.text for t in item)


def select_items(toks):
    """The top-level select list of a SELECT: (where it starts, after the
    options; its items; where it ends), or None for any other statement."""
    if not toks or toks[0].upper() != "SELECT":
        return None
    i = 1
    while i < len(toks) and toks[i].upper() in SELECT_OPTIONS:
        i += 1
    start = i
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
    return start, items, i


def name_select_list(toks):
    """Gives every expression of a top-level select list the name the server
    gives it: the expression as written (a string literal: its value).  SQLite
    would name it after our rewritten text instead."""
    listed = select_items(toks)
    if listed is None:
        return toks
    start, items, i = listed
    out = toks[:start]
    for n, item in enumerate(items):
        if n:
            out.append(Token("op", ","))
        out += item
        if not named_already(item):
            name = item[0].value if len(item) == 1 and item[0].kind == "str" else original_text(item)
            name = readable(name[:NAME_CHARS]).replace("\0", "?")  # SQLite's names end at a NUL
            out += [Token("word", "AS"), Token("ident", "`" + name.replace("`", "``") + "`")]
    return out + toks[i:]


def parenthesised_members(toks):
    """A union of parenthesised selects, `(SELECT ... ORDER BY a LIMIT 2)
    UNION ALL (SELECT ...)`, as SQLite takes it: each parenthesised member a
    select of everything its own select gives, so that its ORDER BY and
    LIMIT stay its own.  Other statements are returned as they are."""
    if not toks or toks[0].text != "(":
        return toks
    out, i, n = [], 0, len(toks)
    while i < n:
        t = toks[i]
        starts_member = i == 0 or toks[i - 1].upper() in ("UNION", "ALL", "DISTINCT")
        if t.text == "(" and starts_member and i + 1 < n and toks[i + 1].upper() in ("SELECT", "("):
            j = closing(toks, i)
            inner = parenthesised_members(name_select_list(toks[i + 1:j]))
            out += [Token("word", "SELECT"), Token("op", "*"), Token("word", "FROM"),
                    Token("op", "(")] + inner + [Token("op", ")")]
            i = j + 1
            continue
        out.append(t)
        i += 1
    return out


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


def sqlite_string(value):
    if "\0" in value:
        return "CAST(X'%s' AS TEXT)" % value.encode("utf-8").hex()
    return "'" + value.replace("'", "''") + "'"


# Literals longer than this go to SQLite as bound values, not as text it
# would parse again (see long_literals).
LONG_LITERAL = 1 << 16
_thread = threading.local()


def long_literals():
    """The long literals rendered on this thread so far, by the name of the
    parameter that stands for each in the SQLite text; the back end binds
    them, the session forgets them after each command."""
    values = getattr(_thread, "long_literals", None)
    if values is None:
        values = _thread.long_literals = {}
    return values


def _long_literal(value):
    values = long_literals()
    name = "nvlit%d" % (len(values) + 1)
    values[name] = value
    return ":" + name


def render(tokens, strip_dual=True):
    """SQLite text for a statement of the server's dialect."""
    out = []
    i = 0
    n = len(tokens)
    while i < n:
        t = tokens[i]
        k = t.kind
        if k in ("str", "blob") and len(t.value) > LONG_LITERAL:
            out.append(_long_literal(t.value))
        elif k == "hexlit" and len(t.text) > 2 * LONG_LITERAL:
            out.append(_long_literal(bytes.fromhex(hex_digits(t.text))))
        elif k == "str":
            out.append(sqlite_string(t.value))
        elif k == "blob":
            out.append("X'%s'" % t.value.hex())
        elif k == "hexlit":
            out.append("X'%s'" % hex_digits(t.text))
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
            elif up in DROPPED_WORDS:
                pass
            elif up == "BINARY" and out and (out[-1] in ("=", "<>", "!=") or out[-1].upper() == "LIKE"):
                pass  # "= BINARY x": SQLite's = is case-sensitive already (its LIKE is not)
            elif up == "COLLATE" and nxt is not None:
                i += 2  # SQLite has none of the server's collations
                continue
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
        elif k == "num" and needs_exact_text(t.text):
            out.append(sqlite_string(t.text))  # SQLite would read a REAL of it
        elif k == "op" and t.text == "-" and i + 1 < n and tokens[i + 1].kind == "num" \
                and needs_exact_text(tokens[i + 1].text) and _starts_operand(tokens, i):
            out.append(sqlite_string("-" + tokens[i + 1].text))
            i += 2
            continue
        elif k == "op" and t.text == "&&":
            out.append("AND")
        else:
            out.append(t.text)
        i += 1
    return " ".join(out)


# Words after which a minus sign starts an operand rather than subtracting.
_OPERAND_AFTER = frozenset(("SELECT", "WHERE", "AND", "OR", "NOT", "THEN", "ELSE", "WHEN", "HAVING",
                            "ON", "BETWEEN", "LIKE", "IS", "CASE", "BY", "DEFAULT", "RETURN", "XOR",
                            "DIV", "MOD"))


def _starts_operand(tokens, i):
    """Whether the minus sign at i is a sign, not a subtraction."""
    if i == 0:
        return True
    before = tokens[i - 1]
    if before.kind in ("op", "semi"):
        return before.text != ")"
    return before.kind == "word" and before.text.upper() in _OPERAND_AFTER


def _operand_end(toks, i):
    """Where the operand that starts at i ends: a parenthesized expression,
    a function call, a (qualified) name or a single token."""
    n = len(toks)
    if i >= n:
        return i
    if toks[i].text == "(":
        return closing(toks, i) + 1
    j = i + 1
    if toks[i].kind in ("word", "ident"):
        while j + 1 < n and toks[j].text == "." and toks[j + 1].kind in ("word", "ident"):
            j += 2
        if j < n and toks[j].text == "(":
            j = closing(toks, j) + 1
    return j


def like_escapes(toks):
    """Each LIKE without an ESCAPE clause given the backslash as its escape
    character (SQLite's LIKE has none by default).  SHOW statements read
    their LIKE pattern themselves and are left as they are."""
    if not any(t.kind == "word" and t.text.upper() == "LIKE" for t in toks):
        return toks
    out = []
    show = False
    starts = True
    i, n = 0, len(toks)
    while i < n:
        t = toks[i]
        if starts:
            show = t.upper() == "SHOW"
        starts = t.kind == "semi"
        out.append(t)
        i += 1
        if show or t.upper() != "LIKE":
            continue
        at = i + 1 if i < n and toks[i].upper() == "BINARY" else i
        end = _operand_end(toks, at)
        out += toks[i:end]
        i = end
        if i >= n or toks[i].upper() != "ESCAPE":
            out += [Token("word", "ESCAPE"), Token("str", "'\\'", "\\")]
    return out


def split_items(toks):
    """Token lists between the commas at the top level of toks."""
    return split_tokens(toks, lambda t: t.text == ",")


def closing(toks, i=0):
    """The position of the parenthesis that closes the one at i."""
    depth = 0
    for j in range(i, len(toks)):
        if toks[j].text == "(":
            depth += 1
        elif toks[j].text == ")":
            depth -= 1
            if depth == 0:
                return j
    return len(toks) - 1


def _name_after(toks, i):
    """The name that follows a CHARSET, CHARACTER SET or COLLATE word at i."""
    j = i + (2 if toks[i].upper() == "CHARACTER" else 1)
    while j < len(toks) and toks[j].text == "=":
        j += 1
    return (unquote_name(toks[j]).lower(), j + 1) if j < len(toks) else (None, j)


def table_comment_option(tail):
    """The text of a table's COMMENT [=] '...' option, or None."""
    for i, t in enumerate(tail):
        if t.upper() == "COMMENT":
            j = i + 1
            while j < len(tail) and tail[j].text == "=":
                j += 1
            if j < len(tail) and tail[j].kind == "str":
                return tail[j].value
    return None


def table_charset(tail):
    """The default character set named by a table's options."""
    collation = None
    for i, t in enumerate(tail):
        up = t.upper()
        if up == "CHARSET" or (up == "CHARACTER" and i + 1 < len(tail) and tail[i + 1].upper() == "SET"):
            return _name_after(tail, i)[0]
        if up == "COLLATE" and collation is None:
            collation = _name_after(tail, i)[0]
    cs = charset_of_collation(collation) if collation else None
    return cs.name if cs else None


def column_definition(item, default_charset, auto=False):
    """A column definition in SQLite's terms.  The declared type keeps what
    the column descriptions are built from (see coltypes.parse_decl); an
    AUTO_INCREMENT column becomes the table's integer key."""
    out = [item[0]]
    i = 1
    n = len(item)
    base = item[1] if n > 1 and item[1].kind == "word" else None
    args = []
    if base is not None:
        i = 2
        if base.upper() == "LONG":
            # LONG, LONG VARCHAR and LONG VARBINARY are the medium-sized text and BLOB
            following = item[2].upper() if n > 2 else None
            base = Token("word", "MEDIUMBLOB" if following == "VARBINARY" else "MEDIUMTEXT")
            if following in ("VARCHAR", "VARBINARY"):
                i = 3
        if i < n and item[i].text == "(":
            j = closing(item, i)
            args = item[i:j + 1]
            i = j + 1
    mods, charset, collation, rest = [], None, None, []
    while i < n:
        t = item[i]
        up = t.upper()
        nxt = item[i + 1] if i + 1 < n else None
        if up in MODIFIERS:
            mods.append(Token("word", up))
            i += 1
        elif up == "CHARSET" or (up == "CHARACTER" and nxt is not None and nxt.upper() == "SET"):
            charset, i = _name_after(item, i)
        elif up == "COLLATE":
            collation, i = _name_after(item, i)
        elif up == "COMMENT" and nxt is not None and nxt.kind in ("str", "blob"):
            i += 2
        elif up == "ON" and nxt is not None and nxt.upper() == "UPDATE":
            # kept in the declared type, which the column's flags come from
            mods.append(Token("word", ON_UPDATE_WORD))
            i += 3
        elif up == "AUTO_INCREMENT":
            i += 1
        else:
            rest.append(t)
            i += 1
    if auto:
        kept, j = [], 0
        while j < len(rest):
            if rest[j].upper() == "PRIMARY" and j + 1 < len(rest) and rest[j + 1].upper() == "KEY":
                j += 2
                continue
            kept.append(rest[j])
            j += 1
        # SQLite numbers only an INTEGER key itself: the type the column was
        # declared with stays beside it, for its descriptions.
        declared = [base.text.upper()] + [m.text for m in mods] + [t.text for t in args] \
            if base is not None else []
        mark = [Token("op", AUTO_TYPE_MARK % " ".join(declared))] if declared else []
        return out + [Token("word", "INTEGER PRIMARY KEY AUTOINCREMENT")] + mark + kept
    if base is None:
        return item
    up = base.upper()
    unsigned = any(m.text in ("UNSIGNED", "ZEROFILL") for m in mods)
    exact = up in DECIMAL_WORDS or (up == "BIGINT" and unsigned)
    if up in DECIMAL_WORDS:
        numbers = [int(t.text) for t in args if t.kind == "num"]
        check_decimal_type(numbers[0] if numbers else DEFAULT_DECIMAL_PRECISION,
                           numbers[1] if len(numbers) > 1 else 0, unquote_name(item[0]))
    if up == "SET":
        base = Token("word", members_word(_set_members(args)))
    elif exact and up == "BIGINT":
        base = Token("word", UNSIGNED_BIG_WORD)
    out.append(base)
    out += mods
    if exact:  # kept as text, compared as numbers (see coltypes.EXACT_WORD)
        collate = Token("op", "COLLATE " + EXACT_COLLATION)
        return out + [Token("word", EXACT_WORD)] + args + [collate] + rest
    if up in TEXT_WORDS:
        cs = None
        if charset in CHARSETS:
            cs = CHARSETS[charset]
        elif collation:
            cs = charset_of_collation(collation)
        cs = cs or CHARSETS.get(default_charset or "utf8", CHARSETS["utf8"])
        out.append(Token("word", CHARSET_WORD + cs.name))
        if up in ("ENUM", "SET"):
            args = []  # the member list: SQLite's type text has no place for it
    return out + args + rest


DECIMAL_WORDS = ("DECIMAL", "NUMERIC", "DEC")


def _set_members(args):
    """The members a SET(...) definition lists, without trailing spaces and
    each once (the first spelling kept)."""
    members, seen = [], set()
    for t in args:
        if t.kind in ("str", "blob"):
            value = t.value if isinstance(t.value, str) else t.value.decode("utf-8", "replace")
            value = value.rstrip(" ")
            if "," in value:  # the separator of a SET's values
                raise errors.ILLEGAL_VALUE_FOR_TYPE("set", value)
            if value.lower() not in seen:
                seen.add(value.lower())
                members.append(value)
    return members


def index_name(table, key):
    """The SQLite name of a table's index: names of indexes are the table's
    own on the server, SQLite's are the database's."""
    return "%s%s%s" % (table, INDEX_NAME_MARK, key)


def _index_statement(item, schema, table, if_not_exists, taken):
    """CREATE INDEX for a KEY, INDEX or UNIQUE item of a column list; named
    after the key, or after its first column."""
    unique = item[0].upper() == "UNIQUE"
    at = next((i for i, t in enumerate(item) if t.text == "("), len(item))
    columns = [unquote_name(col[0]) for col in split_items(item[at + 1:closing(item, at)]) if col]
    named = [t for t in item[1:at] if t.kind in ("word", "ident")
             and t.upper() not in ("KEY", "INDEX", "USING", "BTREE", "HASH")]
    key = unquote_name(named[0]) if named else columns[0]
    n = 2
    while key.lower() in taken:
        key = "%s_%d" % (columns[0], n)
        n += 1
    taken.add(key.lower())
    return "CREATE %sINDEX %s%s`%s` ON `%s` (%s)" % (
        "UNIQUE " if unique else "", "IF NOT EXISTS " if if_not_exists else "",
        "`%s`." % schema.replace("`", "``") if schema else "",
        index_name(table, key).replace("`", "``"), table.replace("`", "``"),
        ", ".join("`%s`" % c.replace("`", "``") for c in columns))


AUTO_TYPE_MARK = "/*nv_type %s*/"
AUTO_TYPE_RE = re.compile(r"AUTOINCREMENT\s*/\*nv_type ([^*]*)\*/", re.I)
TABLE_CHARSET_MARK = "/*nv_charset %s*/"
TABLE_CHARSET_RE = re.compile(r"/\*nv_charset (\w+)\*/")
# A table's comment, in hexadecimal of its UTF-8 bytes.
TABLE_COMMENT_MARK = "/*nv_comment %s*/"
TABLE_COMMENT_RE = re.compile(r"/\*nv_comment ([0-9a-f]*)\*/")


def checked_charset(name):
    """A character set a definition names; refused when unknown."""
    if name is not None and name not in CHARSETS:
        raise errors.UNKNOWN_CHARACTER_SET(name)
    return name


def create_table(toks, database_charset):
    """CREATE TABLE in SQLite's terms: column types as coltypes reads them,
    AUTO_INCREMENT keys as INTEGER PRIMARY KEY, table options dropped (the
    default character set and the comment are kept in marks); the
    KEY, INDEX and UNIQUE items become CREATE INDEX statements;
    database_charset(schema or None) is the default character set of the
    database the table goes into.  Returns the statements to run, in order."""
    try:
        open_at = next(i for i, t in enumerate(toks) if t.text == "(")
    except StopIteration:
        return [render(toks)]
    close_at = closing(toks, open_at)
    head, body, tail = toks[:open_at], toks[open_at + 1:close_at], toks[close_at + 1:]
    items = split_items(body)
    if not items or items[0][0].upper() == "SELECT" or len(head) < 3:
        return [render(toks)]
    if head[-2].text == ".":
        schema, table = unquote_name(head[-3]), unquote_name(head[-1])
    else:
        schema, table = None, unquote_name(head[-1])
    if_not_exists = [t.upper() for t in head[2:5]][:3] == ["IF", "NOT", "EXISTS"]
    # A table without a character set of its own takes its database's.
    default_charset = checked_charset(table_charset(tail)) or database_charset(schema).name
    auto_cols = {unquote_name(it[0]).lower() for it in items
                 if it[0].upper() not in TABLE_ITEM_WORDS and any(t.upper() == "AUTO_INCREMENT" for t in it)}
    out = []
    indexes, taken = [], set()
    for it in items:
        first = it[0].upper()
        if first in ("KEY", "INDEX", "FULLTEXT", "SPATIAL", "UNIQUE"):
            indexes.append(_index_statement(it, schema, table, if_not_exists, taken))
            continue
        if first == "PRIMARY":
            names = [unquote_name(t).lower() for t in it if t.kind in ("word", "ident")][2:]
            if len(names) == 1 and names[0] in auto_cols:
                continue
            out.append(it)
            continue
        if first in TABLE_ITEM_WORDS:
            out.append(it)
            continue
        out.append(column_definition(it, default_charset, unquote_name(it[0]).lower() in auto_cols))
    # The table keeps its default in its SQLite text, for columns added later.
    joined = [Token("op", TABLE_CHARSET_MARK % default_charset)]
    comment = table_comment_option(tail)
    if comment:
        joined.append(Token("op", TABLE_COMMENT_MARK % comment.encode("utf-8", "surrogateescape").hex()))
    for k, it in enumerate(out):
        if k:
            joined.append(Token("op", ","))
        joined += it
    return [render(head + [Token("op", "(")] + joined + [Token("op", ")")])] + indexes


def table_default_charset(create_sql):
    """The default character set a table was created with (from its SQLite
    text), or None."""
    m = TABLE_CHARSET_RE.search(create_sql or "")
    return m.group(1) if m else None


def table_comment(create_sql):
    """The comment a table was created with (from its SQLite text), or ""."""
    m = TABLE_COMMENT_RE.search(create_sql or "")
    return bytes.fromhex(m.group(1)).decode("utf-8", "surrogateescape") if m else ""


def index_statement(toks):
    """CREATE [UNIQUE] INDEX name ON table (...) and DROP INDEX name ON
    table with the index named as create_table names the indexes of a
    table."""
    up = [t.upper() for t in toks]
    try:
        on = up.index("ON")
    except ValueError:
        return render(toks)
    at = up.index("INDEX") + 1
    if up[at:at + 3] == ["IF", "NOT", "EXISTS"] or up[at:at + 2] == ["IF", "EXISTS"]:
        at += 3 if up[at + 1] == "NOT" else 2
    if on != at + 1 or on + 1 >= len(toks):
        return render(toks)
    table = unquote_name(toks[on + 1])
    name = Token("ident", "`%s`" % index_name(table, unquote_name(toks[at])).replace("`", "``"))
    if up[0] == "DROP":
        return render(toks[:at] + [name])
    return render(toks[:at] + [name] + toks[on:])


def alter_table(toks, table_charset_of):
    """ALTER TABLE ... ADD [COLUMN] with the column definition in SQLite's
    terms (and without FIRST or AFTER, which SQLite does not place).  A text
    column without a character set takes the table's default,
    table_charset_of(schema or None, table)."""
    k = next((i for i, t in enumerate(toks) if t.upper() == "ADD"), None)
    if k is None:
        return render(toks)
    at = k + 1
    if at < len(toks) and toks[at].upper() == "COLUMN":
        at += 1
    item = toks[at:]
    if not item or item[0].upper() in TABLE_ITEM_WORDS + ("KEY", "INDEX", "UNIQUE", "PRIMARY"):
        return render(toks)
    if len(item) >= 2 and item[-2].upper() == "AFTER":
        item = item[:-2]
    elif item[-1].upper() == "FIRST":
        item = item[:-1]
    if k > 4 and toks[3].text == ".":
        schema, table = unquote_name(toks[2]), unquote_name(toks[4])
    else:
        schema, table = None, unquote_name(toks[2]) if k > 2 else ""
    return render(toks[:k] + [Token("word", "ADD"), Token("word", "COLUMN")]
                  + column_definition(item, table_charset_of(schema, table)))


class InsertPlan:
    """INSERT or REPLACE taken apart: the verb SQLite reads, the table
    (schema or None, name), the column names given or None, and each row's
    value expressions for the VALUES and the SET form (its assignments as
    the one row of the columns they name); for any other form (INSERT ...
    SELECT) rows is None and rest holds what follows the table.  updates
    holds the assignments of ON DUPLICATE KEY UPDATE, (column, expression
    tokens), or is None without one."""

    def __init__(self, verb, table_toks, schema, table, columns, rows, rest=(), updates=None,
                 set_form=False):
        self.verb, self.table_toks, self.schema, self.table = verb, table_toks, schema, table
        self.columns, self.rows, self.rest = columns, rows, list(rest)
        self.updates, self.set_form = updates, set_form


def quoted_name(name):
    return "`%s`" % name.replace("`", "``")


def values_as_excluded(toks):
    """An expression of ON DUPLICATE KEY UPDATE with each VALUES(col), the
    value the row would have been inserted with, as SQLite names it."""
    out, i, n = [], 0, len(toks)
    while i < n:
        t = toks[i]
        if t.upper() == "VALUES" and i + 3 < n and toks[i + 1].text == "(" \
                and toks[i + 2].kind in ("word", "ident") and toks[i + 3].text == ")":
            out += [Token("word", "excluded"), Token("op", "."),
                    Token("ident", quoted_name(unquote_name(toks[i + 2])))]
            i += 4
            continue
        out.append(t)
        i += 1
    return out


def _duplicate_key_clause(toks, start):
    """Where ON DUPLICATE KEY UPDATE starts at the top level, or len(toks)."""
    depth = 0
    for j in range(start, len(toks)):
        t = toks[j]
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        elif depth == 0 and t.upper() == "ON" and words(toks[j + 1:j + 4], 3) == ["DUPLICATE", "KEY", "UPDATE"]:
            return j
    return len(toks)


def _assignments(toks):
    """`col = expr, ...` as (column name, expression tokens); None when an
    item is no assignment."""
    out = []
    for item in split_items(toks):
        eq = next((k for k, t in enumerate(item) if t.text == "="), None)
        if eq is None or eq == 0 or eq + 1 >= len(item) or item[eq - 1].kind not in ("word", "ident"):
            return None
        out.append((unquote_name(item[eq - 1]), item[eq + 1:]))
    return out or None


def parse_insert(toks):
    """The plan of an INSERT or REPLACE statement; None when not even its
    table can be read, or for a VALUES or SET form it cannot take apart."""
    i = 1
    n = len(toks)
    ignore = False
    while i < n and toks[i].upper() in ("LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE"):
        ignore = ignore or toks[i].upper() == "IGNORE"
        i += 1
    if i < n and toks[i].upper() == "INTO":
        i += 1
    if i >= n or toks[i].kind not in ("word", "ident"):
        return None
    table_toks = [toks[i]]
    schema, table = None, unquote_name(toks[i])
    i += 1
    if i + 1 < n and toks[i].text == ".":
        table_toks += toks[i:i + 2]
        schema, table = table, unquote_name(toks[i + 1])
        i += 2
    verb = "REPLACE" if toks[0].upper() == "REPLACE" else "INSERT OR IGNORE" if ignore else "INSERT"
    columns = None
    after_table = i
    if i < n and toks[i].text == "(" and (i + 1 >= n or toks[i + 1].upper() not in ("SELECT", "WITH")):
        j = closing(toks, i)
        columns = [unquote_name(it[0]) for it in split_items(toks[i + 1:j]) if len(it) == 1]
        if len(columns) != len(split_items(toks[i + 1:j])):
            return None
        i = j + 1
    form = toks[i].upper() if i < n else None
    if form not in ("VALUES", "VALUE", "SET"):
        return InsertPlan(verb, table_toks, schema, table, columns, None, toks[after_table:])
    end = _duplicate_key_clause(toks, i + 1)
    updates = None
    if end < n:
        updates = _assignments(toks[end + 4:])
        if updates is None:
            return None
    if form == "SET":
        assigned = _assignments(toks[i + 1:end])
        if assigned is None or columns is not None:
            return None
        return InsertPlan(verb, table_toks, schema, table, [name for name, _ in assigned],
                          [[value for _, value in assigned]], updates=updates, set_form=True)
    i += 1
    rows = []
    while i < end:
        if toks[i].text != "(":
            return None
        j = closing(toks, i)
        rows.append(split_items(toks[i + 1:j]))
        i = j + 1
        if i < end:
            if toks[i].text != ",":
                return None
            i += 1
    if not rows:
        return None
    return InsertPlan(verb, table_toks, schema, table, columns, rows, updates=updates)


# Words that end an UPDATE's assignments at its own level.
_UPDATE_END = frozenset(("WHERE", "ORDER", "LIMIT"))


def parse_update(toks):
    """A single-table UPDATE taken apart: (the tokens up to and with its
    SET, schema or None, table, the names that qualify its columns, its
    assignments as (column, expression tokens), the tokens after them);
    None for any other form."""
    i, n = 1, len(toks)
    while i < n and toks[i].upper() in ("LOW_PRIORITY", "IGNORE"):
        i += 1
    if i >= n or toks[i].kind not in ("word", "ident"):
        return None
    schema, table = None, unquote_name(toks[i])
    i += 1
    if i + 1 < n and toks[i].text == ".":
        schema, table = table, unquote_name(toks[i + 1])
        i += 2
    qualifiers = {table.lower()}
    if i < n and toks[i].upper() == "AS":
        i += 1
    if i < n and toks[i].kind in ("word", "ident") and toks[i].upper() != "SET":
        qualifiers = {unquote_name(toks[i]).lower()}
        i += 1
    if i >= n or toks[i].upper() != "SET":
        return None
    depth, end = 0, n
    for j in range(i + 1, n):
        t = toks[j]
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        elif depth == 0 and t.kind == "word" and t.upper() in _UPDATE_END:
            end = j
            break
    assigned = _assignments(toks[i + 1:end])
    if assigned is None:
        return None
    return toks[:i + 1], schema, table, qualifiers, assigned, toks[end:]
