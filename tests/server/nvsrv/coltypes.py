"""Column descriptions and the type mapping: descriptions from the type
text a table declares or from the values of an expression column, and the
encoding of values in the text and in the binary row protocol."""

import datetime
import decimal
import math
import re
import struct
from decimal import Decimal

from . import errors
from .charsets import CHARSETS, by_number
from .protocol import (BINARY_CHARSET, F_BINARY, F_BLOB, F_ENUM, F_NUM, F_SET, F_TIMESTAMP,
                       F_UNSIGNED, F_ZEROFILL,
                       T_BIT, T_BLOB, T_DATE, T_DATETIME, T_DECIMAL, T_DOUBLE, T_FLOAT,
                       T_INT24, T_LONG, T_LONGLONG, T_LONG_BLOB, T_MEDIUM_BLOB, T_NEWDECIMAL,
                       T_NULL, T_SHORT, T_STRING, T_TIME, T_TIMESTAMP, T_TINY, T_TINY_BLOB,
                       T_VAR_STRING, T_YEAR, lenenc_str, read_lenenc)


NUMERIC_TYPES = (T_DECIMAL, T_NEWDECIMAL, T_TINY, T_SHORT, T_LONG, T_FLOAT, T_DOUBLE,
                 T_LONGLONG, T_INT24, T_YEAR)


class Column:
    """One column description.  A text column has a length in characters
    (chars) and the collation number of its own character set; the length in
    bytes and the number sent depend on the results character set, so they
    are worked out when the description is sent."""

    def __init__(self, name, type_=T_VAR_STRING, length=0, flags=0, decimals=0,
                 charset=BINARY_CHARSET, table="", org_table="", db="", org_name=None,
                 default=None, chars=None, members=()):
        if type_ in NUMERIC_TYPES:
            flags |= F_NUM
        self.name, self.type, self.length, self.flags = name, type_, length, flags
        self.decimals, self.charset, self.table = decimals, charset, table
        self.org_table, self.db = org_table, db
        self.org_name = name if org_name is None else org_name
        self.default = default
        self.chars = chars
        self.members = members  # of a SET, in the order of its definition

    def is_binary(self):
        return self.charset == BINARY_CHARSET


class Result:
    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows


class Ok:
    def __init__(self, affected=0, insert_id=0, info=b""):
        self.affected, self.insert_id, self.info = affected, insert_id, info


def text_column(name, chars=64, charset=33):
    return Column(name, T_VAR_STRING, charset=charset, chars=chars)


def int_column(name):
    return Column(name, T_LONGLONG, 21, F_BINARY)


def _server_exponent(text):
    """1e+20 and 1e-05 as the server writes them: 1e20, 1e-5."""
    if "e" not in text:
        return text
    mant, exp = text.split("e")
    sign = "-" if exp.startswith("-") else ""
    return "%se%s%s" % (mant, sign, exp.lstrip("+-").lstrip("0") or "0")


def format_double(v):
    if v != v or v in (float("inf"), float("-inf")):
        return repr(v)
    if v.is_integer() and abs(v) < 1e15:
        return str(int(v))
    return _server_exponent(repr(v))


def needs_exact_text(literal):
    """Whether a number literal without an exponent (an exact number to
    the server) holds more than SQLite would keep of it: an integer beyond
    64 bits, or more significant digits than a REAL holds."""
    if "e" in literal or "E" in literal:
        return False
    if "." not in literal:
        digits = literal.lstrip("0")
        return len(digits) > 19 or (len(digits) == 19 and int(digits) > SQLITE_INT_MAX)
    return len(literal.replace(".", "").strip("0")) > REAL_DIGITS


def approximate_literal(v):
    """A double as a literal that stays approximate: with an exponent when
    its digits alone would read as an exact number."""
    text = format_double(v)
    return text + "e0" if needs_exact_text(text) else text


# Significant digits a REAL keeps exactly, and the largest integer SQLite
# keeps as an integer (larger ones go in as text).
REAL_DIGITS = 15
SQLITE_INT_MAX = (1 << 63) - 1
# Significant digits of a FLOAT's text: its six (FLT_DIG), so that the
# text stays within the display size a client reads from the description.
FLOAT_DIGITS = 6
FLOAT_MAX = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
# FLOAT(p) with more bits of precision than this is a DOUBLE.
FLOAT_PRECISION_BITS = 24


def format_float(v):
    """A single-precision value as the server writes it: the general
    notation with six significant digits (0.1, 3.40282e38)."""
    if v != v or v in (float("inf"), float("-inf")):
        return repr(v)
    return _server_exponent("%.*g" % (FLOAT_DIGITS, v))


TYPE_WORDS = {
    "TINYINT": (T_TINY, 4), "BOOL": (T_TINY, 1), "BOOLEAN": (T_TINY, 1),
    "SMALLINT": (T_SHORT, 6), "MEDIUMINT": (T_INT24, 9), "INT": (T_LONG, 11),
    "INTEGER": (T_LONG, 11), "BIGINT": (T_LONGLONG, 20), "FLOAT": (T_FLOAT, 12),
    "DOUBLE": (T_DOUBLE, 22), "REAL": (T_DOUBLE, 22), "DECIMAL": (T_NEWDECIMAL, 10),
    "NUMERIC": (T_NEWDECIMAL, 10), "DEC": (T_NEWDECIMAL, 10), "DATE": (T_DATE, 10),
    "TIME": (T_TIME, 10), "DATETIME": (T_DATETIME, 19), "TIMESTAMP": (T_TIMESTAMP, 19),
    "YEAR": (T_YEAR, 4), "CHAR": (T_STRING, 1), "VARCHAR": (T_VAR_STRING, 255),
    "BINARY": (T_STRING, 1), "VARBINARY": (T_VAR_STRING, 255), "TINYTEXT": (T_BLOB, 255),
    "TEXT": (T_BLOB, 65535), "MEDIUMTEXT": (T_BLOB, 16777215), "LONGTEXT": (T_BLOB, 4294967295),
    "TINYBLOB": (T_BLOB, 255), "BLOB": (T_BLOB, 65535), "MEDIUMBLOB": (T_BLOB, 16777215),
    "LONGBLOB": (T_BLOB, 4294967295), "BIT": (T_BIT, 1), "ENUM": (T_STRING, 1),
    "SET": (T_STRING, 1), "NVARCHAR": (T_VAR_STRING, 255), "NCHAR": (T_STRING, 1),
}
INTEGER_WORDS = ("TINYINT", "BOOL", "BOOLEAN", "SMALLINT", "MEDIUMINT", "INT", "INTEGER", "BIGINT")
BINARY_WORDS = ("BINARY", "VARBINARY", "TINYBLOB", "BLOB", "MEDIUMBLOB", "LONGBLOB")
TEXT_WORDS = ("CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "TINYTEXT", "TEXT", "MEDIUMTEXT",
              "LONGTEXT", "ENUM", "SET")
# The declared type a table keeps: the type word, its modifiers, for text
# the character set as one word "CHARSET_name", then the arguments:
# "VARCHAR CHARSET_utf8mb4 (30)", "INT UNSIGNED ZEROFILL (5)".
CHARSET_WORD = "CHARSET_"
MODIFIERS = ("UNSIGNED", "SIGNED", "ZEROFILL", "BINARY")
# A declared type that ends in this word came with ON UPDATE CURRENT_TIMESTAMP.
ON_UPDATE_WORD = "NV_ON_UPDATE_NOW"
F_ON_UPDATE_NOW = 0x2000
# Exact numbers that neither a REAL nor a 64-bit signed integer holds
# (DECIMAL, BIGINT UNSIGNED) are kept as text, which EXACT_COLLATION
# compares as numbers.  Their declared type carries EXACT_WORD, which gives
# the column SQLite's TEXT affinity; SQLite reads any type with "INT" in it
# as an integer, so BIGINT UNSIGNED is written UNSIGNED_BIG_WORD there.
EXACT_WORD = "NV_EXACT_TEXT"
UNSIGNED_BIG_WORD = "NV_U64"
EXACT_COLLATION = "nv_number"
# A SET column's type word in SQLite's text (SET is a word of SQLite's
# own): this prefix and the hexadecimal of its members' UTF-8 text, joined
# by commas in the order of the definition.
MEMBERS_PREFIX = "NV_SET_"


def parse_decl(decl):
    """(type words, arguments, character set name or None) of a declared type."""
    args = [int(a) for a in re.findall(r"\d+", "".join(re.findall(r"\(([^)]*)\)", decl)))]
    outside = re.sub(r"\([^)]*\)", " ", decl)
    words, charset = [], None
    for w in re.findall(r"[A-Za-z_][A-Za-z0-9_]*", outside):
        up = w.upper()
        if up.startswith(CHARSET_WORD):
            charset = w[len(CHARSET_WORD):].lower()
        elif up == UNSIGNED_BIG_WORD:
            words.append("BIGINT")
        elif up.startswith(MEMBERS_PREFIX):
            words.append("SET")
        elif up != EXACT_WORD:
            words.append(up)
    return words, args, charset


def set_members(decl):
    """The members of a SET column from its declared type, in order."""
    m = re.search(MEMBERS_PREFIX + r"([0-9A-Fa-f]*)", decl)
    if not m:
        return ()
    text = bytes.fromhex(m.group(1)).decode("utf-8")
    return tuple(text.split(",")) if text else ("",)


def members_word(members):
    return MEMBERS_PREFIX + ",".join(members).encode("utf-8").hex()


def display_type(decl):
    """A declared type as the server shows it: "varchar(30)", "int(5) unsigned"."""
    words, _, _ = parse_decl(decl)
    m = re.search(r"\([^)]*\)", decl)
    if not words:
        return decl.lower()
    args = re.sub(r"\s+", "", m.group()) if m else ""
    if words[0] == "SET":
        args = "(%s)" % ",".join("'%s'" % v.replace("'", "''") for v in set_members(decl))
    return " ".join([words[0].lower() + args] + [w.lower() for w in words[1:] if w != ON_UPDATE_WORD])


def column_from_decl(name, decl, default_cs):
    """A column description from a declared SQLite type (the server's own type
    text, as CREATE TABLE keeps it); None when the text names no type of the
    server."""
    words, args, cs_name = parse_decl(decl)
    if not words or words[0] not in TYPE_WORDS:
        return None
    base = words[0]
    type_, length = TYPE_WORDS[base]
    flags = 0
    decimals = 0
    if "UNSIGNED" in words:
        flags |= F_UNSIGNED
    if "ZEROFILL" in words:
        flags |= F_ZEROFILL | F_UNSIGNED
    if base in INTEGER_WORDS:
        if args and base not in ("BOOL", "BOOLEAN"):
            length = args[0]
        elif flags & F_UNSIGNED and base != "BIGINT":  # no sign (BIGINT's largest has 20 digits)
            length -= 1
        flags |= F_BINARY
    elif base in ("FLOAT", "DOUBLE", "REAL"):
        flags |= F_BINARY
        decimals = 31
        if len(args) >= 2:
            length, decimals = args[0], args[1]
        elif base == "FLOAT" and args and args[0] > FLOAT_PRECISION_BITS:
            type_, length = TYPE_WORDS["DOUBLE"]  # FLOAT(25) to FLOAT(53) is a DOUBLE
    elif base in ("DECIMAL", "NUMERIC", "DEC"):
        decimals = args[1] if len(args) > 1 else 0
        length = decimal_length(args[0] if args else 10, decimals, flags & F_UNSIGNED)
        flags |= F_BINARY
    elif type_ in (T_DATE, T_TIME, T_DATETIME, T_TIMESTAMP, T_YEAR):
        flags |= F_BINARY
        if type_ == T_TIMESTAMP:
            flags |= F_TIMESTAMP
        if ON_UPDATE_WORD in words:
            flags |= F_ON_UPDATE_NOW
        if args and type_ != T_YEAR and args[0]:
            length += args[0] + 1
            decimals = args[0]
    elif base == "BIT":
        length = args[0] if args else 1
        flags |= F_UNSIGNED
    elif base in BINARY_WORDS:
        if args:
            length = args[0]
        flags |= F_BINARY
        if type_ == T_BLOB:
            flags |= F_BLOB
    else:  # character types
        cs = CHARSETS.get(cs_name) or default_cs
        if args and base in ("CHAR", "VARCHAR", "NCHAR", "NVARCHAR"):
            length = args[0]
        if base == "ENUM":
            flags |= F_ENUM
        members = ()
        if base == "SET":
            flags |= F_SET
            members = set_members(decl)
            length = max(sum(len(v) for v in members) + len(members) - 1, 1)
        if type_ == T_BLOB:
            flags |= F_BLOB
        if "BINARY" in words[1:]:
            flags |= F_BINARY
        return Column(name, type_, 0, flags, 0, cs.number, chars=length, members=members)
    return Column(name, type_, length, flags, decimals)


# What a DECIMAL holds at most, and its precision when none is named.
MAX_DECIMAL_PRECISION = 65
MAX_DECIMAL_SCALE = 30
DEFAULT_DECIMAL_PRECISION = 10


def check_decimal_type(precision, scale, name):
    """A DECIMAL(precision, scale) that a column or a CAST names, within
    what the server keeps (name: the column or the CAST's text)."""
    if precision > MAX_DECIMAL_PRECISION:
        raise errors.TOO_BIG_PRECISION(precision, name, MAX_DECIMAL_PRECISION)
    if scale > MAX_DECIMAL_SCALE:
        raise errors.TOO_BIG_SCALE(scale, name, MAX_DECIMAL_SCALE)
    if scale > precision:
        raise errors.M_BIGGER_THAN_D(name)


def decimal_length(precision, scale, unsigned=False):
    """The display length of a DECIMAL: its digits, the point, the sign."""
    return precision + (1 if scale else 0) + (0 if unsigned else 1)


def decimal_column(name, precision, scale):
    """The description of a (signed) DECIMAL(precision, scale) expression."""
    return Column(name, T_NEWDECIMAL, decimal_length(precision, scale), F_BINARY, scale)


def column_from_values(name, values, default_cs):
    """A description for an expression column, from all the values it has."""
    kinds = {type(v) for v in values if v is not None}
    if not kinds:
        return Column(name, T_NULL, 0, F_BINARY)
    if kinds == {int}:
        width = max(len(str(v)) for v in values if v is not None)
        return Column(name, T_LONGLONG, max(width, 1), F_BINARY)
    if kinds <= {int, float}:
        return Column(name, T_DOUBLE, 23, F_BINARY, 31)
    if kinds == {bytes}:
        width = max(len(v) for v in values if v is not None)
        return Column(name, T_VAR_STRING, width, F_BINARY)
    width = max(len(v if isinstance(v, str) else str(v)) for v in values if v is not None)
    return Column(name, T_VAR_STRING, 0, 0, 31 if float in kinds else 0, default_cs.number,
                  chars=width)


# -- making values fit their column on INSERT

INT_BITS = {T_TINY: 8, T_SHORT: 16, T_INT24: 24, T_LONG: 32, T_LONGLONG: 64}
NUMBER_PREFIX = re.compile(r"\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)")
# Enough digits for any DECIMAL (65) and rounding to its scale.
_DECIMAL_CONTEXT = decimal.Context(prec=100, rounding=decimal.ROUND_HALF_UP)


class Fit:
    """What a column takes: "int" (lo to hi), "decimal" (lo to hi at size
    digits of scale), "float" (single precision from lo to hi, at size
    decimals when not None), "set" (any of its members), "text" (at most
    size characters its character set can hold), "bytes" (at most size
    bytes, padded to size when pad) or "datetime" (size digits of a
    second)."""

    __slots__ = ("name", "kind", "lo", "hi", "size", "codec", "pad", "members", "lookup")

    def __init__(self, name, kind, lo=0, hi=0, size=0, codec=None, pad=False, members=()):
        self.name, self.kind, self.lo, self.hi = name, kind, lo, hi
        self.size, self.codec, self.pad = size, codec, pad
        # A SET's members in order, and the place of each as a value names it
        # (blind to letter case and to trailing spaces).
        self.members = members
        self.lookup = {v.rstrip(" ").lower(): k for k, v in enumerate(members)}


def decimal_max(precision, scale):
    """The largest value of a DECIMAL(precision, scale): all nines."""
    return Decimal((0, (9,) * precision, -scale))


def fit_for(col):
    """The fit of a described table column, or None when values go in as they are."""
    if col.type in INT_BITS:
        bits = INT_BITS[col.type]
        if col.flags & F_UNSIGNED:
            return Fit(col.name, "int", 0, (1 << bits) - 1)
        return Fit(col.name, "int", -(1 << (bits - 1)), (1 << (bits - 1)) - 1)
    unsigned = col.flags & F_UNSIGNED
    if col.type == T_NEWDECIMAL:
        scale = col.decimals
        top = decimal_max(col.length - (1 if scale else 0) - (0 if unsigned else 1), scale)
        lo = Decimal((0, (0,), -scale)) if unsigned else top.copy_negate()
        return Fit(col.name, "decimal", lo, top, scale)
    if col.type == T_FLOAT:
        places = col.decimals if col.decimals < 31 else None  # FLOAT(M,D)
        top = FLOAT_MAX if places is None else min(float(decimal_max(col.length, places)), FLOAT_MAX)
        return Fit(col.name, "float", 0.0 if unsigned else -top, top, places)
    if col.flags & F_SET:
        return Fit(col.name, "set", members=col.members)
    if col.chars is not None:
        # TEXT types hold what a client sends; ENUM loses its members here,
        # so nothing says how long a value may be.
        size = 0 if col.type == T_BLOB or col.flags & F_ENUM else col.chars
        return Fit(col.name, "text", size=size, codec=by_number(col.charset).codec)
    if col.type in (T_DATETIME, T_TIMESTAMP):
        return Fit(col.name, "datetime", size=col.decimals)
    if col.flags & F_BINARY and col.type in (T_STRING, T_VAR_STRING, T_BLOB):
        return Fit(col.name, "bytes", size=col.length if col.type != T_BLOB else 0,
                   pad=col.type == T_STRING)
    return None


def _shown(raw):
    return "".join("\\x%02X" % b for b in raw[:4])


def _number_of(v):
    """A value for a numeric column as (number, problem): bytes (a
    hexadecimal literal) as their unsigned integer, text as its leading
    number read exactly (an int or a Decimal; 0 with ("number", text) when
    it has none, ("truncated",) when more than blanks follow it)."""
    if isinstance(v, bytes):
        return int.from_bytes(v, "big"), None
    if not isinstance(v, str):
        return v, None
    m = NUMBER_PREFIX.match(v)
    if not m:
        return 0, ("number", v)
    text = m.group(1)
    number = int(text) if len(text) < 20 and text.lstrip("+-").isdigit() else Decimal(text)
    return number, ("truncated",) if v[m.end():].strip() else None


def _fit_int(fit, v):
    number, problem = _number_of(v)
    if not isinstance(number, int):
        if number != number:  # NaN
            return 0, ("range",)
        # A fraction is rounded before the range is looked at (127.4 is a
        # TINYINT's 127); a value a whole unit or more beyond it, infinity
        # too, is clamped as it is.
        if number <= fit.lo - 1 or number >= fit.hi + 1:
            number = fit.lo if number < fit.lo else fit.hi
            return (str(number) if number > SQLITE_INT_MAX else number), ("range",)
        if isinstance(number, float):
            number = int(math.floor(abs(number) + 0.5)) * (-1 if number < 0 else 1)
        else:
            number = int(number.to_integral_value(decimal.ROUND_HALF_UP))
    if number < fit.lo or number > fit.hi:
        number, problem = min(max(number, fit.lo), fit.hi), ("range",)
    return (str(number) if number > SQLITE_INT_MAX else number), problem


def decimal_text(d):
    """A DECIMAL value as the server writes it: plain digits, no exponent,
    no negative zero."""
    return format(d.copy_abs() if d.is_zero() else d, "f")


def _fit_decimal(fit, v):
    number, problem = _number_of(v)
    if isinstance(number, float):  # its shortest text: what the client wrote
        number = Decimal(repr(number)) if math.isfinite(number) else Decimal(number)
    elif isinstance(number, int):
        number = Decimal(number)
    if number.is_finite():
        try:
            kept = number.quantize(fit.hi, context=_DECIMAL_CONTEXT)
        except decimal.InvalidOperation:  # more digits than any DECIMAL
            kept = None
        if kept is not None and fit.lo <= kept <= fit.hi:
            return decimal_text(kept), problem
    return decimal_text(fit.lo if number < fit.lo else fit.hi), ("range",)


def _fit_float(fit, v):
    number, problem = _number_of(v)
    try:
        f = float(number)
    except OverflowError:  # an integer beyond any double
        f = math.inf if number > 0 else -math.inf
    if f != f:
        return 0.0, ("range",)
    if fit.size is not None and math.isfinite(f):
        f = round(f, fit.size)
    if f < fit.lo or f > fit.hi:
        f, problem = (fit.lo if f < fit.lo else fit.hi), ("range",)
    return struct.unpack("<f", struct.pack("<f", f))[0], problem


def _fit_set(fit, v, conn_codec):
    """The members a value names, in the order of the definition and each
    once; an integer names them by its bits."""
    count = len(fit.members)
    if isinstance(v, float):
        v = int(math.floor(abs(v) + 0.5))
    if isinstance(v, int):
        mask, problem = v, None
        if v < 0 or v >> count:
            mask, problem = v & ((1 << count) - 1), ("truncated",)
        return ",".join(m for k, m in enumerate(fit.members) if mask >> k & 1), problem
    if isinstance(v, bytes):
        try:
            v = v.decode(conn_codec)
        except UnicodeDecodeError as e:
            return None, ("string", e.object[e.start:e.start + 4])
    if v == "":
        return "", None
    chosen, unknown = set(), False
    for part in v.split(","):
        k = fit.lookup.get(part.rstrip(" ").lower())
        if k is None:
            unknown = True
        else:
            chosen.add(k)
    if unknown:
        if v.isdigit() and int(v) >> count == 0:  # a number of bits, as LOAD DATA gives it
            return _fit_set(fit, int(v), conn_codec)
        problem = ("truncated",)
    else:
        problem = None
    return ",".join(fit.members[k] for k in sorted(chosen)), problem


def fit_value(fit, v, conn_codec):
    """(value, problem): the value as the column keeps it, and None or the
    problem met: ("range",), ("truncated",), ("number", text) for a text that
    holds no number, ("string", bytes) for bytes that are no text of the
    column's character set."""
    if v is None:
        return None, None
    kind = fit.kind
    if kind == "int":
        return _fit_int(fit, v)
    if kind == "decimal":
        return _fit_decimal(fit, v)
    if kind == "float":
        return _fit_float(fit, v)
    if kind == "set":
        return _fit_set(fit, v, conn_codec)
    if fit.kind == "text":
        if isinstance(v, bytes):
            try:
                v = v.decode(conn_codec)
            except UnicodeDecodeError as e:
                return None, ("string", e.object[e.start:e.start + 4])
        elif not isinstance(v, str):
            v = format_double(v) if isinstance(v, float) else str(v)
        try:
            v.encode(fit.codec)
        except UnicodeEncodeError as e:
            return None, ("string", e.object[e.start:e.end].encode("utf-8", "replace"))
        if fit.size and len(v) > fit.size:
            return v[:fit.size], ("truncated",)
        return v, None
    if fit.kind == "datetime":
        return fit_datetime(v, fit.size), None
    if isinstance(v, str):
        v = v.encode(conn_codec, "surrogateescape")
    elif not isinstance(v, bytes):
        v = (format_double(v) if isinstance(v, float) else str(v)).encode()
    if fit.size and len(v) > fit.size:
        return v[:fit.size], ("truncated",)
    if fit.pad and len(v) < fit.size:
        v += b"\0" * (fit.size - len(v))
    return v, None


DATETIME_TEXT = re.compile(r"\s*(\d{1,4}-\d{1,2}-\d{1,2}[ T]\d{1,2}:\d{1,2}:\d{1,2})(?:\.(\d*))?\s*$")


def fit_datetime(v, digits):
    """A date and time with its fraction of a second rounded to the
    column's digits (none, the fraction dropped, when the column names no
    precision), and written with exactly that many."""
    if isinstance(v, bytes):
        try:
            v = v.decode("ascii")
        except UnicodeDecodeError:
            return v
    if not isinstance(v, str):
        return v
    m = DATETIME_TEXT.match(v)
    if not m:
        return v
    whole, fraction = m.group(1), m.group(2) or ""
    kept = int(fraction[:digits].ljust(digits, "0") or "0")
    if len(fraction) > digits and fraction[digits] >= "5":
        kept += 1
    if kept == 10 ** digits:  # rounded up into the next second
        kept = 0
        try:
            moment = datetime.datetime.strptime(whole.replace("T", " "), "%Y-%m-%d %H:%M:%S")
            whole = (moment + datetime.timedelta(seconds=1)).strftime("%Y-%m-%d %H:%M:%S")
        except ValueError:  # no calendar date (zero parts): cut instead
            kept = 10 ** digits - 1
    return whole + (".%0*d" % (digits, kept) if digits else "")


def problem_text(problem):
    """The bytes of a ("string", bytes) problem as the server's messages show them."""
    return _shown(problem[1])


def encode_value(v, col, codec):
    """A value as the text protocol sends it (None for NULL)."""
    if v is None:
        return None
    if isinstance(v, bytes):
        return v
    if isinstance(v, float):
        if col.type in (T_NEWDECIMAL, T_DECIMAL) or (col.type in (T_FLOAT, T_DOUBLE) and col.decimals < 31):
            return ("%.*f" % (col.decimals, v)).encode()
        return (format_float(v) if col.type == T_FLOAT else format_double(v)).encode()
    if isinstance(v, int):
        if col.type == T_BIT:
            return v.to_bytes(max((col.length + 7) // 8, 1), "big", signed=False)
        if col.flags & F_ZEROFILL and col.length:
            return str(v).zfill(col.length).encode()
        if col.type in (T_NEWDECIMAL, T_DECIMAL) and col.decimals:
            return ("%d.%s" % (v, "0" * col.decimals)).encode()
        return str(v).encode()
    if col.type == T_NEWDECIMAL and isinstance(v, str):
        return decimal_at_scale(v, col.decimals).encode()
    return str(v).encode(codec, "replace")


def decimal_at_scale(text, scale):
    """A DECIMAL column's text with the column's digits of scale: as kept
    when an INSERT fitted it, else (a value an UPDATE wrote) rounded to
    them; text that holds no number as it is."""
    point = text.find(".")
    if (len(text) - point - 1 == scale if point >= 0 else scale == 0) and text.isascii() \
            and "e" not in text and "E" not in text:
        return text
    try:
        return decimal_text(Decimal(text.strip()).quantize(Decimal(1).scaleb(-scale),
                                                           context=_DECIMAL_CONTEXT))
    except decimal.DecimalException:
        return text


FIXED_BINARY = {T_TINY: ("b", 1), T_SHORT: ("h", 2), T_YEAR: ("h", 2), T_LONG: ("i", 4),
                T_INT24: ("i", 4), T_LONGLONG: ("q", 8), T_FLOAT: ("f", 4), T_DOUBLE: ("d", 8)}


def read_binary_value(buf, pos, type_code, codec):
    """One parameter value of an execute packet: (value, next position).
    Text is read in the client's character set; bytes it cannot read stay
    bytes."""
    t = type_code & 0xFF
    unsigned = bool(type_code & 0x8000)
    if t in FIXED_BINARY:
        fmt, size = FIXED_BINARY[t]
        if unsigned and fmt not in "fd":
            fmt = fmt.upper()
        return struct.unpack_from("<" + fmt, buf, pos)[0], pos + size
    if t == T_NULL:
        return None, pos
    if t in (T_DATE, T_DATETIME, T_TIMESTAMP):
        ln = buf[pos]
        d = bytes(buf[pos + 1:pos + 1 + ln]) + b"\0" * 11
        y, mo, da, h, mi, s, us = struct.unpack_from("<HBBBBBI", d, 0)
        text = "%04d-%02d-%02d" % (y, mo, da)
        if t != T_DATE:
            text += " %02d:%02d:%02d" % (h, mi, s) + (".%06d" % us if us else "")
        return text, pos + 1 + ln
    if t == T_TIME:
        ln = buf[pos]
        d = bytes(buf[pos + 1:pos + 1 + ln]) + b"\0" * 12
        neg, days, h, mi, s, us = struct.unpack_from("<BIBBBI", d, 0)
        text = "%s%02d:%02d:%02d" % ("-" if neg else "", days * 24 + h, mi, s)
        return text + (".%06d" % us if us else ""), pos + 1 + ln
    ln, pos = read_lenenc(buf, pos)
    raw = bytes(buf[pos:pos + ln])
    if t in (T_TINY_BLOB, T_MEDIUM_BLOB, T_LONG_BLOB, T_BLOB, T_BIT):
        return raw, pos + ln
    try:
        return raw.decode(codec), pos + ln
    except UnicodeDecodeError:
        return raw, pos + ln


def binary_value(v, c, codec):
    """One value of a binary result row."""
    t = c.type
    try:
        if t == T_TINY:
            return struct.pack("<B" if c.flags & F_UNSIGNED else "<b", int(v))
        if t in (T_SHORT, T_YEAR):
            return struct.pack("<H" if c.flags & F_UNSIGNED else "<h", int(v))
        if t in (T_LONG, T_INT24):
            return struct.pack("<I" if c.flags & F_UNSIGNED else "<i", int(v))
        if t == T_LONGLONG:
            return struct.pack("<Q" if c.flags & F_UNSIGNED else "<q", int(v))
        if t == T_FLOAT:
            return struct.pack("<f", float(v))
        if t == T_DOUBLE:
            return struct.pack("<d", float(v))
        if t in (T_DATE, T_DATETIME, T_TIMESTAMP):
            m = re.match(r"(\d+)-(\d+)-(\d+)(?:[ T](\d+):(\d+):(\d+)(?:\.(\d+))?)?", str(v))
            if not m:
                return b"\0"
            y, mo, d, h, mi, s = (int(x or 0) for x in m.groups()[:6])
            us = int((m.group(7) or "0").ljust(6, "0")[:6])
            if t == T_DATE or not (h or mi or s or us):
                return bytes([4]) + struct.pack("<HBB", y, mo, d)
            if not us:
                return bytes([7]) + struct.pack("<HBBBBB", y, mo, d, h, mi, s)
            return bytes([11]) + struct.pack("<HBBBBBI", y, mo, d, h, mi, s, us)
        if t == T_TIME:
            m = re.match(r"(-?)(\d+):(\d+):(\d+)(?:\.(\d+))?", str(v))
            if not m:
                return b"\0"
            hours = int(m.group(2))
            us = int((m.group(5) or "0").ljust(6, "0")[:6])
            days, h = divmod(hours, 24)
            if not us:
                return bytes([8]) + struct.pack("<BIBBB", 1 if m.group(1) else 0, days, h,
                                                int(m.group(3)), int(m.group(4)))
            return bytes([12]) + struct.pack("<BIBBBI", 1 if m.group(1) else 0, days, h,
                                             int(m.group(3)), int(m.group(4)), us)
    except (ValueError, struct.error):
        pass
    return lenenc_str(encode_value(v, c, codec))
