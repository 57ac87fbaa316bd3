"""Exact DECIMAL results of select-list expressions: the type the server
gives an expression over DECIMAL values (SUM, AVG, MIN and MAX, + - * /,
CAST(... AS DECIMAL(p,s))), the rewriting of such an expression into the
exact functions registered here, and those functions, which compute with
Python's decimal module.

A DECIMAL column keeps its values exactly, as text (see
coltypes.EXACT_WORD), but SQLite computes with them in REAL, so its own
SUM of 1.10 and 2.20 is 3.3000000000000003.  An expression whose type
comes out DECIMAL is computed a second time, exactly, in a column added at
the end of the select list; the result takes that column's value in the
place of SQLite's and the column is dropped.  The select list itself stays
as SQLite computes it, so that ORDER BY and HAVING, which may name its
items, compare numbers and not the texts the exact functions return.  Each
stored value is read at its column's scale.  The MIN and MAX of a BIGINT
UNSIGNED column, which SQLite also keeps as text, are described as the
column.

Only expressions built from DECIMAL and integer columns, number literals,
the four operators, parentheses, the four aggregates and CAST are typed
here; anything else in an item leaves it to SQLite and to the description
from its values.  An expression without a DECIMAL in it (integers alone,
literals alone) keeps SQLite's arithmetic."""

import decimal
from decimal import Decimal
from fractions import Fraction

from . import errors
from .coltypes import (DEFAULT_DECIMAL_PRECISION, EXACT_WORD, MAX_DECIMAL_PRECISION,
                       MAX_DECIMAL_SCALE, NUMBER_PREFIX, check_decimal_type, column_from_decl,
                       decimal_column, parse_decl)
from .dialect import original_text, select_items
from .tokens import Token

MAX_PRECISION = MAX_DECIMAL_PRECISION
MAX_SCALE = MAX_DECIMAL_SCALE
# Digits of scale that a division and AVG add to their dividend's.
DIVISION_SCALE = 4
# Digits of precision that a SUM adds to its argument's.
SUM_WIDENING = 22
DEFAULT_PRECISION = DEFAULT_DECIMAL_PRECISION
AGGREGATES = ("SUM", "AVG", "MIN", "MAX")
# Items without one of these hold no arithmetic of ours.
_TRIGGER_OPS = frozenset("+-*/")
_TRIGGER_WORDS = frozenset(AGGREGATES + ("CAST",))
# Words that end the FROM clause at its own level.
_FROM_END = frozenset(("WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "WINDOW", "FOR", "LOCK",
                       "PROCEDURE"))
# A select list followed by one of these keeps its columns as they are: the
# other side of a set operation, or what INTO stores, counts on them.
_KEEP_COLUMNS = frozenset(("UNION", "EXCEPT", "INTERSECT", "INTO"))
# Decimal digits of the integer types (the unsigned ones that need one more).
_INTEGER_DIGITS = {"TINYINT": (3, 3), "BOOL": (3, 3), "BOOLEAN": (3, 3), "SMALLINT": (5, 5),
                   "MEDIUMINT": (7, 8), "INT": (10, 10), "INTEGER": (10, 10), "BIGINT": (19, 20),
                   "YEAR": (4, 4)}

# The kinds of number: DECIMAL; exact but no DECIMAL of its own (integers,
# literals with a point, which only join a DECIMAL's arithmetic); and
# approximate (floating point, text, what SQLite computes).  One operand
# approximate makes the whole approximate; else one DECIMAL makes it DECIMAL.
APPROX, EXACT, DEC = 0, 1, 2

# Plenty of digits for exact sums and products of 65-digit numbers.
_CONTEXT = decimal.Context(prec=200, rounding=decimal.ROUND_HALF_UP, Emax=999999, Emin=-999999,
                           traps=[decimal.InvalidOperation, decimal.DivisionByZero,
                                  decimal.Overflow])


class NotOurs(Exception):
    """An item this module does not type."""


class Num:
    """The type of a number: kind, precision and scale."""

    __slots__ = ("kind", "precision", "scale")

    def __init__(self, kind, precision=0, scale=0):
        self.kind = kind
        self.scale = min(scale, MAX_SCALE)
        self.precision = max(min(precision, MAX_PRECISION), self.scale, 1)


def _joined(a, b, precision, scale):
    if APPROX in (a.kind, b.kind):
        return Num(APPROX)
    return Num(max(a.kind, b.kind), precision, scale)


def _sum_type(a, b):
    scale = max(a.scale, b.scale)
    return _joined(a, b, max(a.precision - a.scale, b.precision - b.scale) + scale + 1, scale)


def _product_type(a, b):
    return _joined(a, b, a.precision + b.precision, a.scale + b.scale)


def _quotient_type(a, b):
    scale = min(a.scale + DIVISION_SCALE, MAX_SCALE)
    return _joined(a, b, a.precision - a.scale + b.scale + scale, scale)


def declared_type(decl):
    """The type of a column from its declared type; None when unknown."""
    if decl is None:
        return None
    words, args, _ = parse_decl(decl)
    base = words[0] if words else ""
    if base in ("DECIMAL", "NUMERIC", "DEC"):
        return Num(DEC, args[0] if args else DEFAULT_PRECISION, args[1] if len(args) > 1 else 0)
    if base in _INTEGER_DIGITS:
        return Num(EXACT, _INTEGER_DIGITS[base]["UNSIGNED" in words or "ZEROFILL" in words])
    return Num(APPROX) if base else None


def literal_type(text):
    """The type of a number literal: exact with its digits, or
    approximate with an exponent."""
    if "e" in text or "E" in text:
        return Num(APPROX)
    whole, _, fraction = text.partition(".")
    return Num(EXACT, max(len(whole.lstrip("0")), 1) + len(fraction), len(fraction))


# -- the expression tree of one select item
#
# ("col", tokens, leaf number)   ("num", token)   ("neg", x)
# ("op", "+" | "-" | "*" | "/", x, y)   ("agg", name, distinct, x)
# ("cast", x or None, operand tokens, precision, scale, text)

class _Reader:
    def __init__(self, toks, leaves):
        self.toks, self.i, self.leaves = toks, 0, leaves

    def peek(self, k=0):
        return self.toks[self.i + k] if self.i + k < len(self.toks) else None

    def take(self, text):
        t = self.peek()
        if t is None or t.text.upper() != text or t.kind in ("str", "ident"):
            raise NotOurs()
        self.i += 1

    def expr(self):
        return self.chain(("+", "-"), self.term)

    def term(self):
        return self.chain(("*", "/"), self.unary)

    def chain(self, ops, operand):
        """Operands joined by the operators of one level, from the left."""
        node = operand()
        while (t := self.peek()) is not None and t.kind == "op" and t.text in ops:
            self.i += 1
            node = ("op", t.text, node, operand())
        return node

    def unary(self):
        t = self.peek()
        if t is not None and t.kind == "op" and t.text in ("-", "+"):
            self.i += 1
            operand = self.unary()
            return ("neg", operand) if t.text == "-" else operand
        return self.primary()

    def primary(self):
        t = self.peek()
        if t is None:
            raise NotOurs()
        if t.kind == "num":
            self.i += 1
            return ("num", t)
        if t.kind == "op" and t.text == "(":
            self.i += 1
            node = self.expr()
            self.take(")")
            return node
        nxt = self.peek(1)
        if t.kind == "word" and nxt is not None and nxt.text == "(":
            up = t.upper()
            if up in AGGREGATES:
                return self.aggregate(up)
            if up == "CAST":
                return self.cast()
            raise NotOurs()
        if t.kind in ("word", "ident"):
            start = self.i
            self.i += 1
            for _ in range(2):
                dot, name = self.peek(), self.peek(1)
                if dot is None or dot.text != "." or name is None or name.kind not in ("word", "ident"):
                    break
                self.i += 2
            self.leaves.append(self.toks[start:self.i])
            return ("col", self.toks[start:self.i], len(self.leaves) - 1)
        raise NotOurs()

    def aggregate(self, name):
        self.i += 2
        t = self.peek()
        distinct = False
        if t is not None and t.upper() in ("DISTINCT", "ALL"):
            distinct = t.upper() == "DISTINCT"
            self.i += 1
        node = self.expr()
        self.take(")")
        return ("agg", name, distinct, node)

    def cast(self):
        begin = self.i
        self.i += 2
        at, depth = self.i, 0
        # The operand is whatever comes before the AS at the CAST's own level.
        while at < len(self.toks):
            t = self.toks[at]
            if t.text == "(":
                depth += 1
            elif t.text == ")":
                if depth == 0:
                    raise NotOurs()
                depth -= 1
            elif depth == 0 and t.upper() == "AS":
                break
            at += 1
        operand_toks = self.toks[self.i:at]
        if not operand_toks:
            raise NotOurs()
        inner = _Reader(operand_toks, self.leaves)
        marked = len(self.leaves)
        try:
            operand = inner.expr()
            if inner.i != len(operand_toks):
                raise NotOurs()
        except NotOurs:
            del self.leaves[marked:]
            operand = None  # SQLite computes it, the CAST makes it exact
        self.i = at
        self.take("AS")
        t = self.peek()
        if t is None or t.upper() not in ("DECIMAL", "DEC"):
            raise NotOurs()
        self.i += 1
        args = []
        if self.peek() is not None and self.peek().text == "(":
            self.i += 1
            while True:
                t = self.peek()
                if t is None or t.kind != "num" or not t.text.isdigit():
                    raise NotOurs()
                args.append(int(t.text))
                self.i += 1
                if self.peek() is not None and self.peek().text == ",":
                    self.i += 1
                    continue
                self.take(")")
                break
        if len(args) > 2:
            raise NotOurs()
        self.take(")")
        text = original_text(self.toks[begin:self.i])
        precision = args[0] if args else DEFAULT_PRECISION
        scale = args[1] if len(args) > 1 else 0
        check_decimal_type(precision, scale, text)
        return ("cast", operand, operand_toks, max(precision, 1), scale, text)


def _item_expression(item, leaves):
    """The tree of an item's expression (an alias after it, with or without
    AS, stays out); NotOurs when it is not all an expression of ours."""
    reader = _Reader(item, leaves)
    node = reader.expr()
    rest = item[reader.i:]
    if len(rest) == 2 and rest[0].upper() == "AS":
        rest = rest[1:]
    if len(rest) > 1 or (rest and rest[0].kind not in ("word", "ident", "str")):
        raise NotOurs()
    return node, reader.i


def _type_of(node, leaf_types):
    """The type of a tree; None when a column's type is unknown."""
    what = node[0]
    if what == "col":
        return leaf_types[node[2]]
    if what == "num":
        return literal_type(node[1].text)
    if what == "cast":
        return Num(DEC, node[3], node[4])
    if what == "neg":
        return _type_of(node[1], leaf_types)
    if what == "agg":
        arg = _type_of(node[3], leaf_types)
        if arg is None or arg.kind == APPROX or node[1] in ("MIN", "MAX"):
            return arg
        if node[1] == "SUM":
            return Num(arg.kind, arg.precision + SUM_WIDENING, arg.scale)
        return Num(arg.kind, arg.precision + DIVISION_SCALE, arg.scale + DIVISION_SCALE)
    a, b = _type_of(node[2], leaf_types), _type_of(node[3], leaf_types)
    if a is None or b is None:
        return None
    if node[1] in ("+", "-"):
        return _sum_type(a, b)
    if node[1] == "*":
        return _product_type(a, b)
    return _quotient_type(a, b)


def _call(name, *args):
    out = [Token("word", name), Token("op", "(")]
    for k, arg in enumerate(args):
        if k:
            out.append(Token("op", ","))
        out += arg if isinstance(arg, list) else [Token("num", str(arg))]
    return out + [Token("op", ")")]


def _exact(node, leaf_types):
    """The tokens that compute an exact tree with the functions below."""
    what = node[0]
    if what == "col":
        t = leaf_types[node[2]]
        return _call("nv_dec", list(node[1]), t.scale) if t.kind == DEC else list(node[1])
    if what == "num":
        text = node[1].text
        return [Token("str", "'%s'" % text, text)] if "." in text else [node[1]]
    if what == "neg":
        return _call("nv_dec_neg", _exact(node[1], leaf_types))
    if what == "cast":
        # An operand that is no exact number is SQLite's to compute.
        exact = node[1] is not None and (_type_of(node[1], leaf_types) or Num(APPROX)).kind != APPROX
        operand = _exact(node[1], leaf_types) if exact else list(node[2])
        text = node[5]
        return _call("nv_dec_cast", operand, node[3], node[4], [Token("str", "'%s'" % text, text)])
    if what == "agg":
        name, distinct, arg = node[1], node[2], _exact(node[3], leaf_types)
        if name in ("MIN", "MAX"):
            return _call("nv_dec_" + name.lower(), arg)
        if distinct:
            arg = [Token("word", "DISTINCT")] + arg
        if name == "SUM":
            return _call("nv_dec_sum", arg)
        return _call("nv_dec_div", _call("nv_dec_sum", arg), _call("COUNT", arg),
                     _type_of(node, leaf_types).scale)
    a, b = _exact(node[2], leaf_types), _exact(node[3], leaf_types)
    if node[1] == "/":
        return _call("nv_dec_div", a, b, _type_of(node, leaf_types).scale)
    return _call({"+": "nv_dec_add", "-": "nv_dec_sub", "*": "nv_dec_mul"}[node[1]], a, b)


def _from_clause(toks, at):
    """The FROM clause that starts at `at`, up to the word that ends it."""
    if at >= len(toks) or toks[at].upper() != "FROM":
        return None
    depth = 0
    for j in range(at, len(toks)):
        t = toks[j]
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        elif depth == 0 and t.upper() in _FROM_END:
            return toks[at:j]
    return toks[at:]


def _is_star(item):
    return item[-1].text == "*" and (len(item) == 1 or item[-2].text == ".")


class ExactColumns:
    """Where the exact columns of a rewritten SELECT go, the last columns
    of its result: for each, its item's place counted from the start of
    the select list, or from its end when a star stands before it (the
    number of columns a star stands for is known only from the result),
    and what describes it (a function of the item's name)."""

    def __init__(self, places):
        self.places = places

    def apply(self, desc, rows):
        """The descriptions and rows without the exact columns, with their
        values put in place, and the description of each place."""
        visible = len(desc) - len(self.places)
        moves = [(at if at >= 0 else visible + at, visible + k, describe)
                 for k, (at, describe) in enumerate(self.places)]
        columns = {at: describe(desc[at][0]) for at, _, describe in moves}
        out = []
        for r in rows:
            row = list(r[:visible])
            for at, source, _ in moves:
                row[at] = r[source]
            out.append(row)
        return desc[:visible], out, columns


def _kept_as_text(decl):
    """Whether a column is an integer one kept as text (BIGINT UNSIGNED),
    whose MIN and MAX SQLite gives as text."""
    words, _, _ = parse_decl(decl or "")
    return EXACT_WORD in (decl or "").upper() and words[:1] == ["BIGINT"]


def exact_select(toks, declared_types):
    """A SELECT's tokens with an exact column added for each item of DECIMAL
    type, and where their values go (ExactColumns); the tokens as they are
    and None when there is none.  declared_types(leaves, from_toks) gives
    the declared type of each column the items name (None when the
    statement cannot say)."""
    if not any(t.text in _TRIGGER_OPS or (t.kind == "word" and t.text.upper() in _TRIGGER_WORDS)
               for t in toks):
        return toks, None  # the common case, found at the least cost
    listed = select_items(toks)
    if listed is None:
        return toks, None
    _, items, end = listed
    if any(t.upper() in _KEEP_COLUMNS for t in toks[end:]):
        return toks, None
    wanted = []
    for n, item in enumerate(items):
        if item and not _is_star(item) and any(
                (t.kind == "op" and t.text in _TRIGGER_OPS) or
                (t.kind == "word" and t.upper() in _TRIGGER_WORDS) for t in item):
            wanted.append(n)
    if not wanted:
        return toks, None
    leaves, trees = [], {}
    for n in wanted:
        marked = len(leaves)
        try:
            node, _ = _item_expression(items[n], leaves)
        except NotOurs:
            del leaves[marked:]
            continue
        if node[0] == "col":
            del leaves[marked:]  # a column alone is described by its table
        else:
            trees[n] = node
    if not trees:
        return toks, None
    decls = None
    if leaves:
        from_toks = _from_clause(toks, end)
        decls = declared_types(leaves, from_toks) if from_toks is not None else None
    leaf_types = [declared_type(d) for d in decls] if decls else [None] * len(leaves)
    stars = [_is_star(item) for item in items]
    extra, places = [], []
    for n, node in sorted(trees.items()):
        t = _type_of(node, leaf_types)
        if node[0] == "agg" and node[1] in ("MIN", "MAX") and node[3][0] == "col" \
                and decls and _kept_as_text(decls[node[3][2]]):
            # the extreme of a column SQLite holds as text: described as the column
            decl = decls[node[3][2]]
            computed = _call("nv_dec_" + node[1].lower(), list(node[3][1]))
            describe = lambda name, decl=decl: column_from_decl(name, decl, None)
        elif t is not None and t.kind == DEC:
            computed = _call("nv_dec_fix", _exact(node, leaf_types), t.scale)
            describe = lambda name, p=t.precision, s=t.scale: decimal_column(name, p, s)
        else:
            continue
        if not any(stars[:n]):
            at = n
        elif not any(stars[n + 1:]):
            at = n - len(items)
        else:
            continue  # stars on both sides: its column is not known
        extra += [Token("op", ",")] + computed
        places.append((at, describe))
    if not places:
        return toks, None
    return toks[:end] + extra + toks[end:], ExactColumns(places)


def exact_assignment(toks, decl_of):
    """The value of an assignment computed exactly: arithmetic whose type
    comes out DECIMAL, or that takes a BIGINT UNSIGNED column (SQLite would
    compute both in REAL), in the exact functions; any other value's tokens
    as they are.  decl_of(column tokens) gives a column's declared type."""
    if not any((t.kind == "op" and t.text in _TRIGGER_OPS) or
               (t.kind == "word" and t.upper() == "CAST") for t in toks):
        return toks
    leaves = []
    reader = _Reader(toks, leaves)
    try:
        node = reader.expr()
    except NotOurs:
        return toks
    if reader.i != len(toks) or node[0] in ("col", "num"):
        return toks
    decls = [decl_of(leaf) for leaf in leaves]
    leaf_types = [declared_type(d) for d in decls]
    t = _type_of(node, leaf_types)
    if t is None or t.kind == APPROX:
        return toks
    if t.kind == DEC:
        return _call("nv_dec_fix", _exact(node, leaf_types), t.scale)
    return _exact(node, leaf_types) if any(_kept_as_text(d) for d in decls) else toks


# -- the exact functions

def _number(v):
    """An exact number of a value as SQLite holds it, and whether all of
    it was a number: None for NULL, the shortest decimal text of a REAL,
    the leading number of a text (0 when it has none)."""
    if v is None:
        return None, True
    if isinstance(v, int):
        return Decimal(v), True
    if isinstance(v, float):
        if v != v or v in (float("inf"), float("-inf")):
            return None, False
        return Decimal(repr(v)), True
    if isinstance(v, bytes):
        v = v.decode("latin-1")
    m = NUMBER_PREFIX.match(v)
    if not m:
        return Decimal(0), False
    return Decimal(m.group(1)), not v[m.end():].strip()


def _at_scale(d, scale):
    return d.quantize(Decimal(1).scaleb(-scale, _CONTEXT), context=_CONTEXT)


def _text(d):
    """A number as the server writes a DECIMAL: plain digits, no exponent,
    no negative zero."""
    if d is None:
        return None
    if d.is_zero():
        d = d.copy_abs()
    return format(d, "f")


def _divided(a, b, scale):
    """a / b rounded half away from zero at the scale, from the exact quotient."""
    q = Fraction(a) / Fraction(b) * 10 ** scale
    whole, rest = divmod(abs(q.numerator), q.denominator)
    if 2 * rest >= q.denominator:
        whole += 1
    return Decimal(-whole if q < 0 else whole).scaleb(-scale, _CONTEXT)


def _guarded(fn):
    """A function whose numbers outgrow what a DECIMAL holds fails the
    statement (rather than the connection)."""
    def run(*args):
        try:
            return fn(*args)
        except decimal.DecimalException:
            raise errors.DECIMAL_OUT_OF_RANGE() from None
    return run


def _on_numbers(fn):
    """A function of exact numbers that is NULL when an argument is."""
    def run(*args):
        numbers = [_number(v)[0] for v in args]
        return None if None in numbers else _text(fn(*numbers))
    return run


def _aggregate(step):
    """An aggregate over exact numbers that skips NULL (all NULL: NULL)."""
    def factory():
        kept = [None]

        def add(_, v):
            d = _number(v)[0]
            if d is not None:
                kept[0] = d if kept[0] is None else step(kept[0], d)
        return None, _guarded(add), lambda _: _text(kept[0])
    return factory


def register(conn, session):
    """The exact functions on a connection; warnings go to the session."""

    def column_value(v, scale):
        d = _number(v)[0]
        return None if d is None else _text(_at_scale(d, int(scale)))

    def divide(a, b, scale):
        x, y = _number(a)[0], _number(b)[0]
        if x is None or y is None:
            return None
        if y.is_zero():
            session.warnings.append(errors.DIVISION_BY_ZERO.warning())
            return None
        return _text(_divided(x, y, int(scale)))

    def cast(v, precision, scale, text):
        d, whole = _number(v)
        if d is None:
            return None
        if not whole:
            session.warnings.append(errors.TRUNCATED_WRONG_VALUE.warning(
                "DECIMAL", v if isinstance(v, str) else v.decode("latin-1")))
        precision, scale = int(precision), int(scale)
        d = _at_scale(d, scale)
        top = Decimal((0, (9,) * precision, -scale))
        if d.copy_abs() > top:
            session.warnings.append(errors.OUT_OF_RANGE.warning(text, 1))
            d = top if d > 0 else top.copy_negate()
        return _text(d)

    for name, fn, nargs in (("nv_dec", column_value, 2), ("nv_dec_fix", column_value, 2),
                            ("nv_dec_add", _on_numbers(_CONTEXT.add), 2),
                            ("nv_dec_sub", _on_numbers(_CONTEXT.subtract), 2),
                            ("nv_dec_mul", _on_numbers(_CONTEXT.multiply), 2),
                            ("nv_dec_neg", _on_numbers(Decimal.copy_negate), 1),
                            ("nv_dec_div", divide, 3), ("nv_dec_cast", cast, 4)):
        conn.createscalarfunction(name, _guarded(fn), nargs)
    conn.createaggregatefunction("nv_dec_sum", _aggregate(_CONTEXT.add), 1)
    conn.createaggregatefunction("nv_dec_min", _aggregate(min), 1)
    conn.createaggregatefunction("nv_dec_max", _aggregate(max), 1)
