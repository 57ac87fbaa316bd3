#!/usr/bin/env python3
"""Generates the gb18030 mapping, pinyin weight and case tables.

    python3 tools/gen_gb18030.py           write the generated sources
    python3 tools/gen_gb18030.py --check   regenerate and compare; exit 1 on a difference

Sources:
  * Mappings: Python's own "gb18030" codec.  It carries the 2000 edition of
    the standard; the 2005 edition that we follow moves one character, so
    the codec's answers are changed for that pair only:
        A8 BC        <-> U+1E3F (the codec: U+E7C7)
        81 35 F4 37  <-> U+E7C7 (the codec: U+1E3F)
    Four-byte sequences beyond the Basic Multilingual Plane that name no
    code point decode to U+003F ("?"), as does FE 39 FE 39.
  * Pinyin order: the kMandarin readings of the Unihan database
    (/usr/share/unicode/Unihan_Readings.txt.bz2, Debian's unicode-data).
    Every ideograph of the three weight ranges that has a reading gets
    1 + its rank when sorted by the letters of its first reading (u with
    diaeresis as "v"), then the tone (1-4, unmarked last), then the code
    point; one without a reading gets 0.
  * Case pairs: the single-character simple upper and lower case of each
    code point as Python's Unicode database gives them.

Output:
  charsets/data/gb18030_maps.cc     decoding and encoding tables
  charsets/data/gb18030_weights.cc  pinyin weights
  charsets/data/gb18030_case.cc     the case table of the gb18030 collations

Every table is checked here against the codec before it is written: the
decoder and encoder are run over the whole Basic Multilingual Plane, all
two- and four-byte sequences of it, and every supplementary code point.
"""

import bz2
import os
import sys
import unicodedata

import genout

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
DATA = os.path.join(ROOT, 'charsets', 'data')
OUT_MAPS = os.path.join(DATA, 'gb18030_maps.cc')
OUT_WEIGHTS = os.path.join(DATA, 'gb18030_weights.cc')
OUT_CASE = os.path.join(DATA, 'gb18030_case.cc')
UNIHAN = '/usr/share/unicode/Unihan_Readings.txt.bz2'

# bytes <-> code point where the 2005 edition differs from the codec
EXCEPTIONS = {b'\xa8\xbc': 0x1E3F, b'\x81\x35\xf4\x37': 0xE7C7}
EXCEPTIONS_REV = {v: k for k, v in EXCEPTIONS.items()}

# ---------------------------------------------------------------- the codec


def decode(bs):
    """Code point of one whole character, or None."""
    if bs in EXCEPTIONS:
        return EXCEPTIONS[bs]
    try:
        s = bs.decode('gb18030')
    except UnicodeDecodeError:
        return None
    return ord(s) if len(s) == 1 else None


def encode(cp):
    if cp in EXCEPTIONS_REV:
        return EXCEPTIONS_REV[cp]
    return chr(cp).encode('gb18030')


def linear(b):
    return (b[0] - 0x81) * 12600 + (b[1] - 0x30) * 1260 + (b[2] - 0x81) * 10 + (b[3] - 0x30)


def four(i):
    return bytes([i // 12600 + 0x81, i // 1260 % 10 + 0x30, i // 10 % 126 + 0x81, i % 10 + 0x30])


def code_of(bs):
    return int.from_bytes(bs, 'big')

# ------------------------------------------------------------------ layout

TWO_LEADS = 126
TWO_TRAILS = 192  # 0x40-0xFF, so that the index is a plain product

# linear-index ranges of the BMP that a table holds, with the table offset
# (i - offset is the table position); the others follow i + delta
FOUR_TABLE = [(0x0000, 0x0333, 0), (0x1D21, 0x2402, 6637), (0x2C41, 0x4A62, 8747),
              (0x82BD, 0x830D, 23173), (0x93D5, 0x94BD, 27468), (0x98C4, 0x99FB, 28498)]
FOUR_LINEAR = [(0x0334, 0x1D20, 0x11E), (0x2403, 0x2C40, 0x240), (0x4A63, 0x82BC, 0x5543),
               (0x830E, 0x93D4, 0x6557), (0x94BE, 0x98C3, 0x656C)]
FOUR_TABLE_SIZE = 10922
P1 = (0x0080, 0x9FA5)
P2 = [(0xE000, 0xE864), (0xF92C, 0xFFFF)]
P2_INDEX_BASE = 0x1D20
TWO_BYTE_MIN = 0x8100  # an encoding entry above 0x80FF is a two-byte code

# weight ranges: (first code, last code) of the two-byte table, and the
# linear-index ranges of the two four-byte tables
W2_FIRST, W2_LAST = 0x8140, 0xFE9F
W4_P1 = (11328, 19072)
W4_P2 = (254536, 301376)

# pages of the case table and what they hold
CASE_PAGES = [0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x1D, 0x1E, 0x1F, 0x20, 0x23, 0x2A, 0x2B,
              0x51, 0x52, 0xA2, 0xA3, 0xA6, 0xA7, 0xA8, 0xE6]
SUPP_CASE_FIRST = 0x2E600


def two_index(b1, b2):
    return (b1 - 0x81) * TWO_TRAILS + (b2 - 0x40)


def valid_trail(b2):
    return 0x40 <= b2 <= 0x7E or 0x80 <= b2 <= 0xFE


def build_maps():
    two = [0] * (TWO_LEADS * TWO_TRAILS)
    for b1 in range(0x81, 0xFF):
        for b2 in range(0x40, 0x100):
            if not valid_trail(b2):
                continue
            cp = decode(bytes([b1, b2]))
            if cp is not None:
                assert 0 < cp <= 0xFFFF
                two[two_index(b1, b2)] = cp
    four_uni = [0] * FOUR_TABLE_SIZE
    for lo, hi, off in FOUR_TABLE:
        for i in range(lo, hi + 1):
            cp = decode(four(i))
            assert cp is not None and cp <= 0xFFFF, hex(i)
            four_uni[i - off] = cp
    for lo, hi, delta in FOUR_LINEAR:
        for i in range(lo, hi + 1):
            assert decode(four(i)) == i + delta, hex(i)

    def entry(cp, base):
        bs = encode(cp)
        if len(bs) == 2:
            assert code_of(bs) > TWO_BYTE_MIN - 1
            return code_of(bs)
        v = linear(bs) - base
        assert len(bs) == 4 and 0 <= v < TWO_BYTE_MIN, hex(cp)
        return v

    p1 = [entry(cp, 0) for cp in range(P1[0], P1[1] + 1)]
    p2 = [entry(cp, P2_INDEX_BASE) for lo, hi in P2 for cp in range(lo, hi + 1)]
    assert len(p1) == 40742 and len(p2) == 3897
    return two, four_uni, p1, p2

# ----------------------------------------- the algorithms, to check the tables


def mirror_decode(bs, two, four_uni):
    b1 = bs[0]
    if b1 < 0x80:
        return b1
    if len(bs) == 2:
        return two[two_index(b1, bs[1])] or None
    i = linear(bs)
    for lo, hi, off in FOUR_TABLE:
        if lo <= i <= hi:
            return four_uni[i - off]
    for lo, hi, delta in FOUR_LINEAR:
        if lo <= i <= hi:
            return i + delta
    if 0x2E248 <= i <= 0x12E247:
        return i - 0x1E248
    return 0x3F


def mirror_encode(cp, p1, p2):
    def from_entry(v, base):
        return v.to_bytes(2, 'big') if v >= TWO_BYTE_MIN else four(v + base)
    if cp < 0x80:
        return bytes([cp])
    if cp <= 0x9FA5:
        return from_entry(p1[cp - 0x80], 0)
    if cp <= 0xD7FF:
        return four(cp - 0x5543)
    if cp <= 0xDFFF:
        return None
    if cp <= 0xE864:
        return from_entry(p2[cp - 0xE000], P2_INDEX_BASE)
    if cp <= 0xF92B:
        return four(cp - 0x6557)
    if cp <= 0xFFFF:
        return from_entry(p2[cp - 0xE000 - 4295], P2_INDEX_BASE)
    if cp <= 0x10FFFF:
        return four(cp + 0x1E248)
    return None


def check_maps(two, four_uni, p1, p2):
    for cp in list(range(0x110000)):
        if 0xD800 <= cp <= 0xDFFF:
            assert mirror_encode(cp, p1, p2) is None
            continue
        bs = mirror_encode(cp, p1, p2)
        assert bs == encode(cp), hex(cp)
        assert mirror_decode(bs, two, four_uni) == cp, hex(cp)
    for b1 in range(0x81, 0xFF):
        for b2 in range(0x40, 0xFF):
            if valid_trail(b2):
                bs = bytes([b1, b2])
                assert mirror_decode(bs, two, four_uni) == decode(bs), bs.hex()
    for i in range(0, 0x99FC):
        assert mirror_decode(four(i), two, four_uni) == decode(four(i)), hex(i)

# ------------------------------------------------------------------- pinyin

TONE_MARKS = {'\u0304': 1, '\u0301': 2, '\u030c': 3, '\u0300': 4}


def pinyin_key(reading):
    letters, tone = '', 5
    for ch in unicodedata.normalize('NFD', reading):
        if ch in TONE_MARKS:
            tone = TONE_MARKS[ch]
        elif ch == '\u0308':
            letters = letters[:-1] + 'v'
        else:
            letters += ch
    return letters, tone


def readings():
    r = {}
    with bz2.open(UNIHAN, 'rt', encoding='utf-8') as f:
        for line in f:
            if line.startswith('U+'):
                cp, field, value = line.rstrip('\n').split('\t')
                if field == 'kMandarin':
                    r[int(cp[2:], 16)] = value.split()[0]
    return r


def build_weights(two, four_uni):
    two_cps = []
    for code in range(W2_FIRST, W2_LAST + 1):
        b1, b2 = code >> 8, code & 0xFF
        idx = (b1 - 0x81) * 190 + (b2 - 0x40) - (1 if b2 > 0x7F else 0)
        if valid_trail(b2):
            two_cps.append((idx, two[two_index(b1, b2)]))
    p1_cps = [mirror_decode(four(i), two, four_uni) for i in range(W4_P1[0], W4_P1[1] + 1)]
    p2_cps = [i - 0x1E248 for i in range(W4_P2[0], W4_P2[1] + 1)]
    read = readings()
    ideographs = {cp for _, cp in two_cps} | set(p1_cps) | set(p2_cps)
    ordered = sorted((cp for cp in ideographs if cp in read),
                     key=lambda cp: (pinyin_key(read[cp]), cp))
    rank = {cp: n + 1 for n, cp in enumerate(ordered)}
    w2 = [0] * ((W2_LAST >> 8) - 0x81) * 190
    w2 += [0] * ((W2_LAST & 0xFF) - 0x40)  # the last lead stops at 0x9F
    for idx, cp in two_cps:
        if idx < len(w2):
            w2[idx] = rank.get(cp, 0)
    w1 = [rank.get(cp, 0) for cp in p1_cps]
    w3 = [rank.get(cp, 0) for cp in p2_cps]
    assert (len(w2), len(w1), len(w3)) == (23845, 7745, 46841)
    assert max(rank.values()) < 0x10000
    return w2, w1, w3

# --------------------------------------------------------------------- case


def simple_upper(cp):
    s = chr(cp).upper()
    return ord(s) if len(s) == 1 else cp


def simple_lower(cp):
    s = chr(cp).lower()
    return ord(s) if len(s) == 1 else cp


def case_value(cp):
    """The table's value for the character of code point cp."""
    bs = encode(cp)
    if len(bs) == 1:
        return bs[0]
    if len(bs) == 2:
        assert 0xA000 <= code_of(bs) <= 0xDFFF, hex(cp)
        return code_of(bs)
    i = linear(bs)
    if i <= 0x9F7F:
        return i + 128
    if SUPP_CASE_FIRST <= i <= SUPP_CASE_FIRST + 0xFF:
        return i - 0x20000
    assert i > 0xE6FF, hex(cp)
    return i


def page_characters(page, two, four_uni):
    """(entry, code point or None) of each entry of a case page."""
    for e in range(256):
        if page == 0 and e < 0x80:
            yield e, e
        elif page < 0xA0:
            i = ((page << 8) | e) - 128
            yield e, mirror_decode(four(i), two, four_uni) if i < 0x99FC else None
        elif page < 0xE0:
            yield e, two[two_index(page, e)] or None if valid_trail(e) else None
        else:
            assert page == 0xE6
            yield e, SUPP_CASE_FIRST + e - 0x1E248


def build_case(two, four_uni):
    pages = {}
    for page in CASE_PAGES:
        entries = []
        for e, cp in page_characters(page, two, four_uni):
            if cp is None:
                entries.append((0, 0, 0))
            else:
                entries.append((case_value(simple_upper(cp)), case_value(simple_lower(cp)), cp))
        pages[page] = entries
    return pages

# ------------------------------------------------------------------- output


def c_array(decl, values, width=4, per_line=12):
    fmt = '0x%%0%dX' % width
    lines = [decl + ' = {']
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join(fmt % v for v in values[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines) + '\n'


def banner(source, what):
    return ('// Generated by tools/gen_gb18030.py from %s; do not edit.\n'
            '/* %s */\n#include <cstdint>\n\n' % (source, what))


def gen_maps(two, four_uni, p1, p2):
    out = [banner("Python's gb18030 codec (with the one change of the 2005 edition)",
                  'gb18030 decoding and encoding tables.')]
    out.append('namespace nv_gb18030 {\n\n')
    for name, vals in (('tab_gb18030_2_uni', two), ('tab_gb18030_4_uni', four_uni),
                       ('tab_uni_gb18030_p1', p1), ('tab_uni_gb18030_p2', p2)):
        decl = 'extern const uint16_t %s[%d];\nconst uint16_t %s[%d]' % (name, len(vals), name,
                                                                      len(vals))
        out.append(c_array(decl, vals) + '\n')
    out.append('}  // namespace nv_gb18030\n')
    return ''.join(out)


def gen_weights(w2, w1, w3):
    out = [banner('the kMandarin readings of the Unihan database',
                  'Pinyin sort positions of the gb18030 ideographs; 0 = none.')]
    out.append('namespace nv_gb18030 {\n\n')
    for name, vals in (('gb18030_2_weight_py', w2), ('gb18030_4_weight_py_p1', w1),
                       ('gb18030_4_weight_py_p2', w3)):
        decl = 'extern const uint16_t %s[%d];\nconst uint16_t %s[%d]' % (name, len(vals), name,
                                                                      len(vals))
        out.append(c_array(decl, vals) + '\n')
    out.append('}  // namespace nv_gb18030\n')
    return ''.join(out)


def gen_case(pages):
    out = ['// Generated by tools/gen_gb18030.py from Python\'s gb18030 codec and Unicode '
           'database; do not edit.\n'
           '/* The case table of the gb18030 collations: {upper, lower, Unicode code point}\n'
           '   per character, paged by gb18030 character as ctype-gb18030.cc describes. */\n'
           '#include "charsets/ctype-internal.h"\n\nnamespace {\n\n']
    for page in CASE_PAGES:
        out.append('const nv_unicase_char page%02X[256] = {\n' % page)
        for e in range(0, 256, 3):
            out.append('    ' + ' '.join('{0x%X, 0x%X, 0x%X},' % t
                                         for t in pages[page][e:e + 3]) + '\n')
        out.append('};\n\n')
    out.append('}  // namespace\n\nconst nv_unicase_char *const dv_caseinfo_gb18030[256] = {\n')
    for p in range(256):
        out.append('    %s,\n' % ('page%02X' % p if p in pages else 'nullptr'))
    out.append('};\n')
    return ''.join(out)


def main():
    sources = [genout.python_codecs(), genout.python_unicodedata(),
               genout.file_source(UNIHAN, "Debian's unicode-data; scripts/deps installs it")]
    two, four_uni, p1, p2 = build_maps()
    check_maps(two, four_uni, p1, p2)
    outputs = {
        OUT_MAPS: gen_maps(two, four_uni, p1, p2),
        OUT_WEIGHTS: gen_weights(*build_weights(two, four_uni)),
        OUT_CASE: gen_case(build_case(two, four_uni)),
    }
    return genout.write_or_check(outputs, sources)


if __name__ == '__main__':
    sys.exit(main())
