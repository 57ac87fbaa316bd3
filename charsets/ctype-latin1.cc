/*
  ctype-latin1.cc - latin1 and the latin1_german2_ci collation.

  latin1 decodes and encodes through fixed maps (Windows-1252, with its
  five undefined bytes standing for the C1 controls of the same value), so
  it needs no init.  latin1_german2_ci sorts the umlauts and sharp s as
  two letters (Ä as AE, ß as SS); its letter maps and the maps themselves
  are generated into data/latin1_maps.cc.  The class, case and Swedish
  sort tables, which every latin1 collation and the runtime's own name
  matching and character classes read, are built here at compile time
  from the rule of each table, so a rule and its table cannot drift apart.
*/
#include "charsets/ctype-internal.h"

namespace nv_latin1 {
extern const uint16_t cs_to_uni[256];
extern const uint8_t *const uni_to_cs[256];
extern const uint8_t combo1map[256];
extern const uint8_t combo2map[256];
}  // namespace nv_latin1

using nv_latin1::combo1map;
using nv_latin1::combo2map;

/* ------------------------------------------------- class, case and sort */

namespace {

constexpr bool in(unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

constexpr uint8_t ctype_of(unsigned c) {
  if (in(c, 0x09, 0x0D)) return CTYPE_CONTROL | CTYPE_SPACE;
  if (c <= 0x1F || c == 0x7F) return CTYPE_CONTROL;
  if (c == 0x20 || c == 0xA0) return CTYPE_SPACE | CTYPE_BLANK;
  if (in(c, '0', '9')) return CTYPE_DIGIT | CTYPE_XDIGIT;
  if (in(c, 'A', 'F')) return CTYPE_UPPER | CTYPE_XDIGIT;
  if (in(c, 'a', 'f')) return CTYPE_LOWER | CTYPE_XDIGIT;
  if (in(c, 'G', 'Z') || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
      in(c, 0xC0, 0xD6) || in(c, 0xD8, 0xDE))
    return CTYPE_UPPER;
  if (in(c, 'g', 'z') || c == 0x83 || c == 0x9A || c == 0x9C || c == 0x9E ||
      in(c, 0xDF, 0xF6) || in(c, 0xF8, 0xFF))
    return CTYPE_LOWER;
  /* Bytes the code page leaves undefined. */
  if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return 0;
  return CTYPE_PUNCT;
}

/* Only the ASCII letters and the accented letters of the 0xC0-0xFE block
   (not the multiplication and division signs) change case; 0xDF and 0xFF
   have no upper-case form in the set. */
constexpr uint8_t upper_of(unsigned c) {
  if (in(c, 'a', 'z') || (in(c, 0xE0, 0xFE) && c != 0xF7)) return static_cast<uint8_t>(c - 0x20);
  return static_cast<uint8_t>(c);
}

constexpr uint8_t lower_of(unsigned c) {
  if (in(c, 'A', 'Z') || (in(c, 0xC0, 0xDE) && c != 0xD7)) return static_cast<uint8_t>(c + 0x20);
  return static_cast<uint8_t>(c);
}

/* Swedish order: accented letters weigh as their base letter, except that
   Å, Ä/Æ and Ö follow Z (level with '[', '\' and ']').  A lower-case
   letter weighs as its upper-case form. */
constexpr uint8_t sort_of(unsigned c) {
  if (in(c, 'a', 'z')) return static_cast<uint8_t>(c - 0x20);
  if (in(c, 0xE0, 0xFE) && c != 0xF7) c -= 0x20;
  if (in(c, 0xC0, 0xC3)) return 'A';
  if (c == 0xC5) return 0x5B;
  if (c == 0xC4 || c == 0xC6) return 0x5C;
  if (c == 0xD6) return 0x5D;
  if (c == 0xC7) return 'C';
  if (in(c, 0xC8, 0xCB)) return 'E';
  if (in(c, 0xCC, 0xCF)) return 'I';
  if (c == 0xD0) return 'D';
  if (c == 0xD1) return 'N';
  if (in(c, 0xD2, 0xD5)) return 'O';
  if (in(c, 0xD9, 0xDB)) return 'U';
  if (c == 0xDC || c == 0xDD) return 'Y';
  return static_cast<uint8_t>(c);
}

}  // namespace

/* Entry 0 stands for end of input (byte value -1) and has no class. */
constinit const uint8_t ctype_latin1[257] = {0, NV_BYTE_TABLE256(ctype_of)};
constinit const uint8_t to_lower_latin1[256] = {NV_BYTE_TABLE256(lower_of)};
constinit const uint8_t to_upper_latin1[256] = {NV_BYTE_TABLE256(upper_of)};
constinit const uint8_t sort_order_latin1[256] = {NV_BYTE_TABLE256(sort_of)};

/* ------------------------------------------------------------ conversion */

int nv_mb_wc_latin1(const charset_info *, nv_wc_t *wc, const uint8_t *s, const uint8_t *e) {
  return nv_mb_wc_by_map(nv_latin1::cs_to_uni, wc, s, e);
}

int nv_wc_mb_latin1(const charset_info *, nv_wc_t wc, uint8_t *s, uint8_t *e) {
  return nv_wc_mb_by_pages(nv_latin1::uni_to_cs, wc, s, e);
}

namespace {

/* Walks a latin1 string as the letters it expands to. */
class expansion {
 public:
  expansion(const uint8_t *s, size_t len) : p_(s), end_(s + len) {}
  bool more() const { return pending_ || p_ < end_; }
  bool pending() const { return pending_ != 0; }
  const uint8_t *pos() const { return p_; }
  const uint8_t *end() const { return end_; }
  int next() {
    if (pending_) {
      int c = pending_;
      pending_ = 0;
      return c;
    }
    uint8_t b = *p_++;
    pending_ = combo2map[b];
    return combo1map[b];
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
  uint8_t pending_ = 0;
};

int nv_strnncoll_latin1_de(const charset_info *, const uint8_t *a, size_t al, const uint8_t *b,
                           size_t bl, bool b_is_prefix) {
  expansion x(a, al), y(b, bl);
  while (x.more() && y.more()) {
    int ca = x.next(), cb = y.next();
    if (ca != cb) return ca - cb;
  }
  if (x.more()) return b_is_prefix ? 0 : 1;
  return y.more() ? -1 : 0;
}

int nv_strnncollsp_latin1_de(const charset_info *, const uint8_t *a, size_t al,
                             const uint8_t *b, size_t bl) {
  expansion x(a, al), y(b, bl);
  while (x.more() && y.more()) {
    int ca = x.next(), cb = y.next();
    if (ca != cb) return ca - cb;
  }
  /* a string left with half an expansion holds one more letter */
  if (x.pending()) return 1;
  if (y.pending()) return -1;
  int swap = 1;
  const uint8_t *rest = x.pos(), *rest_end = x.end();
  if (rest == rest_end) {
    swap = -1;
    rest = y.pos();
    rest_end = y.end();
  }
  for (; rest < rest_end; rest++) {
    if (*rest != 0x20) return *rest < 0x20 ? -swap : swap;
  }
  return 0;
}

size_t nv_strnxfrm_latin1_de(const charset_info *cs, uint8_t *dst, size_t room,
                             unsigned nweights, const uint8_t *src, size_t srclen,
                             unsigned flags) {
  uint8_t *d0 = dst, *de = dst + room;
  const uint8_t *se = src + srclen;
  for (; src < se && dst < de && nweights; src++) {
    uint8_t c2 = combo2map[*src];
    *dst++ = combo1map[*src];
    nweights--;
    if (c2 && dst < de && nweights) {
      *dst++ = c2;
      nweights--;
    }
  }
  return nv_strxfrm_pad_desc_and_reverse(cs, d0, dst, de, nweights, flags, 0);
}

void nv_hash_sort_latin1_de(const charset_info *, const uint8_t *key, size_t length,
                            uint64_t *nr1, uint64_t *nr2) {
  const uint8_t *end = nv_skip_trailing_space(key, length);
  uint64_t h1 = *nr1, h2 = *nr2;
  for (; key < end; key++) {
    nv_hash_add(h1, h2, combo1map[*key]);
    if (combo2map[*key]) nv_hash_add(h1, h2, combo2map[*key]);
  }
  *nr1 = h1;
  *nr2 = h2;
}

}  // namespace

const charset_handler nv_charset_latin1_handler = {
    .init = nullptr, /* the maps are fixed */
    .ismbchar = nullptr,
    .mbcharlen = nv_mbcharlen_8bit,
    .numchars = nv_numchars_8bit,
    .charpos = nv_charpos_8bit,
    .well_formed_len = nv_well_formed_len_8bit,
    .lengthsp = nv_lengthsp_8bit,
    .numcells = nv_numcells_8bit,
    .mb_wc = nv_mb_wc_latin1,
    .wc_mb = nv_wc_mb_latin1,
    .ctype = nv_mb_ctype_8bit,
    .caseup_str = nv_caseup_str_8bit,
    .casedn_str = nv_casedn_str_8bit,
    .caseup = nv_caseup_8bit,
    .casedn = nv_casedn_8bit,
    NV_8BIT_NUMBER_SLOTS,
};

const collation_handler nv_collation_german2_ci_handler = {
    .init = nullptr,
    .strnncoll = nv_strnncoll_latin1_de,
    .strnncollsp = nv_strnncollsp_latin1_de,
    .strnxfrm = nv_strnxfrm_latin1_de,
    .strnxfrmlen = nv_strnxfrmlen_simple,
    .like_range = nv_like_range_simple,
    .wildcmp = nv_wildcmp_8bit,
    .strcasecmp = nv_strcasecmp_8bit,
    .instr = nv_instr_simple,
    .hash_sort = nv_hash_sort_latin1_de,
    .propagate = nv_propagate_complex,
};
