#!/usr/bin/env python3
"""Generates the built-in collation descriptors and the single-byte tables.

    python3 tools/gen_charsets.py           write the generated sources
    python3 tools/gen_charsets.py --check   regenerate and compare; exit 1 on a difference

Input: charsets/data/collations.csv, one row per built-in collation in
registration order (the "place" column says whether the descriptor is a
named static one or a member of the compiled_charsets array), and the
declarations in the headers of charsets/ (ctype-internal.h and any other
header beside the units): every operation table that a
row names must be declared there.  A Unicode Collation Algorithm
collation (one whose collation table is a *_uca_handler) gets the rule
text of its language, nv_uca_tailoring_<language> with the language taken
from its name (utf8_czech_ci: czech), which must be declared too; the
unicode ones, whose text is empty, start on the default weight tables
(uca_length, uca_weight), the others on none until their init builds
them.

Output:
  charsets/data/compiled_charsets.cc  descriptors and the class, case, sort
                                      and to-Unicode tables of the sets
  charsets/data/latin1_maps.cc        latin1's Unicode maps and the
                                      latin1_german2_ci letter maps

Where each table comes from:
  * To-Unicode maps: Python's codecs for the published code pages
    (cp1252 for latin1, iso8859_2/9/13/7/8, cp1250, cp1251, cp1256, cp1257,
    cp850, cp852, cp866, koi8_r, koi8_u, mac_roman, mac_latin2, hp_roman8,
    ascii); glibc iconv for DEC-MCS (dec8), ARMSCII-8 (armscii8) and
    ISO646-SE2 (swe7, the Swedish variant with E-acute and U-diaeresis);
    keybcs2 (the Kamenicky code page) is cp437 with the 48 Czech and Slovak
    letters and signs of 0x80-0xAF typed in from the published table.
    The per-set exceptions of OVERRIDES are applied on top.
  * Character classes and case maps: the Unicode properties of each byte's
    code point (Python's unicodedata): Lu and Lt upper, Ll, Lm and Lo lower
    (so that caseless letters still count as letters), ASCII digits digit
    and hexadecimal, A-F and a-f hexadecimal too, tab to carriage return
    control and space, space and no-break space space and blank, other Cc
    control, every other mapped byte punctuation, an unmapped byte 0.  A
    case map takes the simple upper or lower case of the code point when
    it is one character that the set holds, else the byte itself.  latin1's
    own class and case tables are built from their rules in ctype-latin1.cc.
  * Sort orders: bytes 0x00-0x20 keep their own weights; every other byte
    gets 0x21 plus its rank under the key below, so equal keys weigh alike:
    punctuation, symbols and controls first (by code point), then digits,
    then letters by the language's alphabet (ALPHABETS: the primary
    strength of the Unicode collation of that language, checked against
    Perl's Unicode::Collate::Locale), unmapped bytes last.  A letter takes
    the place of its upper case form in the alphabet; a letter that the
    alphabet does not list takes the place of its base letter (its
    compatibility decomposition, then FOLD), else it goes after the
    alphabet by code point; spacing modifier letters sort as signs.
    Case-insensitive collations stop there (upper and lower case, and
    accents the language does not count as letters, weigh alike); _cs
    collations order within a letter the letter itself before its
    variants, then by the upper-case code point, then lower before upper, so every character is apart.  Where one byte cannot
    hold what the Unicode order does (sharp s as "ss", a ligature as two
    letters) the letter takes the place of its first letter.
"""

import csv
import glob
import os
import re
import subprocess
import sys
import unicodedata

import genout

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
CSV = os.path.join(ROOT, 'charsets', 'data', 'collations.csv')
HEADERS = os.path.join(ROOT, 'charsets', '*.h')
OUT_DESC = os.path.join(ROOT, 'charsets', 'data', 'compiled_charsets.cc')
OUT_LATIN1 = os.path.join(ROOT, 'charsets', 'data', 'latin1_maps.cc')

# ---------------------------------------------------------------- code pages

PY_CODECS = {
    'latin1': 'cp1252', 'latin2': 'iso8859_2', 'latin5': 'iso8859_9',
    'latin7': 'iso8859_13', 'greek': 'iso8859_7', 'hebrew': 'iso8859_8',
    'cp1250': 'cp1250', 'cp1251': 'cp1251', 'cp1256': 'cp1256', 'cp1257': 'cp1257',
    'cp850': 'cp850', 'cp852': 'cp852', 'cp866': 'cp866', 'koi8r': 'koi8_r',
    'koi8u': 'koi8_u', 'macroman': 'mac_roman', 'macce': 'mac_latin2',
    'hp8': 'hp_roman8', 'ascii': 'ascii',
}
ICONV = {'dec8': 'DEC-MCS', 'armscii8': 'ARMSCII-8', 'swe7': 'ISO646-SE2'}

# Kamenicky 0x80-0xAF; 0xB0-0xFF as cp437.
KEYBCS2_HIGH = [
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D,
    0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1,
    0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA,
    0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4,
    0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB,
]

# byte -> code point (0 = no mapping), applied over the published pages.
OVERRIDES = {
    'latin1': {0x81: 0x81, 0x8D: 0x8D, 0x8F: 0x8F, 0x90: 0x90, 0x9D: 0x9D},
    'greek': {0xA1: 0x02BD, 0xA2: 0x02BC, 0xA4: 0, 0xA5: 0, 0xAA: 0, 0xAE: 0, 0xD2: 0, 0xFF: 0},
    'hebrew': dict([(0xAF, 0x203E), (0xA1, 0), (0xFB, 0), (0xFC, 0), (0xFF, 0)]
                   + [(b, 0) for b in range(0xBF, 0xDF)]),
    'cp1251': {0x88: 0},
    'cp1256': {b: 0 for b in (0x8A, 0x8F, 0x98, 0x9A, 0x9F, 0xAA, 0xC0, 0xFF)},
    'cp866': {0xFC: 0x207F, 0xFD: 0x00B2},
    'koi8u': {0x95: 0x2022},
    'hp8': {0xFF: 0},
    'swe7': {b: 0 for b in range(0x80, 0x100)},
    'ascii': {b: 0 for b in range(0x80, 0x100)},
}

# Sets whose 8-bit tables the single-byte family owns (tis620 comes from
# its own rules below).
SB_SETS = sorted(set(PY_CODECS) | set(ICONV) | {'keybcs2'})


def iconv_byte(charset, b):
    r = subprocess.run(['iconv', '-f', charset, '-t', 'UTF-32BE'], input=bytes([b]),
                       capture_output=True)
    if r.returncode != 0 or len(r.stdout) != 4:
        return 0
    return int.from_bytes(r.stdout, 'big')


def to_unicode(cs):
    m = [0] * 256
    if cs in PY_CODECS:
        for b in range(256):
            try:
                m[b] = ord(bytes([b]).decode(PY_CODECS[cs]))
            except UnicodeDecodeError:
                m[b] = 0
    elif cs in ICONV:
        m = [iconv_byte(ICONV[cs], b) for b in range(256)]
    elif cs == 'keybcs2':
        m = [ord(bytes([b]).decode('cp437')) for b in range(256)]
        m[0x80:0xB0] = KEYBCS2_HIGH
    else:
        raise SystemExit('no code page for ' + cs)
    for b, u in OVERRIDES.get(cs, {}).items():
        m[b] = u
    return m

# ------------------------------------------------------- classes and cases

U, L, D, S, P, C, B, X = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80


def ctype_of(u, mapped):
    if not mapped:
        return 0
    if 0x09 <= u <= 0x0D:
        return C | S
    if u in (0x20, 0xA0):
        return S | B
    if 0x30 <= u <= 0x39:
        return D | X
    cat = unicodedata.category(chr(u))
    v = 0
    if cat in ('Lu', 'Lt'):
        v = U
    elif cat in ('Ll', 'Lm', 'Lo'):
        v = L
    elif cat == 'Cc':
        return C
    else:
        v = P
    if 0x41 <= u <= 0x46 or 0x61 <= u <= 0x66:
        v |= X
    return v


# Simple case mappings that Python's full mappings hide.
SIMPLE_LOWER = {0x0130: 0x0069}


def simple_upper(u):
    s = chr(u).upper()
    return ord(s) if len(s) == 1 else u


def simple_lower(u):
    if u in SIMPLE_LOWER:
        return SIMPLE_LOWER[u]
    s = chr(u).lower()
    return ord(s) if len(s) == 1 else u


def case_maps(uni):
    rev = {}
    for b in range(256):
        if uni[b] and uni[b] not in rev:
            rev[uni[b]] = b
    up, lo = list(range(256)), list(range(256))
    for b in range(256):
        u = uni[b]
        if not u or (b == 0):
            continue
        up[b] = rev.get(simple_upper(u), b)
        lo[b] = rev.get(simple_lower(u), b)
    return up, lo

# --------------------------------------------------------------- sort orders


def groups(*names):
    return [g for g in ' '.join(names).split()]


LATIN = 'A B C D E F G H I J K L M N O P Q R S T U V W X Y Z'
# Letters of the root order that follow a base letter.
LATIN_ROOT = 'A Æ B C D E F G H I J K L M N Ŋ O Œ P Q R S T U V W X Y Z Þ'
GREEK = 'Α Β Γ Δ Ε Ζ Η Θ Ι Κ Λ Μ Ν Ξ Ο Π Ρ Σ Τ Υ Φ Χ Ψ Ω'
CYRILLIC = ('А Б В Г Д Ђ Е Є Ж З Ѕ И І Й Ј К Л Љ М Н Њ О П Р С Т Ћ У Ф Х Ц Ч Џ '
            'Ш Щ Ъ Ы Ь Э Ю Я')
# The Arabic letters of cp1256 in their Unicode collation order.
ARABIC = 'ء آ أ ؤ إ ئ ا ب پ ة ت ث ٹ ج چ ح خ د ذ ڈ ر ز ڑ ژ س ش ص ض ط ظ ع غ ف ق ك ک گ ل م ن ں ه ھ ہ و ى ي ے'
# Armenian and Hebrew letters follow in code point order.

# Letters without a canonical decomposition that sort as another letter.
FOLD = {
    'Ø': 'O', 'Đ': 'D', 'Ƒ': 'F', 'Ґ': 'Г', 'Ð': 'D', 'Ł': 'L', 'Ħ': 'H', 'Ŧ': 'T', 'ß': 'S', 'ĸ': 'K',
    'ך': 'כ', 'ם': 'מ', 'ן': 'נ', 'ף': 'פ', 'ץ': 'צ',
}


# Letters of the root order that a language alphabet does not place
# itself keep their root place: after the letter given here.
ROOT_EXTRAS = [('Æ', 'A'), ('Ŋ', 'N'), ('Œ', 'O'), ('Þ', 'Z')]


def alphabet(latin=LATIN_ROOT, cyrillic=CYRILLIC):
    latin = latin.split()
    for extra, after in ROOT_EXTRAS:
        if not any(extra in g for g in latin):
            pos = next(i for i, g in enumerate(latin) if after in g)
            latin.insert(pos + 1, extra)
    return groups(' '.join(latin), GREEK, cyrillic, ARABIC)


ALPHABETS = {
    'general': alphabet(),
    # sv: A-Z, then Å, Ä (with Æ), Ö (with Ø); Ü sorts as Y.
    # sv: V and W alike; Þ sorts as T.
    'swedish': alphabet('A B C D E F G H I J K L M N O P Q R S TÞ U VW X YÜŰ Z Å ÄÆĘ ÖØŐŒÔ'),
    # da: Æ (with Ä), Ø (with Ö), Å after Z; Ü sorts as Y, Þ as T.
    'danish': alphabet('A B C D E F G H I J K L M N Ŋ O P Q R S TÞ U V W X YÜŰ Z ÆÄĘ ØÖŐŒ Å'),
    'spanish': alphabet('A Æ B C D E F G H I J K L M N Ñ O Œ P Q R S T U V W X Y Z Þ'),
    'estonian': alphabet('A B C D E F G H I J K L M N O P Q R S Š Z Ž T U V W Õ Ä Ö Ü X Y'),
    'hungarian': alphabet('A B C D E F G H I J K L M N O ÖŐ P Q R S T U ÜŰ V W X Y Z'),
    'croatian': alphabet('A B C Č Ć D Đ E F G H I J K L M N O P Q R S Š T U V W X Y Z Ž'),
    'polish': alphabet('A Ą B C Ć D E Ę F G H I J K L Ł M N Ń O Ó P Q R S Ś T U V W X Y Z Ź Ż'),
    # lt: Y sorts as I.
    'lithuanian': alphabet('A B C Č D E F G H IY J K L M N O P Q R S Š T U V W X Z Ž'),
    # tr: dotless I before dotted İ, with Turkish case pairs.
    'turkish': alphabet('A B C Ç D E F G Ğ H I İ J K L M N O Ö P Q R S Ş T U Ü V W X Y Z'),
    'bulgarian': alphabet(),
    'ukrainian': alphabet(cyrillic='А Б В Г Ґ Д Ђ Е Є Ж З Ѕ И І Ї Й Ј К Л Љ М Н Њ О П Р '
                                   'С Т Ћ У Ф Х Ц Ч Џ Ш Щ Ъ Ы Ь Э Ю Я'),
}
# Case pairs of a language that differ from Unicode's default ones.
LANG_UPPER = {'turkish': {'i': 'İ', 'ı': 'I'}}


def lang_upper(ch, lang):
    up = LANG_UPPER.get(lang, {}).get(ch)
    return up if up is not None else chr(simple_upper(ord(ch)))


def letter_place(ch, lang, index):
    """(place in the alphabet, 1 when the letter only varies another one,
    its upper case form)"""
    up = lang_upper(ch, lang)
    if up in index:
        return index[up], 0, up
    # from the lower case form, so that a letter and its case partner
    # find the same base (Turkish I-grave goes with dotted i, as i-grave)
    base = unicodedata.normalize('NFKD', chr(simple_lower(ord(ch))))[0]
    if unicodedata.category(base)[0] == 'L':
        base = lang_upper(base, lang)
    if base in index:
        return index[base], 1, up
    target = FOLD.get(up) or FOLD.get(base) or base
    if target in index:
        return index[target], 1, up
    return len(index) + ord(target), 0, up


def sort_order(uni, recipe):
    lang = recipe[:-3] if recipe.endswith('_cs') else recipe
    cs = recipe.endswith('_cs')
    index = {}
    for i, g in enumerate(ALPHABETS[lang]):
        for ch in g:
            index[ch] = i
    keys = {}
    for b in range(0x21, 0x100):
        u = uni[b]
        if not u:
            keys[b] = (3, b)
            continue
        ch = chr(u)
        cat = unicodedata.category(ch)
        if cat == 'Lm' and unicodedata.category(unicodedata.normalize('NFKD', ch)[0]) == 'Lm':
            keys[b] = (0, u)  # spacing modifiers sort as signs
        elif cat[0] == 'L':
            place, variant, up = letter_place(ch, lang, index)
            if cs:
                keys[b] = (2, place, variant, ord(up), 1 if ch == up else 0)
            else:
                keys[b] = (2, place)
        elif cat == 'Nd':
            keys[b] = (1, unicodedata.digit(ch), u if cs else 0)
        else:
            keys[b] = (0, u)
    ranks = {k: i for i, k in enumerate(sorted(set(keys.values())))}
    order = list(range(256))
    for b, k in keys.items():
        order[b] = 0x21 + ranks[k]
    assert max(order) <= 0xFF
    return order


# tis620: ASCII classes and cases only; the sort order of the Thai family.
def tis620_tables():
    uni = list(range(0x80)) + [0] * 0x80
    ct = [ctype_of(uni[b], b < 0x80) for b in range(256)]
    up, lo = case_maps(uni)
    so = list(range(256))
    for b in range(0x61, 0x7B):
        so[b] = b - 0x20
    so[0x5B], so[0x5C], so[0x5D], so[0x60], so[0x7E] = 0x5C, 0x5D, 0x5B, 0x45, 0x59
    return ct, up, lo, so

# ------------------------------------------------------- latin1_german2_ci


def german2_maps():
    c1 = list(range(256))
    c2 = [0] * 256
    for b in range(0x61, 0x7B):
        c1[b] = b - 0x20
    spans = [((0xC0, 0xC5), 'A'), ((0xC6, 0xC6), 0x5C), ((0xC7, 0xC7), 'C'), ((0xC8, 0xCB), 'E'),
             ((0xCC, 0xCF), 'I'), ((0xD0, 0xD0), 'D'), ((0xD1, 0xD1), 'N'), ((0xD2, 0xD6), 'O'),
             ((0xD9, 0xDC), 'U')]
    for (lo, hi), v in spans:
        v = ord(v) if isinstance(v, str) else v
        for b in range(lo, hi + 1):
            c1[b] = v
            c1[b + 0x20] = v
    for b in (0xDD, 0xFD, 0xFF):
        c1[b] = ord('Y')
    c1[0xDF] = ord('S')
    c1[0xF8] = 0xD8
    c1[0xFE] = 0xDE
    for b in (0xC4, 0xE4, 0xD6, 0xF6, 0xDC, 0xFC):
        c2[b] = ord('E')
    c2[0xDF] = ord('S')
    so = list(c1)
    for b, v in ((0xC4, 0xC4), (0xE4, 0xC4), (0xD6, 0xD6), (0xF6, 0xD6), (0xDC, 0xDC),
                 (0xFC, 0xDC), (0xDF, 0xDF)):
        so[b] = v
    return c1, c2, so

# ------------------------------------------------------------------ output


def c_array(decl, values, width=2, per_line=16):
    lines = [decl + ' = {']
    fmt = '0x%%0%dX' % width
    for i in range(0, len(values), per_line):
        lines.append('  ' + ', '.join(fmt % v for v in values[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines) + '\n'


def banner(source):
    return ('// Generated by tools/gen_charsets.py from %s; do not edit.\n' % source)


def headers_text():
    return ''.join(open(h, encoding='utf-8').read() for h in sorted(glob.glob(HEADERS)))


def declared_handlers():
    return set(re.findall(r'extern const (?:charset|collation)_handler (\w+);', headers_text()))


def declared_tailorings():
    return set(re.findall(r'extern const char (nv_uca_tailoring_\w+)\[\];', headers_text()))


def declared_tables():
    """Sets whose byte tables their own unit defines and a header declares."""
    return set(re.findall(r'extern const uint8_t ctype_(\w+)\[257\];', headers_text()))


def c_str(s):
    return '"%s"' % s if s != '' else 'nullptr'


def gen_latin1():
    uni = to_unicode('latin1')
    out = [banner('the Windows-1252 code page and the latin1_german2_ci letter rules')]
    out.append('/* latin1\'s Unicode maps and the letter maps of latin1_german2_ci. */\n')
    out.append('#include <cstdint>\n\nnamespace nv_latin1 {\n\n')
    out.append(c_array('extern const uint16_t cs_to_uni[256];\nconst uint16_t cs_to_uni[256]',
                       uni, 4, 8))
    pages = {}
    for b in range(256):
        u = uni[b]
        pages.setdefault(u >> 8, [0] * 256)[u & 0xFF] = b
    for p in sorted(pages):
        out.append('\n' + c_array('static const uint8_t page%02X[256]' % p, pages[p]))
    out.append('\nextern const uint8_t *const uni_to_cs[256];\n'
               'const uint8_t *const uni_to_cs[256] = {\n')
    for p in range(256):
        out.append('  %s,\n' % ('page%02X' % p if p in pages else 'nullptr'))
    out.append('};\n')
    c1, c2, so = german2_maps()
    out.append('\n' + c_array('extern const uint8_t combo1map[256];\nconst uint8_t combo1map[256]', c1))
    out.append('\n' + c_array('extern const uint8_t combo2map[256];\nconst uint8_t combo2map[256]', c2))
    out.append('\n' + c_array('extern const uint8_t sort_order_de[256];\n'
                              'const uint8_t sort_order_de[256]', so))
    out.append('\n}  // namespace nv_latin1\n')
    return ''.join(out)


def gen_descriptors(rows):
    handlers = declared_handlers()
    own_tables = declared_tables()
    out = [banner('charsets/data/collations.csv and the code pages named in the generator')]
    out.append('/* The built-in collation descriptors and the tables of the single-byte sets. */\n')
    out.append('#include "charsets/ctype-internal.h"\n\n')
    out.append('namespace nv_latin1 {\nextern const uint16_t cs_to_uni[256];\n'
               'extern const uint8_t sort_order_de[256];\n}  // namespace nv_latin1\n\n')
    out.append('namespace {\n\n')
    # latin1's, utf8's and gb18030's byte tables are written by hand elsewhere.
    needed_sets = sorted({r['tables'] for r in rows
                          if r['tables'] and r['tables'] not in ('latin1', 'utf8', 'gb18030')
                          and r['tables'] not in own_tables})
    unis = {}
    for cs in needed_sets:
        if cs == 'tis620':
            ct, up, lo, so = tis620_tables()
            out.append(c_array('const uint8_t ctype_tis620[257]', [0] + ct))
            out.append(c_array('const uint8_t to_lower_tis620[256]', lo))
            out.append(c_array('const uint8_t to_upper_tis620[256]', up))
            out.append(c_array('const uint8_t sort_order_tis620[256]', so))
            out.append('\n')
            continue
        uni = to_unicode(cs)
        unis[cs] = uni
        up, lo = case_maps(uni)
        ct = [ctype_of(uni[b], uni[b] != 0 or b == 0) for b in range(256)]
        out.append('// %s\n' % cs)
        out.append(c_array('const uint8_t ctype_%s[257]' % cs, [0] + ct))
        out.append(c_array('const uint8_t to_lower_%s[256]' % cs, lo))
        out.append(c_array('const uint8_t to_upper_%s[256]' % cs, up))
        out.append(c_array('const uint16_t to_uni_%s[256]' % cs, uni, 4, 8))
        out.append('\n')
    out.append(c_array('const uint8_t sort_order_identity[256]', list(range(256))))
    sorts = sorted({r['sort_order'] for r in rows if ':' in r['sort_order']})
    sort_names = {}
    for s in sorts:
        recipe, cs = s.split(':')
        uni = unis.get(cs) or to_unicode(cs)
        name = 'sort_order_%s_%s' % (cs, recipe)
        sort_names[s] = name
        out.append('// %s collation over %s\n' % (recipe.replace('_', ' '), cs))
        out.append(c_array('const uint8_t %s[256]' % name, sort_order(uni, recipe)))
    out.append('\n}  // namespace\n\n')

    def tables(r):
        t = r['tables']
        if not t:
            return 'nullptr', 'nullptr', 'nullptr', 'nullptr'
        if t == 'utf8':
            return 'ctype_utf8', 'to_lower_utf8', 'to_upper_utf8', 'nullptr'
        if t == 'latin1':
            return 'ctype_latin1', 'to_lower_latin1', 'to_upper_latin1', 'nv_latin1::cs_to_uni'
        if t == 'tis620' or t in own_tables:
            return 'ctype_' + t, 'to_lower_' + t, 'to_upper_' + t, 'nullptr'
        if t == 'gb18030':
            return 'ctype_gb18030', 'to_lower_gb18030', 'to_upper_gb18030', 'nullptr'
        return 'ctype_' + t, 'to_lower_' + t, 'to_upper_' + t, 'to_uni_' + t

    def sort(r):
        s = r['sort_order']
        if not s:
            return 'nullptr'
        return {'latin1': 'sort_order_latin1', 'latin1_de': 'nv_latin1::sort_order_de',
                'utf8': 'to_upper_utf8',
                'identity': 'sort_order_identity', 'tis620': 'sort_order_tis620',
                'gb18030': 'sort_order_gb18030'}.get(
                    s, sort_names.get(s) or ('sort_order_' + s if s in own_tables else None))

    def handler(name):
        if name not in handlers:
            raise SystemExit('gen_charsets: %s is not declared in charsets/' % name)
        return '&' + name

    tailorings = declared_tailorings()

    def uca(r):
        """(tailoring, sort_order, sort_order_big) of a UCA collation."""
        if not r['coll'].endswith('_uca_handler'):
            return 'nullptr', sort(r), 'nullptr'
        prefix, suffix = r['csname'] + '_', '_ci'
        if not (r['name'].startswith(prefix) and r['name'].endswith(suffix)):
            raise SystemExit('gen_charsets: no language in the name ' + r['name'])
        lang = r['name'][len(prefix):-len(suffix)]
        text = 'nv_uca_tailoring_' + lang
        if text not in tailorings:
            raise SystemExit('gen_charsets: %s is not declared in charsets/' % text)
        if lang == 'unicode':
            return text, 'uca_length', 'uca_weight'
        return text, 'nullptr', 'nullptr'

    def body(r):
        ct, lo, up, uni = tables(r)
        tailoring, sort_order_, sort_order_big = uca(r)
        lv = r['levels']
        caseinfo = {'default': 'nv_unicase_default', 'turkish': 'nv_unicase_turkish',
                    'gb18030': 'dv_caseinfo_gb18030'}[r['caseinfo']]
        fields = [r['id'], '0', '0', r['state'], c_str(r['csname']), c_str(r['name']),
                  '"%s"' % r['comment'], tailoring, ct, lo, up, sort_order_, 'nullptr',
                  sort_order_big,
                  uni, 'nullptr', caseinfo, 'nullptr', 'nullptr', r['strxfrm_multiply'],
                  r['caseup_multiply'], r['casedn_multiply'], r['mbminlen'], r['mbmaxlen'],
                  r['min_sort_char'], r['max_sort_char'], '0x%02X' % int(r['pad_char']),
                  r['escape_with_backslash_is_dangerous'], lv, lv,
                  handler(r['cset']), handler(r['coll'])]
        return '{' + ', '.join(fields) + '}'

    named = [r for r in rows if r['place'] == 'named']
    array = [r for r in rows if r['place'] == 'array']
    special = {'binary': 'nv_charset_bin', 'latin1_swedish_ci': 'nv_charset_latin1',
               'utf8_general_ci': 'nv_charset_utf8mb3_general_ci'}
    names = []
    for r in named:
        var = special.get(r['name'], 'nv_charset_' + r['name'])
        names.append(var)
        out.append('charset_info %s = %s;\n' % (var, body(r)))
    out.append('\ncharset_info *const nv_compiled_named[] = {\n')
    for v in names:
        out.append('  &%s,\n' % v)
    out.append('  nullptr,\n};\n\ncharset_info compiled_charsets[] = {\n')
    for r in array:
        out.append('  %s,\n' % body(r))
    out.append('  {},\n};\n')
    return ''.join(out)


def main():
    sources = [genout.python_codecs(), genout.python_unicodedata(), genout.glibc_iconv(),
               genout.file_source(CSV, 'the tree')]
    rows = list(csv.DictReader(open(CSV, encoding='utf-8', newline='')))
    outputs = {OUT_LATIN1: gen_latin1(), OUT_DESC: gen_descriptors(rows)}
    return genout.write_or_check(outputs, sources)


if __name__ == '__main__':
    sys.exit(main())
