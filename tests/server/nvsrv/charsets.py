"""Character sets as the server keeps them: names, collation numbers and
names, the Python codec that reads and writes each set, and the longest
character in bytes.

The server's utf8 is the three-byte form: its codec refuses the four-byte
sequences that utf8mb4 adds, so a four-byte character can neither be read
from a utf8 statement nor sent in a utf8 result (it is sent as "?" there,
like any character a results set cannot hold)."""

import codecs
import re


# The server's latin1 is cp1252 with the bytes that cp1252 leaves undefined
# taken as the code points of the same value, so every byte round-trips.
def _latin1_encode(text, errors="strict"):
    try:
        return text.encode("cp1252"), len(text)
    except UnicodeEncodeError:
        out = bytearray()
        for i, ch in enumerate(text):
            try:
                out += ch.encode("cp1252")
            except UnicodeEncodeError:
                if ord(ch) < 256:
                    out.append(ord(ch))
                elif errors == "strict":
                    raise UnicodeEncodeError("nv_latin1", text, i, i + 1, "not in latin1") from None
                else:
                    out.append(0x3F)
        return bytes(out), len(text)


def _latin1_decode(data, errors="strict"):
    data = bytes(data)
    return data.decode("cp1252", "nv_latin1_undefined"), len(data)


_FOUR_BYTES = re.compile(rb"[\xf0-\xf4][\x80-\xbf]{3}")
_ASTRAL = re.compile("[\U00010000-\U0010FFFF]")


def _mb3_decode(data, errors="strict"):
    data = bytes(data)
    if data.isascii():
        return data.decode("ascii"), len(data)
    if not _FOUR_BYTES.search(data):
        return data.decode("utf-8", errors), len(data)
    handler = codecs.lookup_error(errors)
    out, pos = [], 0
    for m in _FOUR_BYTES.finditer(data):
        out.append(data[pos:m.start()].decode("utf-8", errors))
        rep, _ = handler(UnicodeDecodeError("utf8mb3", data, m.start(), m.end(),
                                            "four-byte character"))
        out.append(rep)
        pos = m.end()
    out.append(data[pos:].decode("utf-8", errors))
    return "".join(out), len(data)


def _mb3_encode(text, errors="strict"):
    if not _ASTRAL.search(text):
        return text.encode("utf-8", errors), len(text)
    handler = codecs.lookup_error(errors)
    out, pos = [], 0
    for m in _ASTRAL.finditer(text):
        out.append(text[pos:m.start()].encode("utf-8", errors))
        rep, _ = handler(UnicodeEncodeError("utf8mb3", text, m.start(), m.end(),
                                            "four-byte character"))
        out.append(rep.encode("utf-8") if isinstance(rep, str) else rep)
        pos = m.end()
    out.append(text[pos:].encode("utf-8", errors))
    return b"".join(out), len(text)


codecs.register_error("nv_latin1_undefined",
                      lambda e: (e.object[e.start:e.end].decode("latin-1"), e.end))
_OWN_CODECS = {"nv_latin1": (_latin1_encode, _latin1_decode),
               "nv_utf8mb3": (_mb3_encode, _mb3_decode)}
codecs.register(lambda name: codecs.CodecInfo(*_OWN_CODECS[name], name=name)
                if name in _OWN_CODECS else None)


class Charset:
    __slots__ = ("name", "number", "collation", "codec", "maxlen")

    def __init__(self, name, number, collation, codec, maxlen):
        self.name, self.number, self.collation = name, number, collation
        self.codec, self.maxlen = codec, maxlen


_TABLE = [
    # name, default collation number and name, codec, bytes per character at most
    ("utf8", 33, "utf8_general_ci", "nv_utf8mb3", 3),
    ("utf8mb4", 45, "utf8mb4_general_ci", "utf-8", 4),
    ("latin1", 8, "latin1_swedish_ci", "nv_latin1", 1),
    ("binary", 63, "binary", "latin-1", 1),
    ("ascii", 11, "ascii_general_ci", "ascii", 1),
    ("latin2", 9, "latin2_general_ci", "iso8859-2", 1),
    ("cp1250", 26, "cp1250_general_ci", "cp1250", 1),
    ("cp1251", 51, "cp1251_general_ci", "cp1251", 1),
    ("cp1256", 57, "cp1256_general_ci", "cp1256", 1),
    ("cp1257", 59, "cp1257_general_ci", "cp1257", 1),
    ("cp850", 4, "cp850_general_ci", "cp850", 1),
    ("cp852", 40, "cp852_general_ci", "cp852", 1),
    ("cp866", 36, "cp866_general_ci", "cp866", 1),
    ("koi8r", 7, "koi8r_general_ci", "koi8-r", 1),
    ("koi8u", 22, "koi8u_general_ci", "koi8-u", 1),
    ("greek", 25, "greek_general_ci", "iso8859-7", 1),
    ("hebrew", 16, "hebrew_general_ci", "iso8859-8", 1),
    ("latin5", 30, "latin5_turkish_ci", "iso8859-9", 1),
    ("latin7", 41, "latin7_general_ci", "iso8859-13", 1),
    ("macroman", 39, "macroman_general_ci", "mac-roman", 1),
    ("ucs2", 35, "ucs2_general_ci", "utf-16-be", 2),
    ("utf16", 54, "utf16_general_ci", "utf-16-be", 4),
    ("utf16le", 56, "utf16le_general_ci", "utf-16-le", 4),
    ("utf32", 60, "utf32_general_ci", "utf-32-be", 4),
    ("sjis", 13, "sjis_japanese_ci", "shift_jis", 2),
    ("cp932", 95, "cp932_japanese_ci", "cp932", 2),
    ("ujis", 12, "ujis_japanese_ci", "euc_jp", 3),
    ("eucjpms", 97, "eucjpms_japanese_ci", "euc_jp", 3),
    ("euckr", 19, "euckr_korean_ci", "euc_kr", 2),
    ("gb2312", 24, "gb2312_chinese_ci", "gb2312", 2),
    ("gbk", 28, "gbk_chinese_ci", "gbk", 2),
    ("gb18030", 248, "gb18030_chinese_ci", "gb18030", 4),
    ("big5", 1, "big5_chinese_ci", "big5", 2),
    ("tis620", 18, "tis620_thai_ci", "tis-620", 1),
]
CHARSETS = {name: Charset(name, no, coll, codec, maxlen) for name, no, coll, codec, maxlen in _TABLE}
CHARSETS["utf8mb3"] = CHARSETS["utf8"]

# Collations by name and by number: each set's default one and a few more.
COLLATIONS = {cs.collation: (cs.number, cs.name) for cs in CHARSETS.values()}
COLLATIONS.update({"utf8_bin": (83, "utf8"), "utf8_unicode_ci": (192, "utf8"),
                   "utf8mb4_bin": (46, "utf8mb4"), "utf8mb4_unicode_ci": (224, "utf8mb4"),
                   "latin1_bin": (47, "latin1"), "latin1_general_ci": (48, "latin1"),
                   "utf8mb3_general_ci": (33, "utf8"), "utf8mb3_bin": (83, "utf8")})
COLLATION_BY_NUMBER = {}
for _name, (_no, _cs) in COLLATIONS.items():
    COLLATION_BY_NUMBER.setdefault(_no, (_name, _cs))
for _cs in CHARSETS.values():
    COLLATION_BY_NUMBER[_cs.number] = (_cs.collation, _cs.name)

# Sets a client cannot send statements in (their ASCII is not one byte).
NOT_CLIENT_SETS = ("ucs2", "utf16", "utf16le", "utf32")

BINARY = CHARSETS["binary"]


def by_number(number):
    """The character set of a collation number, or None."""
    entry = COLLATION_BY_NUMBER.get(number)
    return CHARSETS[entry[1]] if entry else None


def charset_of_collation(name):
    entry = COLLATIONS.get(name.lower())
    return CHARSETS[entry[1]] if entry else None
