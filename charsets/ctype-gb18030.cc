/*
  ctype-gb18030.cc - the gb18030 character set and its two collations.

  gb18030 reaches all of Unicode in one-, two- and four-byte characters.
  This unit decodes and encodes them, measures and case-maps them, and
  holds gb18030_chinese_ci: ideographs sort by pinyin, other characters by
  their upper-case form's code, case folded beyond ASCII.  gb18030_bin is
  the generic multibyte binary collation (ctype-mb.cc).  The mapping,
  pinyin and case tables are generated (data/gb18030_*.cc).

  A four-byte character b1 b2 b3 b4 is numbered by its linear index
  (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
  most of the Basic Multilingual Plane and all of the supplementary planes
  follow that index by a fixed offset, so only the irregular stretches
  need tables.

  The case table (dv_caseinfo_gb18030) is paged by gb18030 character, not
  by code point: pages 0x00-0x9F hold four-byte characters by n = index +
  128 (page n >> 8, entry n & 0xFF; entries 0x00-0x7F of page 0x00 are
  ASCII), pages 0xA0-0xDF two-byte characters by lead and trail byte, and
  page 0xE6 the four-byte characters of index 0x2E600-0x2E6FF (the Deseret
  letters).  An entry is {upper, lower, Unicode code point}; see
  case_code() for how an upper or lower value names a character.
*/
#include <algorithm>
#include <climits>
#include <cstring>

#include "charsets/ctype-internal.h"

namespace nv_gb18030 {
extern const uint16_t tab_gb18030_2_uni[126 * 192];
extern const uint16_t tab_gb18030_4_uni[10922];
extern const uint16_t tab_uni_gb18030_p1[40742];
extern const uint16_t tab_uni_gb18030_p2[3897];
extern const uint16_t gb18030_2_weight_py[23845];
extern const uint16_t gb18030_4_weight_py_p1[7745];
extern const uint16_t gb18030_4_weight_py_p2[46841];
}  // namespace nv_gb18030

using namespace nv_gb18030;

namespace {

using u8 = uint8_t;

constexpr bool in(unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }
constexpr bool is_lead(unsigned c) { return in(c, 0x81, 0xFE); }
constexpr bool is_trail2(unsigned c) { return in(c, 0x40, 0x7E) || in(c, 0x80, 0xFE); }
constexpr bool is_digit4(unsigned c) { return in(c, 0x30, 0x39); }

constexpr uint32_t MAX_LINEAR = 1587599; /* FE 39 FE 39 */
constexpr uint32_t CODE_FE39FE39 = 0xFE39FE39;
constexpr uint32_t NO_CODE = 0xFFFFFFFF; /* matches no character */

uint32_t linear_of(const u8 *s) {
  return (s[0] - 0x81u) * 12600 + (s[1] - 0x30u) * 1260 + (s[2] - 0x81u) * 10 + (s[3] - 0x30u);
}

void bytes_of_linear(uint32_t i, u8 *s) {
  s[0] = static_cast<u8>(i / 12600 + 0x81);
  s[1] = static_cast<u8>(i / 1260 % 10 + 0x30);
  s[2] = static_cast<u8>(i / 10 % 126 + 0x81);
  s[3] = static_cast<u8>(i % 10 + 0x30);
}

uint32_t code_of_linear(uint32_t i) {
  u8 b[4];
  bytes_of_linear(i, b);
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
         static_cast<uint32_t>(b[2]) << 8 | b[3];
}

uint32_t linear_of_code(uint32_t code) {
  const u8 b[4] = {static_cast<u8>(code >> 24), static_cast<u8>(code >> 16),
                   static_cast<u8>(code >> 8), static_cast<u8>(code)};
  return linear_of(b);
}

/* Code point of the four-byte character of linear index i. */
nv_wc_t unicode_of_linear(uint32_t i) {
  struct Span {
    uint32_t first, last;
    bool table;
    int32_t delta; /* table: i - delta is the position; else code point i + delta */
  };
  static constexpr Span spans[] = {
      {0x0000, 0x0333, true, 0},       {0x0334, 0x1D20, false, 0x11E},
      {0x1D21, 0x2402, true, 6637},    {0x2403, 0x2C40, false, 0x240},
      {0x2C41, 0x4A62, true, 8747},    {0x4A63, 0x82BC, false, 0x5543},
      {0x82BD, 0x830D, true, 23173},   {0x830E, 0x93D4, false, 0x6557},
      {0x93D5, 0x94BD, true, 27468},   {0x94BE, 0x98C3, false, 0x656C},
      {0x98C4, 0x99FB, true, 28498},
  };
  for (const Span &sp : spans)
    if (i <= sp.last) return sp.table ? tab_gb18030_4_uni[i - sp.delta] : i + sp.delta;
  /* Supplementary planes; the rest of the space names nothing and reads
     as a question mark. */
  if (in(i, 0x2E248, 0x12E247)) return i - 0x1E248;
  return 0x3F;
}

/* Length (2 or 4) of the multibyte character at s, 0 when none starts
   there. */
unsigned mb_length(const u8 *s, const u8 *e) {
  if (e - s < 2 || !is_lead(s[0])) return 0;
  if (is_trail2(s[1])) return 2;
  if (e - s >= 4 && is_digit4(s[1]) && is_lead(s[2]) && is_digit4(s[3])) return 4;
  return 0;
}

uint32_t code_of(const u8 *s, unsigned len) {
  uint32_t code = 0;
  for (unsigned k = 0; k < len; k++) code = code << 8 | s[k];
  return code;
}

/* The next character of a text: its length and code.  A byte below 0x80
   is itself; a multibyte character is its bytes read big-endian; 0 when a
   byte of 0x80 or above starts no character (or at the end). */
unsigned get_code_and_length(const u8 *s, const u8 *e, uint32_t *code) {
  if (s >= e) return 0;
  if (*s < 0x80) {
    *code = *s;
    return 1;
  }
  unsigned len = mb_length(s, e);
  if (len) *code = code_of(s, len);
  return len;
}

/* A case-table value as a character code (0 = none).  Values below 0x80
   are single bytes and 0xA000-0xDFFF two-byte codes; the others name a
   four-byte character by its linear index: 0xE600-0xE6FF the Deseret
   page, 0x80-0x9FFF the index plus 128, anything else the index itself. */
uint32_t case_code(uint32_t v) {
  if (v < 0x80) return v;
  if (in(v, 0xA000, 0xDFFF)) return v;
  if (in(v, 0xE600, 0xE6FF)) return code_of_linear(v + 0x20000);
  if (in(v, 0x80, 0x9FFF)) return code_of_linear(v - 128);
  if (v <= MAX_LINEAR) return code_of_linear(v);
  return 0;
}

/* The case entry of the multibyte character at s (len 2 or 4), or null. */
const nv_unicase_char *case_entry(const charset_info *cs, const u8 *s, unsigned len) {
  const nv_unicase_char *const *pages = cs->caseinfo;
  if (!pages) return nullptr;
  unsigned page, entry;
  if (len == 2) {
    if (!in(s[0], 0xA0, 0xDF)) return nullptr;
    page = s[0];
    entry = s[1];
  } else {
    uint32_t i = linear_of(s);
    if (i <= 0x9F7F) {
      page = (i + 128) >> 8;
      entry = (i + 128) & 0xFF;
    } else if (in(i, 0x2E600, 0x2E6FF)) {
      page = 0xE6;
      entry = i & 0xFF;
    } else {
      return nullptr;
    }
  }
  return pages[page] ? &pages[page][entry] : nullptr;
}

uint32_t upper_code(const charset_info *cs, const u8 *s, unsigned len) {
  const nv_unicase_char *ch = case_entry(cs, s, len);
  return ch ? case_code(ch->toupper) : 0;
}

/* Weight of the multibyte character at s (len 2 or 4), compared
   unsigned: ideographs by pinyin above everything else but FE 39 FE 39,
   which is the largest; other characters by their upper-case code. */
uint32_t get_weight_for_mbchar(const charset_info *cs, const u8 *s, unsigned len) {
  uint32_t code = code_of(s, len);
  if (code == CODE_FE39FE39) return 0xFFFFFFFF;
  uint32_t w = 0;
  if (len == 2) {
    if (in(code, 0x8140, 0xFE9F))
      w = gb18030_2_weight_py[(s[0] - 0x81u) * 190 + (s[1] - 0x40u) - (s[1] > 0x7F ? 1 : 0)];
  } else if (in(code, 0x8138FD38, 0x82359232)) {
    w = gb18030_4_weight_py_p1[linear_of(s) - 11328];
  } else if (in(code, 0x95328236, 0x98399836)) {
    w = gb18030_4_weight_py_p2[linear_of(s) - 254536];
  }
  if (w) return 0xFFA00000 + w;
  if (uint32_t up = upper_code(cs, s, len)) code = up;
  return code <= 0xFFFF ? code : 0xFF000000 + linear_of_code(code);
}

/* Weight of any character: a single byte through sort_order. */
uint32_t char_weight(const charset_info *cs, const u8 *s, unsigned len) {
  return len == 1 ? cs->sort_order[*s] : get_weight_for_mbchar(cs, s, len);
}

/* Writes the significant bytes of v big-endian into [d, de); returns the
   bytes written (cut at de). */
size_t put_significant(uint32_t v, u8 *d, u8 *de) {
  unsigned n = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : v ? 1 : 0;
  size_t k = std::min<size_t>(n, static_cast<size_t>(de - d));
  for (size_t j = 0; j < k; j++) d[j] = static_cast<u8>(v >> (8 * (n - 1 - j)));
  return k;
}

size_t dv_casefold_gb18030(const charset_info *cs, const char *src, size_t srclen, char *dst,
                           size_t dstlen, const u8 *map, bool upper) {
  const u8 *s = reinterpret_cast<const u8 *>(src);
  const u8 *e = s + srclen;
  u8 *d = reinterpret_cast<u8 *>(dst);
  u8 *de = d + dstlen;
  /* The descriptor promises callers twice the source length is enough;
     a smaller destination ends the text at the last whole character that
     fits instead of running past it. */
  while (s < e) {
    unsigned len = mb_length(s, e);
    if (!len) {
      if (d >= de) break;
      *d++ = map[*s++];
      continue;
    }
    const nv_unicase_char *ch = case_entry(cs, s, len);
    uint32_t code = ch ? case_code(upper ? ch->toupper : ch->tolower) : 0;
    if (code) {
      unsigned n = code > 0xFFFF ? 4 : code > 0xFF ? 2 : 1;
      if (static_cast<size_t>(de - d) < n) break;
      d += put_significant(code, d, de);
    } else {
      if (static_cast<size_t>(de - d) < len) break;
      std::memcpy(d, s, len);
      d += len;
    }
    s += len;
  }
  return static_cast<size_t>(d - reinterpret_cast<u8 *>(dst));
}

/* The comparison walk of strnncoll, strnncollsp and strcasecmp.  It leaves
   a and b where it stopped: on a difference, or where one text ended. */
int dv_strnncoll_gb18030_internal(const charset_info *cs, const u8 *&a, const u8 *ae,
                                  const u8 *&b, const u8 *be) {
  const u8 *so = cs->sort_order;
  while (a < ae && b < be) {
    unsigned la = mb_length(a, ae);
    unsigned lb = mb_length(b, be);
    if (la && lb) {
      uint32_t wa = get_weight_for_mbchar(cs, a, la);
      uint32_t wb = get_weight_for_mbchar(cs, b, lb);
      if (wa != wb) return wa > wb ? 1 : -1;
    } else if (!la && !lb) {
      if (int d = static_cast<int>(so[*a]) - static_cast<int>(so[*b])) return d;
    } else {
      return la ? 1 : -1;
    }
    a += la ? la : 1;
    b += lb ? lb : 1;
  }
  return 0;
}

int rest_diff(size_t a_rest, size_t b_rest) {
  if (a_rest >= b_rest) return static_cast<int>(std::min<size_t>(a_rest - b_rest, INT_MAX));
  return -static_cast<int>(std::min<size_t>(b_rest - a_rest, INT_MAX));
}

int dv_wildcmp_gb18030_impl(const charset_info *cs, const u8 *str, const u8 *str_end,
                            const u8 *wild, const u8 *wild_end, uint32_t escape, uint32_t w_one,
                            uint32_t w_many, int level) {
  if (wild == wild_end) return str == str_end ? 0 : 1;
  while (wild < wild_end) {
    uint32_t c;
    unsigned wl = get_code_and_length(wild, wild_end, &c);
    if (!wl) return 1;
    if (c == w_many) {
      wild += wl;
      while (wild < wild_end) {
        wl = get_code_and_length(wild, wild_end, &c);
        if (!wl) return 1;
        if (c == w_many) {
          wild += wl;
        } else if (c == w_one) {
          uint32_t sc;
          unsigned sl = get_code_and_length(str, str_end, &sc);
          if (!sl) return 1;
          str += sl;
          wild += wl;
        } else {
          break;
        }
      }
      if (wild == wild_end) return 0;
      if (str == str_end) return -1;
      const u8 *lit = wild;
      unsigned ll = get_code_and_length(wild, wild_end, &c);
      if (!ll) return 1;
      wild += ll;
      if (c == escape && wild < wild_end) {
        lit = wild;
        ll = get_code_and_length(wild, wild_end, &c);
        if (!ll) return 1;
        wild += ll;
      }
      uint32_t lit_weight = char_weight(cs, lit, ll);
      while (str < str_end) {
        uint32_t sc;
        unsigned sl = get_code_and_length(str, str_end, &sc);
        if (!sl) return 1;
        bool same = char_weight(cs, str, sl) == lit_weight;
        str += sl;
        if (same) {
          int r = dv_wildcmp_gb18030_impl(cs, str, str_end, wild, wild_end, escape, w_one,
                                          w_many, level + 1);
          if (r <= 0) return r;
        }
      }
      return -1;
    }
    const u8 *pc = wild;
    unsigned pl = wl;
    wild += wl;
    bool escaped = false;
    if (c == escape && wild < wild_end) {
      pc = wild;
      pl = get_code_and_length(wild, wild_end, &c);
      if (!pl) return 1;
      wild += pl;
      escaped = true;
    }
    if (str == str_end) return 1;
    uint32_t sc;
    unsigned sl = get_code_and_length(str, str_end, &sc);
    if (!sl) return 1;
    if ((c != w_one || escaped) && char_weight(cs, str, sl) != char_weight(cs, pc, pl)) return 1;
    str += sl;
    if (wild == wild_end) return str == str_end ? 0 : 1;
  }
  return 1;
}

/* A wildcard code point as the code of its gb18030 character. */
uint32_t wild_code(const charset_info *cs, int wc) {
  u8 buf[4];
  if (wc < 0) return NO_CODE;
  int n = dv_wc_mb_gb18030_chs(cs, static_cast<nv_wc_t>(wc), buf, buf + sizeof buf);
  return n > 0 ? code_of(buf, static_cast<unsigned>(n)) : NO_CODE;
}

}  // namespace

/* ------------------------------------------------------ 8-bit tables */

namespace {

/* ASCII as latin1 has it; every lead byte counts as a letter of both
   cases so that identifiers may hold multibyte characters. */
constexpr uint8_t ctype_of(unsigned c) {
  if (c >= 0x80) return c == 0xFF ? 0 : CTYPE_UPPER | CTYPE_LOWER;
  if (in(c, 0x09, 0x0D)) return CTYPE_CONTROL | CTYPE_SPACE;
  if (c <= 0x1F || c == 0x7F) return CTYPE_CONTROL;
  if (c == 0x20) return CTYPE_SPACE | CTYPE_BLANK;
  if (in(c, '0', '9')) return CTYPE_DIGIT | CTYPE_XDIGIT;
  if (in(c, 'A', 'F')) return CTYPE_UPPER | CTYPE_XDIGIT;
  if (in(c, 'a', 'f')) return CTYPE_LOWER | CTYPE_XDIGIT;
  if (in(c, 'G', 'Z')) return CTYPE_UPPER;
  if (in(c, 'g', 'z')) return CTYPE_LOWER;
  return CTYPE_PUNCT;
}
constexpr uint8_t upper_of(unsigned c) {
  return static_cast<uint8_t>(in(c, 'a', 'z') ? c - 0x20 : c);
}
constexpr uint8_t lower_of(unsigned c) {
  return static_cast<uint8_t>(in(c, 'A', 'Z') ? c + 0x20 : c);
}
/* "~" sorts level with "Y". */
constexpr uint8_t sort_of(unsigned c) {
  return static_cast<uint8_t>(c == 0x7E ? 0x59 : upper_of(c));
}

}  // namespace

/* Entry 0 stands for end of input and has no class. */
constinit const uint8_t ctype_gb18030[257] = {0, NV_BYTE_TABLE256(ctype_of)};
constinit const uint8_t to_lower_gb18030[256] = {NV_BYTE_TABLE256(lower_of)};
constinit const uint8_t to_upper_gb18030[256] = {NV_BYTE_TABLE256(upper_of)};
constinit const uint8_t sort_order_gb18030[256] = {NV_BYTE_TABLE256(sort_of)};

/* ------------------------------------------------ recognising characters */

unsigned dv_ismbchar_gb18030(const charset_info *, const char *p, const char *e) {
  return mb_length(reinterpret_cast<const u8 *>(p), reinterpret_cast<const u8 *>(e));
}

/* From the first byte alone a lead byte cannot tell 2 from 4, so it gives
   0; with the second byte in (first << 8 | second) it can. */
unsigned dv_mbcharlen_gb18030(const charset_info *, unsigned c) {
  if (c <= 0xFF) return is_lead(c) ? 0 : 1;
  if (c > 0xFFFF || !is_lead(c >> 8)) return 0;
  unsigned second = c & 0xFF;
  if (is_trail2(second)) return 2;
  if (is_digit4(second)) return 4;
  return 0;
}

size_t dv_well_formed_len_gb18030(const charset_info *, const char *b, const char *e, size_t n,
                                  int *error) {
  const u8 *p = reinterpret_cast<const u8 *>(b);
  const u8 *pe = reinterpret_cast<const u8 *>(e);
  *error = 0;
  for (; n && p < pe; n--) {
    if (*p < 0x80) {
      p++;
    } else if (unsigned len = mb_length(p, pe)) {
      p += len;
    } else {
      *error = 1;
      break;
    }
  }
  return static_cast<size_t>(p - reinterpret_cast<const u8 *>(b));
}

/* ------------------------------------------------- decoding and encoding */

int dv_mb_wc_gb18030(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  unsigned c = s[0];
  if (c < 0x80) {
    *wc = c;
    return 1;
  }
  if (!is_lead(c)) return CS_ILLEGAL_SEQUENCE;
  if (e - s < 2) return CS_NEED_MORE_INPUT2;
  unsigned c2 = s[1];
  if (is_trail2(c2)) {
    uint16_t u = tab_gb18030_2_uni[(c - 0x81) * 192 + (c2 - 0x40)];
    if (!u) return CS_ILLEGAL_SEQUENCE;
    *wc = u;
    return 2;
  }
  if (!is_digit4(c2)) return CS_ILLEGAL_SEQUENCE;
  if (e - s < 4) return CS_NEED_MORE_INPUT4;
  if (!is_lead(s[2]) || !is_digit4(s[3])) return CS_ILLEGAL_SEQUENCE;
  *wc = unicode_of_linear(linear_of(s));
  return 4;
}

int dv_wc_mb_gb18030_chs(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  if (s >= e) return CS_NEED_MORE_INPUT;
  if (wc < 0x80) {
    *s = static_cast<u8>(wc);
    return 1;
  }
  /* An entry above 0x80FF is a two-byte code; a smaller one a linear
     index (in p2 less 0x1D20). */
  uint32_t v = 0, base = 0;
  bool entry = true;
  uint32_t i = 0;
  if (wc <= 0x9FA5) {
    v = tab_uni_gb18030_p1[wc - 0x80];
  } else if (wc <= 0xD7FF) {
    entry = false;
    i = static_cast<uint32_t>(wc - 0x5543);
  } else if (wc <= 0xDFFF) {
    return CS_ILLEGAL_SEQUENCE;
  } else if (wc <= 0xE864) {
    v = tab_uni_gb18030_p2[wc - 0xE000];
    base = 0x1D20;
  } else if (wc <= 0xF92B) {
    entry = false;
    i = static_cast<uint32_t>(wc - 0x6557);
  } else if (wc <= 0xFFFF) {
    v = tab_uni_gb18030_p2[wc - 0xE000 - 4295];
    base = 0x1D20;
  } else if (wc <= 0x10FFFF) {
    entry = false;
    i = static_cast<uint32_t>(wc + 0x1E248);
  } else {
    return CS_ILLEGAL_SEQUENCE;
  }
  if (entry) {
    if (v > 0x80FF) {
      if (e - s < 2) return CS_NEED_MORE_INPUT2;
      s[0] = static_cast<u8>(v >> 8);
      s[1] = static_cast<u8>(v);
      return 2;
    }
    i = v + base;
  }
  if (e - s < 4) return CS_NEED_MORE_INPUT4;
  bytes_of_linear(i, s);
  return 4;
}

/* ----------------------------------------------------------- case mapping */

size_t dv_caseup_gb18030(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return dv_casefold_gb18030(cs, src, srclen, dst, dstlen, cs->to_upper, true);
}

size_t dv_casedn_gb18030(const charset_info *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return dv_casefold_gb18030(cs, src, srclen, dst, dstlen, cs->to_lower, false);
}

/* ------------------------------------------------------------- collation */

/* Texts that walk equal compare by what is left of them, not by their
   byte lengths: a two-byte letter and its four-byte case partner weigh
   alike, and must not make texts unequal that strnncollsp and the hash
   take as equal. */
int dv_strnncoll_gb18030(const charset_info *cs, const uint8_t *a, size_t al, const uint8_t *b,
                         size_t bl, bool b_is_prefix) {
  const u8 *ae = a + al;
  const u8 *be = b + bl;
  if (int r = dv_strnncoll_gb18030_internal(cs, a, ae, b, be)) return r;
  if (b_is_prefix && b == be) return 0;
  return rest_diff(static_cast<size_t>(ae - a), static_cast<size_t>(be - b));
}

int dv_strnncollsp_gb18030(const charset_info *cs, const uint8_t *a, size_t al,
                           const uint8_t *b, size_t bl) {
  const u8 *ae = a + al;
  const u8 *be = b + bl;
  if (int r = dv_strnncoll_gb18030_internal(cs, a, ae, b, be)) return r;
  int sign = 1;
  if (a == ae) {
    a = b;
    ae = be;
    sign = -1;
  }
  for (; a < ae; a++)
    if (*a != 0x20) return *a < 0x20 ? -sign : sign;
  return 0;
}

int dv_strcasecmp_gb18030(const charset_info *cs, const char *s, const char *t) {
  const u8 *a = reinterpret_cast<const u8 *>(s);
  const u8 *b = reinterpret_cast<const u8 *>(t);
  const u8 *ae = a + std::strlen(s);
  const u8 *be = b + std::strlen(t);
  if (int r = dv_strnncoll_gb18030_internal(cs, a, ae, b, be)) return r;
  return rest_diff(static_cast<size_t>(ae - a), static_cast<size_t>(be - b));
}

size_t dv_strnxfrm_gb18030(const charset_info *cs, uint8_t *dst, size_t room, unsigned,
                           const uint8_t *src, size_t srclen, unsigned) {
  u8 *d = dst;
  u8 *de = dst + room;
  const u8 *se = src + srclen;
  while (src < se && d < de) {
    unsigned len = mb_length(src, se);
    if (!len) {
      *d++ = cs->sort_order[*src++];
    } else {
      d += put_significant(get_weight_for_mbchar(cs, src, len), d, de);
      src += len;
    }
  }
  std::memset(d, 0x20, static_cast<size_t>(de - d));
  return room;
}

void dv_hash_sort_gb18030(const charset_info *cs, const uint8_t *key, size_t length,
                          uint64_t *nr1, uint64_t *nr2) {
  const u8 *end = nv_skip_trailing_space(key, length);
  uint64_t m1 = *nr1, m2 = *nr2;
  while (key < end) {
    uint32_t w;
    if (*key < 0x80) {
      w = cs->sort_order[*key++];
    } else if (unsigned len = mb_length(key, end)) {
      w = get_weight_for_mbchar(cs, key, len);
      key += len;
    } else {
      break;
    }
    for (int k = 0; k < 4; k++) nv_hash_add(m1, m2, static_cast<u8>(w >> (8 * k)));
  }
  *nr1 = m1;
  *nr2 = m2;
}

int dv_wildcmp_gb18030(const charset_info *cs, const char *str, const char *str_end,
                       const char *wild, const char *wild_end, int escape, int w_one,
                       int w_many) {
  return dv_wildcmp_gb18030_impl(
      cs, reinterpret_cast<const u8 *>(str), reinterpret_cast<const u8 *>(str_end),
      reinterpret_cast<const u8 *>(wild), reinterpret_cast<const u8 *>(wild_end),
      wild_code(cs, escape), wild_code(cs, w_one), wild_code(cs, w_many), 1);
}

/* --------------------------------------------------------------- tables */

const charset_handler dv_charset_gb18030_handler = {
    .init = nullptr,
    .ismbchar = dv_ismbchar_gb18030,
    .mbcharlen = dv_mbcharlen_gb18030,
    .numchars = nv_numchars_mb,
    .charpos = nv_charpos_mb,
    .well_formed_len = dv_well_formed_len_gb18030,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_8bit,
    .mb_wc = dv_mb_wc_gb18030,
    .wc_mb = dv_wc_mb_gb18030_chs,
    .ctype = nv_mb_ctype_mb,
    .caseup_str = nv_caseup_str_mb,
    .casedn_str = nv_casedn_str_mb,
    .caseup = dv_caseup_gb18030,
    .casedn = dv_casedn_gb18030,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler dv_collation_ci_handler = {
    .init = nullptr,
    .strnncoll = dv_strnncoll_gb18030,
    .strnncollsp = dv_strnncollsp_gb18030,
    .strnxfrm = dv_strnxfrm_gb18030,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_mb,
    .wildcmp = dv_wildcmp_gb18030,
    .strcasecmp = dv_strcasecmp_gb18030,
    .instr = nv_instr_mb,
    .hash_sort = dv_hash_sort_gb18030,
    .propagate = nv_propagate_simple,
};
