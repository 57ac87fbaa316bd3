"""Column descriptions and the type mapping: descriptions from the type
text a table declares or from the values of an expression column, and the
encoding of values in the text and in the binary row protocol."""

import re
import struct

from .protocol import (BINARY_CHARSET, F_BINARY, F_BLOB, F_ENUM, F_SET, F_TIMESTAMP,
                       F_UNSIGNED, F_ZEROFILL,
                       T_BIT, T_BLOB, T_DATE, T_DATETIME, T_DECIMAL, T_DOUBLE, T_FLOAT,
                       T_INT24, T_LONG, T_LONGLONG, T_LONG_BLOB, T_MEDIUM_BLOB, T_NEWDECIMAL,
                       T_NULL, T_SHORT, T_STRING, T_TIME, T_TIMESTAMP, T_TINY, T_TINY_BLOB,
                       T_VAR_STRING, T_YEAR, lenenc_str, read_lenenc)


class Column:
    def __init__(self, name, type_=T_VAR_STRING, length=0, flags=0, decimals=0,
                 charset=33, table="", org_table="", db="", org_name=None, default=None):
        self.name, self.type, self.length, self.flags = name, type_, length, flags
        self.decimals, self.charset, self.table = decimals, charset, table
        self.org_table, self.db = org_table, db
        self.org_name = name if org_name is None else org_name
        self.default = default

    def is_binary(self):
        return self.charset == BINARY_CHARSET


class Result:
    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows


class Ok:
    def __init__(self, affected=0, insert_id=0, info=b""):
        self.affected, self.insert_id, self.info = affected, insert_id, info


def text_column(name, length=64):
    return Column(name, T_VAR_STRING, length * 3)


def int_column(name):
    return Column(name, T_LONGLONG, 21, F_BINARY, charset=BINARY_CHARSET)


def format_double(v):
    if v != v or v in (float("inf"), float("-inf")):
        return repr(v)
    if v.is_integer() and abs(v) < 1e15:
        return str(int(v))
    text = repr(v)
    if "e" in text:
        mant, exp = text.split("e")
        sign = "-" if exp.startswith("-") else ""
        text = "%se%s%s" % (mant, sign, exp.lstrip("+-").lstrip("0") or "0")
    return text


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


def column_from_decl(name, decl, charset_no, maxlen):
    """A column description from a declared SQLite type (the server's own type
    text as it was written in CREATE TABLE)."""
    words = re.findall(r"[A-Za-z_]+", decl.upper())
    if not words or words[0] not in TYPE_WORDS:
        return None
    base = words[0]
    type_, length = TYPE_WORDS[base]
    args = [int(a) for a in re.findall(r"\d+", decl)]
    flags = 0
    decimals = 0
    if "UNSIGNED" in words:
        flags |= F_UNSIGNED
    if "ZEROFILL" in words:
        flags |= F_ZEROFILL | F_UNSIGNED
    cs = charset_no
    if base in INTEGER_WORDS:
        if args and base not in ("BOOL", "BOOLEAN"):
            length = args[0]
        elif flags & F_UNSIGNED:
            length -= 1
        cs, flags = BINARY_CHARSET, flags | F_BINARY
    elif base in ("FLOAT", "DOUBLE", "REAL"):
        cs, flags = BINARY_CHARSET, flags | F_BINARY
        decimals = 31
        if len(args) >= 2:
            length, decimals = args[0], args[1]
    elif base in ("DECIMAL", "NUMERIC", "DEC"):
        prec = args[0] if args else 10
        decimals = args[1] if len(args) > 1 else 0
        length = prec + (1 if decimals else 0) + (0 if flags & F_UNSIGNED else 1)
        cs, flags = BINARY_CHARSET, flags | F_BINARY
    elif type_ in (T_DATE, T_TIME, T_DATETIME, T_TIMESTAMP, T_YEAR):
        cs, flags = BINARY_CHARSET, flags | F_BINARY
        if type_ == T_TIMESTAMP:
            flags |= F_TIMESTAMP
        if args and type_ != T_YEAR and args[0]:
            length += args[0] + 1
            decimals = args[0]
    elif base == "BIT":
        length = args[0] if args else 1
        cs, flags = BINARY_CHARSET, flags | F_UNSIGNED
    elif base in BINARY_WORDS:
        if args:
            length = args[0]
        cs, flags = BINARY_CHARSET, flags | F_BINARY
        if type_ == T_BLOB:
            flags |= F_BLOB
    else:  # character types
        if args and base in ("CHAR", "VARCHAR", "NCHAR", "NVARCHAR"):
            length = args[0]
        if base == "ENUM":
            flags |= F_ENUM
        if base == "SET":
            flags |= F_SET
        if type_ == T_BLOB:
            flags |= F_BLOB
            length = min(length, 4294967295)
        else:
            length *= maxlen
        if "BINARY" in words[1:]:
            flags |= F_BINARY
    return Column(name, type_, length, flags, decimals, cs)


def column_from_values(name, values, charset_no, maxlen):
    kinds = {type(v) for v in values if v is not None}
    if not kinds:
        return Column(name, T_NULL, 0, F_BINARY, charset=BINARY_CHARSET)
    if kinds == {int}:
        width = max(len(str(v)) for v in values if v is not None)
        return Column(name, T_LONGLONG, max(width, 1), F_BINARY, charset=BINARY_CHARSET)
    if kinds <= {int, float}:
        return Column(name, T_DOUBLE, 23, F_BINARY, 31, BINARY_CHARSET)
    if kinds == {bytes}:
        width = max(len(v) for v in values if v is not None)
        return Column(name, T_VAR_STRING, width, F_BINARY, charset=BINARY_CHARSET)
    width = max(len(v if isinstance(v, str) else str(v)) for v in values if v is not None)
    return Column(name, T_VAR_STRING, width * maxlen, 0, 31 if float in kinds else 0, charset_no)


def encode_value(v, col, codec):
    """A value as the text protocol sends it (None for NULL)."""
    if v is None:
        return None
    if isinstance(v, bytes):
        return v
    if isinstance(v, float):
        if col.type in (T_NEWDECIMAL, T_DECIMAL) or (col.type in (T_FLOAT, T_DOUBLE) and col.decimals < 31):
            return ("%.*f" % (col.decimals, v)).encode()
        return format_double(v).encode()
    if isinstance(v, int):
        if col.type == T_BIT:
            return v.to_bytes(max((col.length + 7) // 8, 1), "big", signed=False)
        if col.flags & F_ZEROFILL and col.length:
            return str(v).zfill(col.length).encode()
        if col.type in (T_NEWDECIMAL, T_DECIMAL) and col.decimals:
            return ("%d.%s" % (v, "0" * col.decimals)).encode()
        return str(v).encode()
    return str(v).encode(codec, "replace")


FIXED_BINARY = {T_TINY: ("b", 1), T_SHORT: ("h", 2), T_YEAR: ("h", 2), T_LONG: ("i", 4),
                T_INT24: ("i", 4), T_LONGLONG: ("q", 8), T_FLOAT: ("f", 4), T_DOUBLE: ("d", 8)}


def read_binary_value(buf, pos, type_code):
    """One parameter value of an execute packet: (value, next position)."""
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
    return raw.decode("utf-8", "replace"), pos + ln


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
